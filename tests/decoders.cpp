/*
 * Reads encoded files back into a lossy_decoded, so that tests can compare frames, samples, tags
 * and pictures with what was asked for. decode_as picks the decoder by container name, and
 * can_read must list the same containers, each under the same build macro. Vorbis and Opus hand
 * their comments to take_comment, while the MP3 decoder fills tags and pictures from ID3 itself. A
 * file that cannot be opened gives a default result whose `ok` is false. Tests call writes or
 * writes_and_reads first, which note why a case is left out; probed_tags takes a separate way,
 * through ffprobe's text output.
 */
#include "decoders.hpp"

#include "support.hpp"

#include "encode/containers.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef BGM_TEST_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif
#ifdef BGM_TEST_OPUSFILE
#include <opus/opusfile.h>
#endif
#ifdef BGM_TEST_MPG123
#include <mpg123.h>
#endif

namespace test {

namespace {

// A Vorbis comment: its tag, and where it is a cover, its picture too.
void take_comment(const std::string& entry, lossy_decoded& out) {
    // Splits at the first '=', so a value may contain more of them. A name that comes again
    // replaces the earlier value.
    out.tags[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
#ifdef BGM_TEST_OPUSFILE
    OpusPictureTag tag;
    opus_picture_tag_init(&tag);
    // 22 is the length of the name, which is compared without regard to case; both calls return 0
    // on success. The picture is copied into a string before the clear below frees it, and the
    // init above makes that clear valid even when nothing was parsed.
    if (opus_tagncompare("METADATA_BLOCK_PICTURE", 22, entry.c_str()) == 0 &&
        opus_picture_tag_parse(&tag, entry.c_str()) == 0)
        out.pictures.push_back(
            {tag.type, tag.mime_type, tag.width, tag.height, tag.depth, tag.colors,
             std::string(reinterpret_cast<const char*>(tag.data), tag.data_length)});
    opus_picture_tag_clear(&tag);
#endif
}

} // namespace

#ifdef BGM_TEST_VORBISFILE
namespace {

// From memory, as a file's UTF-8 name is no name for fopen on every host.
struct memory_file {
    std::string bytes;
    // Stays between 0 and bytes.size(); the read callback relies on that when it subtracts.
    std::size_t at = 0;
};

} // namespace

lossy_decoded decode_vorbis(const std::string& name, bool with_samples) {
    lossy_decoded out;
    memory_file source{read_file(name)};
    // The close callback is null because `source` is a local that cleans up after itself; it has
    // to outlive `file`.
    const ov_callbacks callbacks = {
        [](void* into, std::size_t size, std::size_t count, void* from) -> std::size_t {
            auto& in = *static_cast<memory_file*>(from);
            // Near the end the read is cut to what is left, and at the end it is 0, which the
            // library takes as end of file.
            const std::size_t n = std::min(size * count, in.bytes.size() - in.at);
            std::memcpy(into, in.bytes.data() + in.at, n);
            in.at += n;
            return size == 0 ? 0 : n / size;
        },
        [](void* from, ogg_int64_t offset, int whence) -> int {
            auto& in = *static_cast<memory_file*>(from);
            const auto base = static_cast<ogg_int64_t>(whence == SEEK_SET   ? 0
                                                       : whence == SEEK_CUR ? in.at
                                                                            : in.bytes.size());
            // A position equal to the size is allowed, as the library seeks to the end to learn
            // the length.
            if (base + offset < 0 || base + offset > static_cast<ogg_int64_t>(in.bytes.size()))
                return -1;
            in.at = static_cast<std::size_t>(base + offset);
            return 0;
        },
        nullptr,
        [](void* from) -> long { return static_cast<long>(static_cast<memory_file*>(from)->at); }};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return out;
    // -1 asks for the whole file; the count is in frames, not in single samples.
    out.frames = ov_pcm_total(&file, -1);
    const vorbis_comment* comments = ov_comment(&file, -1);
    for (int i = 0; i < comments->comments; ++i) {
        take_comment(std::string(comments->user_comments[i],
                                 static_cast<std::size_t>(comments->comment_lengths[i])),
                     out);
    }
    out.ok = true;
    char bytes[8192];
    int section = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, which the bytes are
    // joined from: 34 12 becomes 0x1234. Zero is the end and a negative value an error, and both
    // stop the loop. Without with_samples nothing is decoded, and `frames` still comes from the
    // total above.
    for (long got;
         with_samples && (got = ov_read(&file, bytes, sizeof bytes, 0, 2, 1, &section)) > 0;)
        for (long i = 0; i + 1 < got; i += 2)
            out.samples.push_back(
                static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
    ov_clear(&file);
    return out;
}
#endif

#ifdef BGM_TEST_OPUSFILE
namespace {

// Reads from `bytes`, which must outlive it.
OggOpusFile* opus_in(const std::string& bytes) {
    int error = 0;
    return op_open_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          &error);
}

} // namespace

lossy_decoded decode_opus(const std::string& name) {
    lossy_decoded out;
    const std::string bytes = read_file(name);
    OggOpusFile* file = opus_in(bytes);
    if (file == nullptr)
        return out;
    out.frames = op_pcm_total(file, -1);
    out.pre_skip = op_head(file, -1)->pre_skip;
    out.input_rate = op_head(file, -1)->input_sample_rate;
    out.output_gain = op_head(file, -1)->output_gain;
    const OpusTags* tags = op_tags(file, -1);
    for (int i = 0; i < tags->comments; ++i) {
        take_comment(
            std::string(tags->user_comments[i], static_cast<std::size_t>(tags->comment_lengths[i])),
            out);
    }
    // Decoding to the end counts what a player gets, pre-skip and end trimmed.
    std::int64_t counted = 0;
    // 5760 frames are 120 ms at 48000 Hz, the longest an Opus packet can be, times two channels.
    opus_int16 pcm[2 * 5760];
    for (int got; (got = op_read_stereo(file, pcm, 2 * 5760)) > 0;)
        counted += got;
    // An error while decoding ends the loop early, so the count falls short of the stated total
    // and the result is not ok.
    out.ok = counted == out.frames;
    op_free(file);
    return out;
}

std::vector<float> opus_looped(const std::string& name, std::int64_t start, std::int64_t end,
                               int passes) {
    std::vector<float> out;
    const std::string bytes = read_file(name);
    OggOpusFile* file = opus_in(bytes);
    if (file == nullptr)
        return out;
    std::vector<float> pcm(2 * 5760);
    for (int pass = 0; pass < passes; ++pass) {
        // The first pass plays from the beginning, intro included; later ones seek to `start`.
        // With start 100, end 300 and 3 passes, 300 + 200 + 200 = 700 frames come out. A failed
        // seek returns what was gathered so far.
        if (pass > 0 && op_pcm_seek(file, start) != 0)
            break;
        for (std::int64_t at = pass == 0 ? 0 : start; at < end;) {
            // The read is limited to the frames left before `end`, so the jump falls on that exact
            // frame. The decoder takes the buffer's size in values, twice the frames, but returns
            // frames.
            const int wanted = static_cast<int>(std::min<std::int64_t>(5760, end - at));
            const int got = op_read_float_stereo(file, pcm.data(), 2 * wanted);
            if (got <= 0)
                break;
            const int kept = std::min(got, wanted);
            out.insert(out.end(), pcm.begin(), pcm.begin() + 2 * kept);
            at += kept;
        }
    }
    op_free(file);
    return out;
}
#endif

#ifdef BGM_TEST_MPG123
lossy_decoded decode_mp3(const std::string& name, bool with_samples) {
    lossy_decoded out;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    // MPG123_GAPLESS trims the encoder's delay and padding from the audio, and without
    // MPG123_PICTURE the library would not keep the attached pictures.
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_PICTURE, 0);
    // Clears the accepted formats so that the next call leaves just one: 16-bit stereo, whose 4
    // bytes a frame the counting below depends on.
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, name.c_str()) != MPG123_OK) {
        mpg123_delete(handle);
        return out;
    }
    std::int64_t counted = 0;
    unsigned char bytes[16384];
    std::size_t got = 0;
    // MPG123_NEW_FORMAT only announces the format, so reading goes on. The bytes are counted
    // before the status is tested, so those delivered with the final status are not lost.
    for (int status = MPG123_OK; status == MPG123_OK || status == MPG123_NEW_FORMAT;) {
        status = mpg123_read(handle, bytes, sizeof bytes, &got);
        counted += static_cast<std::int64_t>(got / 4);
        for (std::size_t i = 0; with_samples && i + 1 < got; i += 2)
            out.samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    out.frames = counted;
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(handle, &v1, &v2) == MPG123_OK && v2 != nullptr) {
        // The id is four characters with no terminating zero, so its length must be given.
        for (std::size_t i = 0; i < v2->texts; ++i)
            out.tags[std::string(v2->text[i].id, 4)] = v2->text[i].text.p;
        // User-defined texts are keyed by their description, such as "TXXX:LOOPSTART", which keeps
        // them apart from the four-letter frames.
        for (std::size_t i = 0; i < v2->extras; ++i)
            out.tags[std::string("TXXX:") + v2->extra[i].description.p] = v2->extra[i].text.p;
        for (std::size_t i = 0; i < v2->comments; ++i)
            out.tags["COMM"] = v2->comment_list[i].text.p;
        out.tags["version"] = std::to_string(v2->version);
        for (std::size_t i = 0; i < v2->pictures; ++i) {
            const mpg123_picture& picture = v2->picture[i];
            // An empty MIME type may have a null pointer, which must not reach std::string.
            out.pictures.push_back(
                {picture.type, picture.mime_type.fill > 0 ? picture.mime_type.p : "", 0, 0, 0, 0,
                 std::string(reinterpret_cast<const char*>(picture.data), picture.size)});
        }
    }
    out.ok = true;
    mpg123_close(handle);
    mpg123_delete(handle);
    return out;
}
#endif

bool built(const std::string& container) {
    return bgm::container_named(container).built();
}

bool writes(const std::string& container, case_skips& skips) {
    if (!built(container))
        skips.skip(container + " is not built");
    return built(container);
}

bool writes_and_reads(const std::string& container, case_skips& skips) {
    // writes has already noted its reason, so returning here keeps a case to one note.
    if (!writes(container, skips))
        return false;
    if (!can_read(container))
        skips.skip("no decoder for " + container + " in this build");
    return can_read(container);
}

bool can_read(const std::string& container) {
    const std::vector<std::string> readable = {
#ifdef BGM_TEST_VORBISFILE
        "vorbis",
#endif
#ifdef BGM_TEST_OPUSFILE
        "opus",
#endif
#ifdef BGM_TEST_MPG123
        "mp3",
#endif
    };
    return std::find(readable.begin(), readable.end(), container) != readable.end();
}

lossy_decoded decode_as(const std::string& container, const std::string& name, bool with_samples) {
#ifdef BGM_TEST_VORBISFILE
    if (container == "vorbis")
        return decode_vorbis(name, with_samples);
#endif
#ifdef BGM_TEST_OPUSFILE
    if (container == "opus")
        return decode_opus(name);
#endif
#ifdef BGM_TEST_MPG123
    if (container == "mp3")
        return decode_mp3(name, with_samples);
#endif
    (void)name;
    (void)with_samples;
    // Reached for a container with no decoder in this build; `ok` is false by default.
    return {};
}

#ifndef _WIN32
std::map<std::string, std::string> probed_tags(const std::string& file) {
    std::map<std::string, std::string> tags;
    if (access("/usr/bin/ffprobe", X_OK) != 0)
        return tags;
    const process_result run =
        run_executable("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of",
                                            "default=noprint_wrappers=1", file});
    // The name stops at the first '=', so "TAG:title=a=b" gives "title" and "a=b". Lines of
    // another shape are passed over.
    const std::regex line("TAG:([^=]+)=(.*)");
    std::smatch match;
    for (std::size_t at = 0, end; at < run.out.size(); at = end + 1) {
        // A last line without a newline ends at the text's size: "ab\ncd" gives 0 to 2, then 3 to
        // 5, and the next start, 6, ends the loop.
        end = std::min(run.out.find('\n', at), run.out.size());
        const std::string text = run.out.substr(at, end - at);
        if (!std::regex_match(text, match, line))
            continue;
        std::string name = match[1];
        // The unsigned char matters, as toupper is undefined for negative values such as bytes of
        // UTF-8 where char is signed.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        tags[name] = match[2];
    }
    return tags;
}
#endif

} // namespace test
