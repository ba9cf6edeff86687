// The files played as a game plays them: SDL_mixer, looped forever, must give
// the intro and then the loop section again and again, with no frame lost or
// repeated at a seam. What it mixed is held against the data file's own frames
// (WAV, FLAC), or against the file's own decoded audio jumped at its loop tags
// (Vorbis exactly; Opus, whose 16-bit output is dithered, by alignment and
// level).
#include "decoders.hpp"
#include "paths.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace test;

// Track 1 of the short tracks, which lies last in the data file: where a loop
// is heard, its length is not what counts.
const std::int32_t track_start = short_tracks()[0].start_offset;
const std::int32_t loop_offset = short_tracks()[0].loop_offset;
const std::int32_t track_end = short_tracks()[0].end_offset;
constexpr int passes = 3;
const std::string title = "01 harbor lights (slow take)";

// A data file whose track 1 holds chords of tones, so that a frame lost or
// repeated anywhere shows in every decoder's output as a large difference; the
// rest is silence.
void make_tone_data() {
    std::string bytes(static_cast<std::size_t>(track_end), '\0');
    constexpr double two_pi = 6.283185307179586;
    for (std::int32_t at = track_start; at < track_end; at += 4) {
        const double t = (at - track_start) / 4 / 44100.0;
        const double swell = 0.6 + 0.4 * std::sin(two_pi * 1.3 * t);
        const double left =
            swell * (9000 * std::sin(two_pi * 523.3 * t) + 5000 * std::sin(two_pi * 1975.5 * t));
        const double right =
            swell * (9000 * std::sin(two_pi * 659.3 * t) + 5000 * std::sin(two_pi * 2637.0 * t));
        for (const auto& [sample, slot] : {std::pair{left, 0}, std::pair{right, 2}}) {
            const auto value = static_cast<std::uint16_t>(std::lround(sample));
            bytes[static_cast<std::size_t>(at + slot)] = static_cast<char>(value & 0xff);
            bytes[static_cast<std::size_t>(at + slot + 1)] = static_cast<char>(value >> 8);
        }
    }
    write_file("rkbgm.dat", bytes);
}

#ifdef BGM_TEST_LOOP_CAPTURE
// What SDL_mixer mixed over the first `frames` frames, as 16-bit samples.
std::vector<std::int16_t> played(const std::string& file, int rate, std::size_t frames) {
    const process_result run = run_executable(
        loop_capture_path, {file, std::to_string(rate), std::to_string(frames), "captured.raw"},
        // The sanitizers' leak check would count SDL's own allocations.
        [] { setenv("ASAN_OPTIONS", "detect_leaks=0", 1); });
    EXPECT_TRUE(exited_with(run.wait_status, 0)) << run.err;
    const std::string bytes = read_file("captured.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// `decoded` up to the loop's end, then from its start to its end, until the
// loop section has been heard `passes` times.
std::vector<std::int16_t> jumped(const std::vector<std::int16_t>& decoded, std::int64_t start,
                                 std::int64_t end) {
    const auto at = [&decoded](std::int64_t frame) { return decoded.begin() + 2 * frame; };
    std::vector<std::int16_t> out(decoded.begin(), at(end));
    for (int pass = 1; pass < passes; ++pass)
        out.insert(out.end(), at(start), at(end));
    return out;
}

std::string bytes_of(const std::vector<std::int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Where the capture first strays from the expected stream, block by block of
// 10 ms: the difference must stay at the level of opusfile's dither, far
// below what one frame's shift of these tones makes (a quarter of the signal).
testing::AssertionResult aligned(const std::vector<std::int16_t>& captured,
                                 const std::vector<float>& expected, std::int64_t seam_every,
                                 std::int64_t first_seam) {
    if (captured.size() != expected.size())
        return testing::AssertionFailure()
               << captured.size() / 2 << " frames captured, " << expected.size() / 2 << " expected";
    constexpr std::size_t block = 2 * 480;
    for (std::size_t from = 0; from + block <= expected.size(); from += block) {
        double signal = 0;
        double error = 0;
        for (std::size_t i = from; i < from + block; ++i) {
            const double want = 32768.0 * expected[i];
            signal += want * want;
            error += (captured[i] - want) * (captured[i] - want);
        }
        if (error > 4.0 * block + 1e-4 * signal) {
            const auto frame = static_cast<std::int64_t>(from / 2);
            return testing::AssertionFailure()
                   << "strays in the 10 ms from frame " << frame << " (the seams are at "
                   << first_seam << " and every " << seam_every << " frames after): error "
                   << std::sqrt(error / block) << " against a signal of "
                   << std::sqrt(signal / block);
        }
    }
    return testing::AssertionSuccess();
}

struct engine_case {
    const char* option; // "" for WAV
    const char* extension;
    // The settings and options besides the container's.
    std::vector<std::string> arguments;
    // The loop file of --split, looped whole, rather than the track's file.
    bool loop_file = false;
};

const engine_case engine_cases[] = {
    {"", ".wav", {"1", "--loop-points"}},
    {"--flac", ".flac", {"1", "--loop-points"}},
    {"--vorbis", ".ogg", {"2", "--loop-points"}},
    {"--opus", ".opus", {"1", "--loop-points"}},
    {"--opus", ".opus", {"2", "--loop-points"}},
    {"--opus=48", ".opus", {"3", "--loop-points"}},
    // The loop files, by their tags and, without them, as a whole file.
    {"", ".wav", {"--split", "--loop-points"}, true},
    {"", ".wav", {"--split"}, true},
    {"--flac", ".flac", {"--split", "--loop-points"}, true},
    {"--vorbis", ".ogg", {"--split", "--loop-points"}, true},
    {"--opus", ".opus", {"--split", "--loop-points"}, true},
    {"--opus", ".opus", {"--split"}, true},
};

// Where the loop runs in the file: by its tags, or the whole file.
std::pair<std::int64_t, std::int64_t> loop_of(const lossy_decoded& file) {
    if (file.tags.count("LOOPSTART") == 0)
        return {0, file.frames};
    return {std::stoll(file.tags.at("LOOPSTART")), std::stoll(file.tags.at("LOOP_END"))};
}

#endif

#if defined(BGM_TEST_VORBISFILE) || defined(BGM_TEST_OPUSFILE) || defined(BGM_TEST_MPG123)
// A file's whole audio as floats, whatever its decoder gives.
std::vector<float> heard(const std::string& container, const std::string& file) {
#ifdef BGM_TEST_OPUSFILE
    if (container == "opus")
        return opus_looped(file, 0, decode_opus(file).frames, 1);
#endif
    const std::vector<std::int16_t> samples = decode_as(container, file, true).samples;
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>(samples[i]) / 32768.0F;
    return out;
}

// Where `played` first strays from `whole` by more than a tenth of the
// signal's energy in a block of 10 ms: two encodes of the same audio differ
// by far less, a shift of a frame at these tones by less, and audio out of
// place by far more.
testing::AssertionResult in_place(const std::vector<float>& played, const std::vector<float>& whole,
                                  std::int64_t rate) {
    if (played.size() != whole.size())
        return testing::AssertionFailure()
               << played.size() / 2 << " frames played, " << whole.size() / 2 << " in the track";
    const auto block = static_cast<std::size_t>(2 * rate / 100);
    for (std::size_t from = 0; from + block <= whole.size(); from += block) {
        double signal = 0;
        double error = 0;
        for (std::size_t i = from; i < from + block; ++i) {
            signal += double{whole[i]} * whole[i];
            error += (double{played[i]} - whole[i]) * (double{played[i]} - whole[i]);
        }
        if (error > 0.1 * signal + 1e-9)
            return testing::AssertionFailure()
                   << "out of place in the 10 ms from frame " << from / 2 << ": error "
                   << 10 * std::log10(error / signal) << " dB against the signal";
    }
    return testing::AssertionSuccess();
}
#endif

TEST(engine, split_files_back_to_back_play_the_track_in_place) {
    scratch_folder folder;
    make_tone_data();
    const struct {
        const char* container;
        const char* extension;
        std::int64_t rate;
    } cases[] = {{"vorbis", ".ogg", 44100}, {"opus", ".opus", 48000}, {"mp3", ".mp3", 44100}};
    bool any = false;
    case_skips skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const std::string option = std::string("--") + c.container;
        if (!writes(c.container, skipped))
            continue;
#if defined(BGM_TEST_VORBISFILE) || defined(BGM_TEST_OPUSFILE) || defined(BGM_TEST_MPG123)
        ASSERT_EQ(run_tool({"t1", option}, short_catalogue()).status, 0);
        ASSERT_EQ(run_tool({"t1", "--split", option}, short_catalogue()).status, 0);
        const std::vector<float> whole = heard(c.container, title + c.extension);
        if (whole.empty()) {
            skipped.skip(std::string("no decoder for ") + c.container + " in this build");
            continue;
        }
        any = true;
        std::vector<float> played = heard(c.container, title + " (intro)" + c.extension);
        const std::vector<float> loop = heard(c.container, title + " (loop)" + c.extension);
        played.insert(played.end(), loop.begin(), loop.end());
        played.insert(played.end(), loop.begin(), loop.end());
        EXPECT_TRUE(in_place(played, whole, c.rate));
#endif
    }
    if (!any)
        GTEST_SKIP() << "no lossy format with its decoder in this build";
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(engine, sdl_mixer_loops_every_container_without_a_seam) {
#ifndef BGM_TEST_LOOP_CAPTURE
    GTEST_SKIP() << "SDL_mixer is not installed (on Debian, libsdl2-mixer-dev): no engine to "
                    "play the loops";
#else
    scratch_folder folder;
    make_tone_data();
    const std::string data = read_file("rkbgm.dat");
    case_skips skipped;
    for (const auto& c : engine_cases) {
        const std::string container = c.option[0] == '\0' ? "wav" : std::string(c.option + 2);
        const std::string name = container.substr(0, container.find('='));
        SCOPED_TRACE(std::string(c.option) + " " + c.arguments.front() + " " + c.arguments.back());
        if (!writes(name, skipped))
            continue;
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("t1");
        if (c.option[0] != '\0')
            arguments.push_back(c.option);
        ASSERT_EQ(run_tool(arguments, short_catalogue()).status, 0);
        const std::string file = title + (c.loop_file ? " (loop)" : "") + c.extension;

        if (name == "wav" || name == "flac") {
            const auto at = [](std::int32_t offset) { return static_cast<std::size_t>(offset); };
            const std::string loop = data.substr(at(loop_offset), at(track_end - loop_offset));
            std::string want =
                c.loop_file ? loop
                            : data.substr(at(track_start), at(loop_offset - track_start)) + loop;
            for (int pass = 1; pass < passes; ++pass)
                want += loop;
            EXPECT_TRUE(same_bytes(bytes_of(played(file, 44100, want.size() / 4)), want));
            continue;
        }
#if defined(BGM_TEST_VORBISFILE)
        if (name == "vorbis") {
            const lossy_decoded own = decode_vorbis(file, true);
            ASSERT_TRUE(own.ok);
            const auto [start, end] = loop_of(own);
            const auto want = jumped(own.samples, start, end);
            EXPECT_TRUE(same_bytes(bytes_of(played(file, 44100, want.size() / 2)), bytes_of(want)));
            continue;
        }
#endif
#if defined(BGM_TEST_OPUSFILE)
        if (name == "opus") {
            const lossy_decoded own = decode_opus(file);
            ASSERT_TRUE(own.ok);
            const auto [start, end] = loop_of(own);
            const auto want = opus_looped(file, start, end, passes);
            EXPECT_TRUE(aligned(played(file, 48000, want.size() / 2), want, end - start, end));
            continue;
        }
#endif
        skipped.skip("no decoder for " + name + " in this build: not played");
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
#endif
}

} // namespace
