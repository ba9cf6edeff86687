// Ogg Vorbis, Ogg Opus and MP3, read back with the formats' own decoders
// (libvorbisfile, libopusfile, libmpg123 with its gapless handling), which
// share nothing with the tool's encoding code but the format: exact lengths,
// tags, loop tags and where in the file they stand.
#include "decoders.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using namespace test;

struct format_case {
    const char* option;
    const char* extension;
};

struct length_case {
    std::vector<std::string> settings;
    std::int64_t frames; // at 44100
    // The level for each of --vorbis, --opus and --mp3; empty: the default.
    std::vector<std::string> levels = {"", "", ""};
};

// Over the short tracks, a sixteenth of the game's in whole frames: track 2's
// intro 121821 / 16 and loop 1816213 / 16, track 1's 97323 / 16 and 1274837 / 16.
constexpr std::int64_t short_intro_2 = 7613, short_loop_2 = 113513;
constexpr std::int64_t short_intro_1 = 6082, short_loop_1 = 79677;
const length_case length_cases[] = {
    {{"t2"}, short_intro_2 + 2 * short_loop_2},
    {{"t2", "1", "f2"}, short_intro_2 + short_loop_2},
    {{"t2", "3", "F7", "p3"}, short_intro_2 + 3 * short_loop_2 + 7 * 44100},
    // 30 seconds more: the loop section played on many times over.
    {{"t1", "F30"}, short_intro_1 + 2 * short_loop_1 + 30 * 44100},
    // The levels at both ends.
    {{"t1", "1"}, short_intro_1 + short_loop_1, {"=-1", "=6", "=0"}},
    {{"t1", "1"}, short_intro_1 + short_loop_1, {"=10", "=256", "=9"}},
};

#ifdef BGM_TEST_OPUSFILE
// ceil(N * 48000 / 44100): what libopusenc's resampled stream must decode to.
std::int64_t at_48k(std::int64_t frames) {
    return (frames * 160 + 146) / 147;
}
#endif

TEST(lossy, every_format_decodes_to_exactly_the_length_of_the_audio) {
    case_skips skipped;
    for (const char* container : {"vorbis", "opus", "mp3"})
        (void)writes_and_reads(container, skipped);
    scratch_folder folder;
    make_counting_data(short_tracks()[0].end_offset);
    const std::string name_2 = "02 harbor lights";
    for (const auto& c : length_cases) {
        const std::string track = c.settings[0] == "t2" ? name_2 : "01 harbor lights (slow take)";
        SCOPED_TRACE(c.settings.size());
#ifdef BGM_TEST_VORBISFILE
        if (built("vorbis")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--vorbis" + c.levels[0]);
            ASSERT_EQ(run_tool(arguments, short_catalogue()).status, 0);
            const lossy_decoded file = decode_vorbis(track + ".ogg", false);
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, c.frames) << "vorbis";
        }
#endif
#ifdef BGM_TEST_OPUSFILE
        if (built("opus")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--opus" + c.levels[1]);
            ASSERT_EQ(run_tool(arguments, short_catalogue()).status, 0);
            const lossy_decoded file = decode_opus(track + ".opus");
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, at_48k(c.frames)) << "opus";
        }
#endif
#ifdef BGM_TEST_MPG123
        if (built("mp3")) {
            std::vector<std::string> arguments = c.settings;
            arguments.push_back("--mp3" + c.levels[2]);
            ASSERT_EQ(run_tool(arguments, short_catalogue()).status, 0);
            const lossy_decoded file = decode_mp3(track + ".mp3", false);
            EXPECT_TRUE(file.ok);
            EXPECT_EQ(file.frames, c.frames) << "mp3";
        }
#endif
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(lossy, levels_at_both_ends_are_taken_and_beyond_them_refused) {
    case_skips skipped;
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
        if (!writes(c.container, skipped))
            continue;
        for (const char* option : c.taken) {
            const auto parsed = parse_arguments({option});
            EXPECT_EQ(parsed.request, bgm::command_line_request::extract) << option;
            ASSERT_EQ(parsed.options.formats.size(), 1u);
            EXPECT_EQ(parsed.options.formats.front().container, c.container);
        }
        for (const char* option : c.refused) {
            const auto parsed = parse_arguments({option});
            EXPECT_EQ(parsed.request, bgm::command_line_request::refused) << option;
            EXPECT_EQ(parsed.printed, c.message) << option;
        }
    }
    if (built("vorbis")) {
        EXPECT_EQ(parse_arguments({"--vorbis=4.5"}).options.formats.at(0).level, 4.5);
        EXPECT_FALSE(parse_arguments({"--vorbis"}).options.formats.at(0).level.has_value());
        // Only "=" joins a level: this is a repeat count.
        EXPECT_EQ(parse_arguments({"--vorbis", "3"}).settings.repeat_count, 3);
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

// The Ogg comment header of the file: the second packet, which starts with
// 0x03 "vorbis" or with "OpusTags".
std::string ogg_comment_header(const std::string& file, const std::string& magic) {
    const std::size_t at = file.find(magic);
    return at == std::string::npos ? "" : file.substr(at, 4096);
}

TEST(lossy, loop_points_are_tagged_at_the_start_of_ogg_comments_and_in_id3) {
    case_skips skipped;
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
        if (!writes(c.container, skipped))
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
        lossy_decoded file = decode_as(c.container, c.file);
        for (const auto& [name, value] : *c.tags)
            EXPECT_EQ(file.tags[name], value) << name;
        // The loop ends where a 960-frame packet of the decoded stream ends:
        // 2109425 + 312 (the encoder's delay) = 2197 x 960 + 617, so 343 more
        // frames lead the stream, hidden by a pre-skip of 312 + 343.
        if (std::string(c.container) == "opus") {
            EXPECT_EQ(file.pre_skip, 655);
            EXPECT_EQ(file.input_rate, 44100) << "the track's own rate, as opusdec goes back to";
        }
        // Without --loop-points, no loop tags: a player would never reach a fade.
        ASSERT_EQ(run_tool({"t2", "1", c.option}).status, 0);
        EXPECT_EQ(read_file(c.file).find("LOOP"), std::string::npos);
#ifdef BGM_TEST_OPUSFILE
        if (std::string(c.container) == "opus") {
            EXPECT_EQ(decode_opus(c.file).pre_skip, 312) << "nothing to align";
        }
#endif
    }
#ifdef BGM_TEST_MPG123
    if (built("mp3")) {
        ASSERT_EQ(run_tool({"t2", "1", "--mp3", "--loop-points"}).status, 0);
        const std::string bytes = read_file("02 harbor lights.mp3");
        EXPECT_EQ(bytes.substr(0, 4), std::string("ID3\x03", 4)) << "ID3v2.3";
        lossy_decoded file = decode_mp3("02 harbor lights.mp3", false);
        EXPECT_EQ(file.tags["TIT2"], "harbor lights");
        EXPECT_EQ(file.tags["TRCK"], "2/7");
        EXPECT_EQ(file.tags["TSSE"].rfind("bgm_extract ", 0), 0u) << file.tags["TSSE"];
        EXPECT_EQ(file.tags["TXXX:LOOPSTART"], "121821");
        EXPECT_EQ(file.tags["TXXX:LOOPLENGTH"], "1816213");
    }
#endif
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(lossy, split_files_last_as_long_as_the_track_and_loop_whole) {
    case_skips skipped;
    scratch_folder folder;
    make_counting_data(7752152);
    // Track 2: intro 121821 frames, loop 1816213, so the one-file run with
    // the loop played twice holds 3754247 frames. At 48 kHz the loop file is
    // round(1816213 x 160/147) = round(1976830.48) = 1976830 frames, whole,
    // the one-file run ceil(3754247 x 160/147) = ceil(4086255.78) = 4086256,
    // and the intro file what is left: 4086256 - 2 x 1976830 = 132596.
    const struct {
        const char* container;
        const char* option;
        const char* extension;
        std::int64_t intro, loop;
    } cases[] = {
        {"vorbis", "--vorbis=2", ".ogg", 121821, 1816213},
        {"opus", "--opus=64", ".opus", 132596, 1976830},
        {"mp3", "--mp3=7", ".mp3", 121821, 1816213},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const std::string intro = std::string("02 harbor lights (intro)") + c.extension;
        const std::string loop = std::string("02 harbor lights (loop)") + c.extension;
        if (!writes_and_reads(c.container, skipped))
            continue;
        ASSERT_EQ(run_tool({"t2", "--split", "--loop-points", c.option}).status, 0);
        const lossy_decoded intro_file = decode_as(c.container, intro);
        const lossy_decoded loop_file = decode_as(c.container, loop);
        EXPECT_TRUE(intro_file.ok && loop_file.ok);
        EXPECT_EQ(intro_file.frames, c.intro);
        EXPECT_EQ(loop_file.frames, c.loop);
        ASSERT_EQ(run_tool({"t2", c.option}).status, 0);
        EXPECT_EQ(intro_file.frames + 2 * loop_file.frames,
                  decode_as(c.container, std::string("02 harbor lights") + c.extension).frames);
        const std::string prefix = std::string(c.container) == "mp3" ? "TXXX:" : "";
        const std::string title = std::string(c.container) == "mp3" ? "TIT2" : "TITLE";
        EXPECT_EQ(intro_file.tags.count(prefix + "LOOPSTART"), 0u);
        EXPECT_EQ(loop_file.tags.at(prefix + "LOOPSTART"), "0");
        EXPECT_EQ(loop_file.tags.at(prefix + "LOOPLENGTH"), std::to_string(c.loop));
        EXPECT_EQ(intro_file.tags.at(title), "harbor lights (intro)");
        EXPECT_EQ(loop_file.tags.at(title), "harbor lights (loop)");
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

} // namespace
