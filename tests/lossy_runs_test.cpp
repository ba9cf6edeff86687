// Lossy runs beyond the files' lengths and tags: the note on a fade in the
// loop, the listing, standard output, and the reference encoders' samples.
#include "decoders.hpp"
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test;

// Track 2's frames: intro 121821, loop 1816213.
constexpr std::int64_t intro_2 = 121821;
constexpr std::int64_t loop_2 = 1816213;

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
    case_skips skipped;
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
        if (!writes(c.container, skipped))
            continue;
        ASSERT_EQ(run_tool({"t2", "1", c.option, "--tags"}).status, 0);
        const std::string file = read_file(c.file);
        const process_result stream =
            run_executable(bgm_extract_path, {"t2", "1", c.option, "--tags", "--stdout"});
        EXPECT_TRUE(exited_with(stream.wait_status, 0)) << stream.err;
        if (std::string(c.container) != "mp3") {
            EXPECT_TRUE(same_bytes(stream.out, file));
            continue;
        }
        EXPECT_EQ(stream.out.size(), file.size());
#ifdef BGM_TEST_MPG123
        write_file("stream.mp3", stream.out);
        const lossy_decoded decoded_stream = decode_mp3("stream.mp3", false);
        EXPECT_TRUE(decoded_stream.ok);
        EXPECT_GE(decoded_stream.frames, intro_2 + loop_2);
#endif
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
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
        const lossy_decoded ours = decode_vorbis("02 harbor lights.ogg", true);
        const lossy_decoded theirs = decode_vorbis("reference.ogg", true);
        EXPECT_EQ(ours.frames, theirs.frames);
        EXPECT_TRUE(ours.samples == theirs.samples) << "vorbis";
        compared = true;
    }
#endif
#ifdef BGM_TEST_MPG123
    if (built("mp3") && std::system("lame --version >/dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system(("lame --quiet -V 4 '" + wav + "' reference.mp3").c_str()), 0);
        ASSERT_EQ(run_tool({"t2", "1", "f5", "--mp3=4"}).status, 0);
        const lossy_decoded ours = decode_mp3("02 harbor lights.mp3", true);
        const lossy_decoded theirs = decode_mp3("reference.mp3", true);
        EXPECT_EQ(ours.frames, theirs.frames);
        EXPECT_TRUE(ours.samples == theirs.samples) << "mp3";
        compared = true;
    }
#endif
    if (!compared)
        GTEST_SKIP() << "neither oggenc nor lame is installed";
}

} // namespace
