// Ogg Vorbis, Ogg Opus and MP3, read back with the formats' own decoders
// (libvorbisfile, libopusfile, libmpg123 with its gapless handling), which
// share nothing with the tool's encoding code but the format: exact lengths,
// tags, loop tags and where in the file they stand.
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#ifdef BGM_TEST_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif
#ifdef BGM_TEST_OPUSFILE
#include <opus/opusfile.h>
#endif
#ifdef BGM_TEST_MPG123
#include <mpg123.h>
#endif

namespace {

using namespace test;

// What a decoder saw: the frames at the stream's own rate, the audio as 16-bit
// samples where the decoder gives them, and the tags.
struct decoded {
    bool ok = false;
    std::int64_t frames = 0;
    std::vector<std::int16_t> samples;
    std::map<std::string, std::string> tags;
};

#ifdef BGM_TEST_VORBISFILE
// From memory, as a file's UTF-8 name is no name for fopen on every host.
struct memory_file {
    std::string bytes;
    std::size_t at = 0;
};

decoded decode_vorbis(const std::string& name, bool with_samples) {
    decoded out;
    memory_file source{read_file(name)};
    const ov_callbacks callbacks = {
        [](void* into, std::size_t size, std::size_t count, void* from) -> std::size_t {
            auto& in = *static_cast<memory_file*>(from);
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
    out.frames = ov_pcm_total(&file, -1);
    const vorbis_comment* comments = ov_comment(&file, -1);
    for (int i = 0; i < comments->comments; ++i) {
        const std::string entry(comments->user_comments[i],
                                static_cast<std::size_t>(comments->comment_lengths[i]));
        out.tags[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    out.ok = true;
    char bytes[8192];
    int section = 0;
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
decoded decode_opus(const std::string& name) {
    decoded out;
    int error = 0;
    const std::string bytes = read_file(name);
    OggOpusFile* file =
        op_open_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &error);
    if (file == nullptr)
        return out;
    out.frames = op_pcm_total(file, -1);
    const OpusTags* tags = op_tags(file, -1);
    for (int i = 0; i < tags->comments; ++i) {
        const std::string entry(tags->user_comments[i],
                                static_cast<std::size_t>(tags->comment_lengths[i]));
        out.tags[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    // Decoding to the end counts what a player gets, pre-skip and end trimmed.
    std::int64_t counted = 0;
    opus_int16 pcm[2 * 5760];
    for (int got; (got = op_read_stereo(file, pcm, 2 * 5760)) > 0;)
        counted += got;
    out.ok = counted == out.frames;
    op_free(file);
    return out;
}
#endif

#ifdef BGM_TEST_MPG123
decoded decode_mp3(const std::string& name, bool with_samples) {
    decoded out;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, name.c_str()) != MPG123_OK) {
        mpg123_delete(handle);
        return out;
    }
    std::int64_t counted = 0;
    unsigned char bytes[16384];
    std::size_t got = 0;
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
        for (std::size_t i = 0; i < v2->texts; ++i)
            out.tags[std::string(v2->text[i].id, 4)] = v2->text[i].text.p;
        for (std::size_t i = 0; i < v2->extras; ++i)
            out.tags[std::string("TXXX:") + v2->extra[i].description.p] = v2->extra[i].text.p;
        out.tags["version"] = std::to_string(v2->version);
    }
    out.ok = true;
    mpg123_close(handle);
    mpg123_delete(handle);
    return out;
}
#endif

struct format_case {
    const char* option;
    const char* extension;
};

bool built(const char* name) {
    return bgm::container_named(name).name == name && bgm::container_named(name).built();
}

// Track 2's frames: intro 121821, loop 1816213.
constexpr std::int64_t intro_2 = 121821;
constexpr std::int64_t loop_2 = 1816213;

struct length_case {
    std::vector<std::string> settings;
    std::int64_t frames; // at 44100
    // The level for each of --vorbis, --opus and --mp3; empty: the default.
    std::vector<std::string> levels = {"", "", ""};
};

const length_case length_cases[] = {
    {{"t2"}, intro_2 + 2 * loop_2},
    {{"t2", "1", "f3"}, intro_2 + loop_2},
    {{"t2", "3", "F7", "p3"}, intro_2 + 3 * loop_2 + 7 * 44100},
    // Track 1: intro 97323, loop 1274837, and 30 seconds more.
    {{"t1", "F30"}, 97323 + 2 * 1274837 + 30 * 44100},
    // The levels at both ends.
    {{"t1", "1"}, 97323 + 1274837, {"=-1", "=6", "=0"}},
    {{"t1", "1"}, 97323 + 1274837, {"=10", "=256", "=9"}},
};

#ifdef BGM_TEST_OPUSFILE
// ceil(N * 48000 / 44100): what libopusenc's resampled stream must decode to.
std::int64_t at_48k(std::int64_t frames) {
    return (frames * 160 + 146) / 147;
}
#endif

TEST(lossy, every_format_decodes_to_exactly_the_length_of_the_audio) {
    scratch_folder folder;
    make_counting_data();
    const std::string name_2 = "02 harbor lights";
    for (const auto& c : length_cases) {
        const std::string track = c.settings[0] == "t2" ? name_2 : "01 harbor lights (slow take)";
        SCOPED_TRACE(c.settings.size());
#ifdef BGM_TEST_VORBISFILE
        if (built("vorbis")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--vorbis" + c.levels[0]);
            ASSERT_EQ(run_tool(arguments).status, 0);
            const decoded file = decode_vorbis(track + ".ogg", false);
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, c.frames) << "vorbis";
        }
#endif
#ifdef BGM_TEST_OPUSFILE
        if (built("opus")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--opus" + c.levels[1]);
            ASSERT_EQ(run_tool(arguments).status, 0);
            const decoded file = decode_opus(track + ".opus");
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, at_48k(c.frames)) << "opus";
        }
#endif
#ifdef BGM_TEST_MPG123
        if (built("mp3")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--mp3" + c.levels[2]);
            ASSERT_EQ(run_tool(arguments).status, 0);
            const decoded file = decode_mp3(track + ".mp3", false);
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, c.frames) << "mp3";
        }
#endif
    }
}

TEST(lossy, levels_at_both_ends_are_taken_and_beyond_them_refused) {
    const struct {
        const char* container;
        std::vector<const char*> taken, refused;
        const char* message;
    } cases[] = {
        {"vorbis",
         {"--vorbis=-1", "--vorbis=10", "--vorbis=4.5", "--vorbis=0"},
         {"--vorbis=10.5", "--vorbis=-2", "--vorbis=x", "--vorbis=", "--vorbis=nan",
          "--vorbis=1e1"},
         "vorbis quality must be -1 to 10\n"},
        {"opus",
         {"--opus=6", "--opus=256", "--opus=128"},
         {"--opus=5", "--opus=257", "--opus=64.5", "--opus=-6"},
         "opus bitrate must be 6-256\n"},
        {"mp3",
         {"--mp3=0", "--mp3=9"},
         {"--mp3=10", "--mp3=-1", "--mp3=2.5"},
         "mp3 quality must be 0-9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        if (!built(c.container))
            continue;
        for (const char* option : c.taken) {
            const auto parsed = parse_arguments({option});
            EXPECT_EQ(parsed.request, bgm::command_line_request::extract) << option;
            EXPECT_EQ(parsed.options.container, c.container);
        }
        for (const char* option : c.refused) {
            const auto parsed = parse_arguments({option});
            EXPECT_EQ(parsed.request, bgm::command_line_request::refused) << option;
            EXPECT_EQ(parsed.printed, c.message) << option;
        }
    }
    if (built("vorbis")) {
        EXPECT_EQ(parse_arguments({"--vorbis=4.5"}).options.level, 4.5);
        EXPECT_FALSE(parse_arguments({"--vorbis"}).options.level.has_value());
        // Only "=" joins a level: this is a repeat count.
        EXPECT_EQ(parse_arguments({"--vorbis", "3"}).settings.repeat_count, 3);
    }
}

// The Ogg comment header of the file: the second packet, which starts with
// 0x03 "vorbis" or with "OpusTags".
std::string ogg_comment_header(const std::string& file, const std::string& magic) {
    const std::size_t at = file.find(magic);
    return at == std::string::npos ? "" : file.substr(at, 4096);
}

TEST(lossy, loop_points_are_tagged_at_the_start_of_ogg_comments_and_in_id3) {
    scratch_folder folder;
    make_counting_data(7752152);
    // Track 2's loop at 44100: start 121821, length 1816213, end 1938034; at
    // 48000: round(121821 * 160 / 147) = 132594, round(1938034 * 160 / 147) =
    // 2109425, 1976831 apart.
    const std::map<std::string, std::string> at_44k = {
        {"LOOPSTART", "121821"}, {"LOOPLENGTH", "1816213"},  {"LOOP_START", "121821"},
        {"LOOP_END", "1938034"}, {"TITLE", "harbor lights"}, {"TRACKNUMBER", "2"},
        {"TRACKTOTAL", "7"}};
    std::map<std::string, std::string> at_48k_tags = at_44k;
    at_48k_tags["LOOPSTART"] = at_48k_tags["LOOP_START"] = "132594";
    at_48k_tags["LOOPLENGTH"] = "1976831";
    at_48k_tags["LOOP_END"] = "2109425";

    const struct {
        const char* container;
        const char* option;
        const char* file;
        const char* magic;
        const std::map<std::string, std::string>* tags;
    } cases[] = {
        {"vorbis", "--vorbis", "02 harbor lights.ogg", "\x03vorbis", &at_44k},
        {"opus", "--opus", "02 harbor lights.opus", "OpusTags", &at_48k_tags},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        if (!built(c.container))
            continue;
        ASSERT_EQ(run_tool({"t2", "1", c.option, "--loop-points"}).status, 0);
        // An engine reads only the header's first 255 bytes, and digits after
        // "LOOPSTART=" up to the first byte that is none.
        const std::string header = ogg_comment_header(read_file(c.file), c.magic);
        for (const std::string name : {"LOOPSTART=", "LOOPLENGTH="}) {
            const std::size_t at = header.find(name);
            ASSERT_NE(at, std::string::npos) << name;
            const std::string& value = c.tags->at(name.substr(0, name.size() - 1));
            EXPECT_EQ(header.substr(at + name.size(), value.size()), value);
            const std::size_t after = at + name.size() + value.size();
            EXPECT_LT(after, 255u) << name;
            EXPECT_FALSE(header[after] >= '0' && header[after] <= '9') << name;
        }
        decoded file;
#ifdef BGM_TEST_VORBISFILE
        if (std::string(c.container) == "vorbis")
            file = decode_vorbis(c.file, false);
#endif
#ifdef BGM_TEST_OPUSFILE
        if (std::string(c.container) == "opus")
            file = decode_opus(c.file);
#endif
        for (const auto& [name, value] : *c.tags)
            EXPECT_EQ(file.tags[name], value) << name;
        // Without --loop-points, no loop tags: a player would never reach a fade.
        ASSERT_EQ(run_tool({"t2", "1", c.option}).status, 0);
        EXPECT_EQ(read_file(c.file).find("LOOP"), std::string::npos);
    }
#ifdef BGM_TEST_MPG123
    if (built("mp3")) {
        ASSERT_EQ(run_tool({"t2", "1", "--mp3", "--loop-points"}).status, 0);
        const std::string bytes = read_file("02 harbor lights.mp3");
        EXPECT_EQ(bytes.substr(0, 4), std::string("ID3\x03", 4)) << "ID3v2.3";
        decoded file = decode_mp3("02 harbor lights.mp3", false);
        EXPECT_EQ(file.tags["TIT2"], "harbor lights");
        EXPECT_EQ(file.tags["TRCK"], "2/7");
        EXPECT_EQ(file.tags["TSSE"].rfind("bgm_extract ", 0), 0u) << file.tags["TSSE"];
        EXPECT_EQ(file.tags["TXXX:LOOPSTART"], "121821");
        EXPECT_EQ(file.tags["TXXX:LOOPLENGTH"], "1816213");
    }
#endif
}

TEST(lossy, japanese_titles_are_tagged_in_utf8_and_utf16) {
    scratch_folder folder;
    make_counting_data(37028652); // up to the end of track 6
#ifdef BGM_TEST_VORBISFILE
    if (built("vorbis")) {
        ASSERT_EQ(run_tool({"t6", "1", "--vorbis=0"}).status, 0);
        EXPECT_EQ(decode_vorbis("06 雨あがりの港町.ogg", false).tags["TITLE"], "雨あがりの港町");
    }
#endif
#ifdef BGM_TEST_MPG123
    if (built("mp3")) {
        ASSERT_EQ(run_tool({"t6", "1", "--mp3=9"}).status, 0);
        const std::string bytes = read_file("06 雨あがりの港町.mp3");
        // TIT2 in UTF-16 (encoding byte 1) with its byte order mark.
        const std::size_t frame = bytes.find("TIT2");
        ASSERT_NE(frame, std::string::npos);
        EXPECT_EQ(bytes[frame + 10], '\x01');
        // libmpg123 gives every text in UTF-8.
        EXPECT_EQ(decode_mp3("06 雨あがりの港町.mp3", false).tags["TIT2"], "雨あがりの港町");
    }
#endif
}

TEST(lossy, a_fade_in_the_marked_loop_is_noted_and_the_files_still_written) {
    scratch_folder folder;
    make_counting_data();
    const std::string note =
        "note: the marked loop ends in the fade; use F or a repeat count of 2 or more\n";
    const struct {
        std::vector<std::string> arguments;
        bool noted;
    } cases[] = {
        {{"t2", "1", "f30", "--loop-points"}, true},
        {{"t2", "2", "f30", "--loop-points"}, false},
        {{"t2", "1", "F30", "--loop-points"}, false},
        {{"t2", "1", "f30"}, false},
        // Track 1's loop is under 29 seconds: a 30-second fade reaches back into it.
        {{"t1", "2", "f30", "--loop-points"}, true},
        {{"t1", "3", "f30", "--loop-points"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.find(note) != std::string::npos, c.noted) << result.out;
        if (c.noted) {
            EXPECT_EQ(result.out.find(note), result.out.find('\n') + 1) << "after the settings";
        }
    }
}

TEST(lossy, list_gives_the_loop_in_the_frames_of_the_format) {
    const run_result opus = run_tool({"--list", "--loop-points", "t2", "--opus"});
    const run_result wav = run_tool({"--list", "--loop-points", "t2"});
    EXPECT_EQ(wav.out, "track      intro       loop     length  loop start  loop length  file\n"
                       "    2   0:02.762   0:41.183   1:25.130      121821      1816213  02 harbor "
                       "lights.wav\n");
    if (built("opus")) {
        EXPECT_EQ(opus.out,
                  "track      intro       loop     length  loop start  loop length  file\n"
                  "    2   0:02.762   0:41.183   1:25.130      132594      1976831  02 harbor "
                  "lights.opus\n");
    }
}

#ifndef _WIN32
// On standard output the Ogg files are the very bytes of the files; an MP3
// stream keeps the Info frame as first written, so a decoder counts LAME's
// delay and padding too, but never fewer frames than the track's.
TEST(lossy, every_format_goes_to_standard_output) {
    scratch_folder folder;
    make_counting_data(7752152);
    const struct {
        const char* container;
        const char* option;
        const char* file;
    } cases[] = {{"vorbis", "--vorbis", "02 harbor lights.ogg"},
                 {"opus", "--opus", "02 harbor lights.opus"},
                 {"mp3", "--mp3", "02 harbor lights.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        if (!built(c.container))
            continue;
        ASSERT_EQ(run_tool({"t2", "1", c.option, "--tags"}).status, 0);
        const std::string file = read_file(c.file);
        const process_result stream =
            run_executable(BGM_EXTRACT_PATH, {"t2", "1", c.option, "--tags", "--stdout"});
        EXPECT_TRUE(exited_with(stream.wait_status, 0)) << stream.err;
        if (std::string(c.container) != "mp3") {
            EXPECT_TRUE(same_bytes(stream.out, file));
            continue;
        }
        EXPECT_EQ(stream.out.size(), file.size());
#ifdef BGM_TEST_MPG123
        write_file("stream.mp3", stream.out);
        const decoded decoded_stream = decode_mp3("stream.mp3", false);
        EXPECT_TRUE(decoded_stream.ok);
        EXPECT_GE(decoded_stream.frames, intro_2 + loop_2);
#endif
    }
}
#endif

// The reference encoders, where they are installed, decode to the very same
// samples: oggenc -q Q and lame -V V on the WAV file of the same settings.
TEST(lossy, decodes_to_the_samples_of_the_reference_encoders) {
    scratch_folder folder;
    make_counting_data(7752152);
    ASSERT_EQ(run_tool({"t2", "1", "f5"}).status, 0);
    const std::string wav = "02 harbor lights.wav";
    bool compared = false;
#ifdef BGM_TEST_VORBISFILE
    if (built("vorbis") && std::system("oggenc --version >/dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system(("oggenc -Q -q 3 -o reference.ogg '" + wav + "'").c_str()), 0);
        ASSERT_EQ(run_tool({"t2", "1", "f5", "--vorbis=3"}).status, 0);
        const decoded ours = decode_vorbis("02 harbor lights.ogg", true);
        const decoded theirs = decode_vorbis("reference.ogg", true);
        EXPECT_EQ(ours.frames, theirs.frames);
        EXPECT_TRUE(ours.samples == theirs.samples) << "vorbis";
        compared = true;
    }
#endif
#ifdef BGM_TEST_MPG123
    if (built("mp3") && std::system("lame --version >/dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system(("lame --quiet -V 4 '" + wav + "' reference.mp3").c_str()), 0);
        ASSERT_EQ(run_tool({"t2", "1", "f5", "--mp3=4"}).status, 0);
        const decoded ours = decode_mp3("02 harbor lights.mp3", true);
        const decoded theirs = decode_mp3("reference.mp3", true);
        EXPECT_EQ(ours.frames, theirs.frames);
        EXPECT_TRUE(ours.samples == theirs.samples) << "mp3";
        compared = true;
    }
#endif
    if (!compared)
        GTEST_SKIP() << "neither oggenc nor lame is installed";
}

} // namespace
