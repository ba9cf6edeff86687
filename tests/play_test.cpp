// --play heard through SDL's disk driver: the bytes must be the track's, as
// its WAV file holds them or, looped forever, the intro and then the loop
// section again and again; a termination and Ctrl-C end it as they should.
#include "paths.hpp"
#include "sdl_disk.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifdef BGM_HAVE_PLAY

// Track 1: from 86987548, its loop section from 87376840, to 92476188.

// What was heard starts with `played`, and only silence follows it.
testing::AssertionResult heard_only(const std::string& heard, const std::string& played) {
    if (testing::AssertionResult same = same_bytes(heard.substr(0, played.size()), played); !same)
        return same;
    if (heard.find_first_not_of('\0', played.size()) != std::string::npos)
        return testing::AssertionFailure() << "sound after the track's end";
    return testing::AssertionSuccess();
}

TEST(play, a_repeat_count_or_a_fade_plays_what_the_wav_file_holds) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data();
    hear_it();
    const run_result run = run_tool({"t1", "2", "F5", "--play"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "track=1-1 , repeat=2 , fade=-5 , fade pattern=0\n");
    EXPECT_TRUE(
        heard_only(heard_from_the_start(heard_name),
                   faded(counting_bytes({{s1, e1}, {l1, e1}, {l1, l1 + 5 * second}}), 5, 0)));
    EXPECT_EQ(listing(), (std::vector<std::string>{heard_name, "rkbgm.dat"}));
}

TEST(play, no_audio_device_is_one_line_and_a_failure) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data(7752152);
    set_variable("SDL_AUDIODRIVER", "no-such-driver");
    const run_result run = run_tool({"t2", "--play"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\n"
                       "Cannot play: Audio target 'no-such-driver' not available\n");
}

TEST(play, a_data_file_too_short_for_a_track_fails_it_and_the_others_play) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data(7752152); // only track 2 lies within
    hear_it();
    const run_result run = run_tool({"1", "--play"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot play 01 harbor lights (slow take): rkbgm.dat has 7752152 "
                           "bytes, needs 92476188\n"),
              std::string::npos)
        << run.out;
    // Track 2, once.
    EXPECT_TRUE(heard_only(heard_from_the_start(heard_name), counting_bytes({{16, 7752152}})));
}

#endif

#if !defined(_WIN32) && defined(BGM_HAVE_PLAY)

std::int64_t size_of(const fs::path& file) {
    std::error_code ignored;
    const auto size = fs::file_size(file, ignored);
    return ignored ? 0 : static_cast<std::int64_t>(size);
}

// Starts `t1 --play`, looping forever, and sends it the signal once it has
// played the intro and three passes of the loop; what was heard, and how it
// ended.
struct stopped_run {
    int wait_status = 0;
    std::string heard;
};

stopped_run stop_a_forever_run(int signal_number) {
    const fs::path heard = fs::current_path() / heard_name;
    const pid_t child = fork();
    if (child == 0) {
        hear_it();
        cap_what_it_writes();
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(bgm_extract_path, "bgm_extract", "t1", "--play", nullptr);
        _exit(127);
    }
    const ended_with_the_test guard(child);
    const std::int64_t enough = (e1 - s1) + 2 * std::int64_t{e1 - l1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size_of(heard) < enough && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, signal_number);
    stopped_run run;
    // One that the signal does not end is ended, and shows as killed.
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &run.wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > given_up) {
            kill(child, SIGKILL);
            waitpid(child, &run.wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.heard = heard_from_the_start(heard_name);
    return run;
}

TEST(play, without_a_repeat_count_the_loop_goes_on_until_a_termination_ends_it) {
    scratch_folder folder;
    make_counting_data();
    const stopped_run run = stop_a_forever_run(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGTERM)
        << run.wait_status;
    const std::string three_passes = counting_bytes({{s1, e1}, {l1, e1}, {l1, e1}});
    ASSERT_GE(run.heard.size(), three_passes.size());
    EXPECT_TRUE(same_bytes(run.heard.substr(0, three_passes.size()), three_passes));
}

TEST(play, ctrl_c_fades_the_last_half_second_to_silence_and_ends_as_an_interruption) {
    scratch_folder folder;
    make_counting_data();
    const stopped_run run = stop_a_forever_run(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGINT)
        << run.wait_status;
    // The stream as it would have gone on, long enough for what was heard.
    std::vector<span> passes = {{s1, e1}};
    for (std::size_t length = e1 - s1; length < run.heard.size(); length += e1 - l1)
        passes.push_back({l1, e1});
    const std::string stream = counting_bytes(passes);
    // Every frame as the stream has it, until the fade begins; then half a
    // second (or what was left of the track) at a falling gain, then silence.
    std::size_t fade = 0;
    while (fade < run.heard.size() && run.heard[fade] == stream[fade])
        ++fade;
    fade -= fade % 4;
    const std::size_t end = run.heard.find_first_not_of('\0', fade) == std::string::npos
                                ? fade
                                : run.heard.find_last_not_of('\0') + 1;
    EXPECT_GT(fade, 0u);
    EXPECT_LE(end - fade, static_cast<std::size_t>(second / 2));
    const auto sample = [](const std::string& bytes, std::size_t at) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // The right channel of the counting data is a level that rises by one
    // every 16384 frames: the fade shows on it as a gain that never rises (but
    // for that step) and ends near nothing.
    int last = sample(stream, fade + 2);
    for (std::size_t at = fade + 2; at < end; at += 4) {
        const int level = sample(run.heard, at);
        ASSERT_LE(level, last + 1) << "frame " << (at - fade) / 4 << " of the fade";
        last = std::min(level, last);
    }
    EXPECT_LT(last, sample(stream, fade + 2) / 50);
}

#endif

#ifndef BGM_HAVE_PLAY
TEST(play, is_heard_through_sdl) {
    GTEST_SKIP() << "this build plays nothing: no SDL2 (on Debian, libsdl2-dev)";
}
#endif

} // namespace
