/*
 * Puts a track's tags into a muxed M4A file held in memory. tag_m4a wraps the bytes in a TagLib
 * stream, has set_items fill the file's tag, saves, and copies the result back over the caller's
 * bytes. m4a_tag_refused is the check to make beforehand: it applies the same digit rules that
 * read_pair later reads numbers by, and read_pair turns what it cannot read into 0 without an
 * error.
 */
#include "encode/m4a/m4a_items.hpp"

#include "bgm/audio.hpp"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevectorstream.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>

namespace bgm {

namespace {

// iTunes' own items of the common names; the © is Latin-1's byte 0xA9.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> own_items = {{
    {"ALBUM", "\xa9"
              "alb"},
    {"ARTIST", "\xa9"
               "ART"},
    {"ALBUMARTIST", "aART"},
    {"DATE", "\xa9"
             "day"},
    {"GENRE", "\xa9"
              "gen"},
    {"COMMENT", "\xa9"
                "cmt"},
    {"COMPOSER", "\xa9"
                 "wrt"},
}};

// The length is tested before the conversion, so std::stoi never sees a number too long for an
// int. "65535" passes; "65536", "000001", "+5" and the empty string do not.
bool digits(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::stoi(std::string(text)) <= 65535;
}

// trkn and disk hold two 16-bit numbers: "N" or "N/M".
bool number_pair(std::string_view text) {
    // Split at the first slash, and each side must be a number by itself: "3/12" passes, while
    // "3/" fails on its empty side and "3/4/5" on "4/5".
    const std::size_t slash = text.find('/');
    return slash == text.npos ? digits(text)
                              : digits(text.substr(0, slash)) && digits(text.substr(slash + 1));
}

// A total after the slash wins over the separate one: "3/12" with "20" gives 3 and 12, "3" with
// "20" gives 3 and 20. A part that is absent or no number becomes 0.
std::pair<int, int> read_pair(std::string_view text, std::string_view total) {
    const std::size_t slash = text.find('/');
    const auto number = [](std::string_view part) {
        return digits(part) ? std::stoi(std::string(part)) : 0;
    };
    if (slash != text.npos)
        return {number(text.substr(0, slash)), number(text.substr(slash + 1))};
    return {number(text), number(total)};
}

// For item names: the byte 0xA9 alone is not valid UTF-8, so a name holding it has to be read as
// Latin-1 to become the © sign.
TagLib::String latin1(std::string_view text) {
    return {std::string(text), TagLib::String::Latin1};
}

// The encoding is named because TagLib takes a std::string as Latin-1 by default, which would turn
// each byte of a non-ASCII character into a character of its own.
TagLib::StringList text_item(const std::string& value) {
    return TagLib::StringList(TagLib::String(value, TagLib::String::UTF8));
}

TagLib::String freeform(std::string_view name) {
    return latin1(std::string("----:com.apple.iTunes:").append(name));
}

// ASCII letters only, whatever the locale: "REPLAYGAIN_TRACK_GAIN" becomes
// "replaygain_track_gain".
std::string lower(std::string_view name) {
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

// setItem replaces what an item of the same name held, so where two calls share a name the later
// one stands.
void set_items(TagLib::MP4::Tag& tag, const track_metadata& tags, const gapless_info& gapless) {
    tag.setItem(latin1("\xa9"
                       "nam"),
                text_item(tags.title));
    const auto [number, total] = read_pair(tags.number_text, tags.total_text);
    tag.setItem("trkn", TagLib::MP4::Item(number, total));
    if (!tags.software.empty())
        tag.setItem(latin1("\xa9"
                           "too"),
                    text_item(tags.software));
    for (const auto& [name, value] : comments_for(tags, sample_rate)) {
        // Already written above, the track's number and total together in trkn; let through, they
        // would be stored a second time as freeform items.
        if (same_name(name, "TITLE") || same_name(name, "TRACKNUMBER") ||
            same_name(name, "TRACKTOTAL"))
            continue;
        if (same_name(name, "DISCNUMBER")) {
            // The total can come only from the value itself: "1/2" gives 1 and 2, "1" gives 1 and
            // 0.
            const auto [disc, discs] = read_pair(value, {});
            tag.setItem("disk", TagLib::MP4::Item(disc, discs));
            continue;
        }
        // The name by a capture of its own: the page's compiler (clang 14)
        // captures no structured binding.
        const auto own =
            std::find_if(own_items.begin(), own_items.end(),
                         [&key = name](const auto& item) { return same_name(key, item.first); });
        if (own != own_items.end())
            tag.setItem(latin1(own->second), text_item(value));
        // The gains as the scanners of ReplayGain name them in MP4.
        else if (name.starts_with("REPLAYGAIN_"))
            tag.setItem(freeform(lower(name)), text_item(value));
        else
            tag.setItem(freeform(name), text_item(value));
    }
    // Set after the loop, so that the tool's own counts replace a tag that came through under
    // exactly this name.
    tag.setItem(freeform("iTunSMPB"), text_item(itunes_smpb(gapless)));
    if (const cover_picture* picture = tags.picture) {
        const auto format = picture->mime_type == "image/png" ? TagLib::MP4::CoverArt::PNG
                                                              : TagLib::MP4::CoverArt::JPEG;
        const TagLib::ByteVector bytes(reinterpret_cast<const char*>(picture->bytes.data()),
                                       static_cast<unsigned>(picture->bytes.size()));
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(format, bytes));
        tag.setItem("covr", covers);
    }
}

} // namespace

std::string itunes_smpb(const gapless_info& gapless) {
    // Room to spare: the text is 116 characters, and 132 if both eight-digit fields grew to a full
    // 64 bits. Priming 1024, padding 352 and 100000 frames print as 00000400, 00000160 and
    // 00000000000186A0.
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(),
                  " 00000000 %08llX %08llX %016llX 00000000 00000000 00000000 00000000 00000000 "
                  "00000000 00000000 00000000",
                  static_cast<unsigned long long>(gapless.priming),
                  static_cast<unsigned long long>(gapless.padding),
                  static_cast<unsigned long long>(gapless.frames));
    return text.data();
}

render_result tag_m4a(std::vector<std::uint8_t>& file, const track_metadata& tags,
                      const gapless_info& gapless) {
    try {
        // The stream works on a copy, so the error returns below leave `file` as it was muxed. It
        // is declared before the MP4 file that uses it, and so outlives it.
        TagLib::ByteVectorStream stream(TagLib::ByteVector(
            reinterpret_cast<const char*>(file.data()), static_cast<unsigned>(file.size())));
        // False skips reading the audio properties, which nothing here uses.
        TagLib::MP4::File mp4(&stream, false);
        if (!mp4.isValid() || mp4.tag() == nullptr)
            return render_result::library_failed("TagLib could not read the muxed file");
        set_items(*mp4.tag(), tags, gapless);
        if (!mp4.save())
            return render_result::library_failed("TagLib could not write the tags");
        // Read only after the save, which rewrites the stream's bytes with the new tags in them.
        const TagLib::ByteVector& tagged = *stream.data();
        file.assign(tagged.begin(), tagged.end());
    } catch (const std::bad_alloc&) {
        // Reported as out of memory and not as TagLib's failure, so the caller can tell the two
        // apart.
        return {host::out_of_memory()};
    }
    return {};
}

std::string m4a_tag_refused(std::string_view name, std::string_view value) {
    if (same_name(name, "ITUNSMPB"))
        return "M4A's iTunSMPB is the tool's own: it gives the exact length";
    // Without this, "A1" would pass on to read_pair and be stored as 0.
    if ((same_name(name, "TRACKNUMBER") || same_name(name, "DISCNUMBER")) && !number_pair(value))
        return "M4A holds a number up to 65535, or NUMBER/TOTAL, there";
    // A single number only, since read_pair reads the separate total whole: "12/2" would come out
    // as 0.
    if (same_name(name, "TRACKTOTAL") && !digits(value))
        return "M4A holds a number up to 65535 there";
    return {};
}

} // namespace bgm
