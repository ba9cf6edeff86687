#include "encode/mp3/id3_frames.hpp"

#include "encode/mp3/id3_tag.hpp"
#include "encode/owned.hpp"
#include "tags/id3_text.hpp"

#include "bgm/audio.hpp"
#include "bgm/utf8.hpp"

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace bgm {

namespace {

// UTF-16 with its byte order mark, as LAME takes text that is not Latin-1.
std::vector<unsigned short> utf16_of(const std::string& utf8) {
    std::vector<unsigned short> text = {0xfeff};
    for (std::size_t at = 0; at < utf8.size();) {
        // The checks let no ill-formed text this far; were one to come, it
        // would show as U+FFFD rather than as some other character.
        const utf8_point read = utf8_at(utf8, at);
        char32_t point = read.length > 0 ? read.code : 0xfffd;
        at += read.length > 0 ? read.length : 1;
        if (point >= 0x10000) {
            point -= 0x10000;
            text.push_back(static_cast<unsigned short>(0xd800 + (point >> 10)));
            text.push_back(static_cast<unsigned short>(0xdc00 + (point & 0x3ff)));
        } else {
            text.push_back(static_cast<unsigned short>(point));
        }
    }
    text.push_back(0);
    return text;
}

bool is_ascii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void append_utf8(std::string& text, char32_t point) {
    if (point < 0x80) {
        text.push_back(static_cast<char>(point));
        return;
    }
    const int length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    text.push_back(static_cast<char>((0xf00u >> length) | (point >> (6 * (length - 1)))));
    for (int i = length - 2; i >= 0; --i)
        text.push_back(static_cast<char>(0x80u | ((point >> (6 * i)) & 0x3fu)));
}

// A text frame's text, Latin-1 or UTF-16 with its byte order mark, as UTF-8.
std::string text_of_frame(std::span<const std::byte> data) {
    std::string text;
    const auto at = [&data](std::size_t i) { return std::to_integer<unsigned>(data[i]); };
    if (data.empty() || at(0) > 1)
        return text;
    if (at(0) == 0) {
        for (std::size_t i = 1; i < data.size() && at(i) != 0; ++i)
            append_utf8(text, at(i));
        return text;
    }
    const bool big = data.size() >= 3 && at(1) == 0xfe;
    std::vector<char32_t> units;
    for (std::size_t i = 3; i + 1 < data.size(); i += 2)
        units.push_back(big ? at(i) << 8 | at(i + 1) : at(i + 1) << 8 | at(i));
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        char32_t point = units[i];
        if (point >= 0xd800 && point < 0xdc00 && i + 1 < units.size())
            point = 0x10000 + ((point - 0xd800) << 10) + (units[++i] - 0xdc00);
        append_utf8(text, point);
    }
    return text;
}

} // namespace

std::string set_id3_frames(lame_global_flags* lame, const track_metadata& known) {
    id3tag_init(lame);
    id3tag_v2_only(lame);
    // ID3v2.3 with UTF-16 for what is not ASCII, which Windows Explorer reads.
    if (is_ascii(known.title))
        id3tag_set_title(lame, known.title.c_str());
    else if (id3tag_set_textinfo_utf16(lame, "TIT2", utf16_of(known.title).data()) != 0)
        return "the MP3 encoder refused the title";
    // The user's own NUMBER/TOTAL stands as given. -1 says only that ID3v1,
    // which is not written, has no room for the number.
    const std::string track = known.number_text.find('/') != std::string::npos
                                  ? known.number_text
                                  : known.number_text + "/" + known.total_text;
    if (id3tag_set_track(lame, track.c_str()) < -1)
        return "the MP3 encoder refused the track number " + track;
    if (id3tag_set_textinfo_latin1(lame, "TSSE", known.software.c_str()) != 0)
        return "the MP3 encoder refused the software's name";
    std::vector<std::string> fields;
    if (known.loop_points) {
        const loop_tags loop = loop_tags_at(known, sample_rate);
        fields.push_back("TXXX=LOOPSTART=" + std::to_string(loop.start));
        fields.push_back("TXXX=LOOPLENGTH=" + std::to_string(loop.length));
    }
    // As the common scanners write ReplayGain into ID3v2.
    for (const auto& [name, value] : gain_comments(known, gain_style::replaygain))
        fields.push_back("TXXX=" + name + "=" + value);
    for (const std::string& field : fields)
        if (id3tag_set_fieldvalue(lame, field.c_str()) != 0)
            return "the MP3 encoder refused the tag " + field.substr(5, field.find('=', 5) - 5);
    // The user's: the common names in their own frames, the rest as TXXX,
    // where the part before the first "=" is the frame's description; a day
    // of the DATE goes into TDAT beside TYER's year, as ID3v2.3 has it.
    const auto set_text = [lame](const std::string& frame, const std::string& text) {
        return is_ascii(text)
                   ? id3tag_set_textinfo_latin1(lame, frame.c_str(), text.c_str())
                   : id3tag_set_textinfo_utf16(lame, frame.c_str(), utf16_of(text).data());
    };
    for (const auto& [name, value] : known.added) {
        const std::string frame(id3_frame_of(name));
        const id3_date date = id3_date_of(value);
        const std::string text = frame == "COMM"   ? "=" + value
                                 : frame == "TXXX" ? name + "=" + value
                                 : frame == "TYER" ? date.year
                                                   : value;
        if (set_text(frame, text) != 0 || (frame == "TYER" && !date.day_and_month.empty() &&
                                           set_text("TDAT", date.day_and_month) != 0))
            return "the MP3 encoder refused the tag " + name;
    }
    return {};
}

std::vector<std::byte> id3_chunk_tag(const track_metadata& metadata) {
    const owned<lame_global_flags, lame_close> lame(lame_init());
    if (lame == nullptr || !set_id3_frames(lame.get(), metadata).empty())
        return {};
    std::vector<std::byte> tag(lame_get_id3v2_tag(lame.get(), nullptr, 0));
    tag.resize(
        lame_get_id3v2_tag(lame.get(), reinterpret_cast<unsigned char*>(tag.data()), tag.size()));
    return tag;
}

std::string id3_genre_as_written(std::string_view genre) {
    track_metadata known;
    known.added = {{"GENRE", std::string(genre)}};
    const std::vector<std::byte> tag = id3_chunk_tag(known);
    // ID3v2.3's frames after the tag's header: an ID, a size (not syncsafe in
    // this version), two bytes of flags, the data.
    const auto at = [&tag](std::size_t i) { return std::to_integer<std::size_t>(tag[i]); };
    for (std::size_t frame = 10; frame + 10 <= tag.size() && at(frame) != 0;) {
        const std::size_t size =
            at(frame + 4) << 24 | at(frame + 5) << 16 | at(frame + 6) << 8 | at(frame + 7);
        if (frame + 10 + size > tag.size())
            break;
        if (std::memcmp(tag.data() + frame, "TCON", 4) == 0)
            return text_of_frame(std::span(tag).subspan(frame + 10, size));
        frame += 10 + size;
    }
    return {};
}

} // namespace bgm
