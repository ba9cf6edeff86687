// --replaygain's peak tags of the lossy formats, held against what ffmpeg
// decodes the files to.
#include "decoders.hpp"
#include "loudness_support.hpp"
#include "paths.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace test;

#ifndef _WIN32
namespace {

// The largest sample ffmpeg decodes the file to, in floating point, as the
// scanners read it.
double ffmpeg_peak(const std::string& file) {
    const process_result run = run_executable(
        "/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-ac", "2", "-f", "f32le", "-"});
    double peak = 0;
    for (std::size_t at = 0; at + 4 <= run.out.size(); at += 4) {
        float sample = 0;
        std::memcpy(&sample, run.out.data() + at, 4);
        peak = std::max(peak, static_cast<double>(std::fabs(sample)));
    }
    return peak;
}

} // namespace

// A full-scale square wave decodes past full scale from a lossy file: its
// peak tag is what a player meets, as ffmpeg decodes it in floating point,
// not the samples' 1.0; the album's is the larger file's. Whether each sink
// hands in its own frames' peak (side by side) or the measurement encodes the
// files again (one at a time, a stream), and at MP3's best and worst quality
// and M4A's lowest bit rate.
TEST(replaygain, a_lossy_files_peak_is_what_it_decodes_to) {
    case_skips skipped;
    LOUDNESS_OR_SKIP();
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "no ffmpeg";
    scratch_folder folder;
    // 441 Hz, 50 frames up and 50 down, both channels: track 2 at half
    // scale, track 5 at full, so that the first file's album peak is the
    // one written after it. The short tracks: a peak needs no track at full
    // length.
    const bgm::track_entry& two = short_tracks()[1];
    const bgm::track_entry& five = short_tracks()[4];
    std::string bytes(static_cast<std::size_t>(std::max(two.end_offset, five.end_offset)), '\0');
    for (const auto& [from, to, high] : {std::tuple{two.start_offset, two.end_offset, 16384},
                                         std::tuple{five.start_offset, five.end_offset, 32767}})
        for (std::int32_t at = from; at < to; at += 4) {
            const auto value =
                static_cast<std::uint16_t>((at - from) / 4 % 100 < 50 ? high : -high);
            for (const int slot : {0, 2}) {
                bytes[static_cast<std::size_t>(at + slot)] = static_cast<char>(value & 0xff);
                bytes[static_cast<std::size_t>(at + slot + 1)] = static_cast<char>(value >> 8);
            }
        }
    write_file("rkbgm.dat", bytes);
#ifdef BGM_HAVE_FLAC
    // Lossless: the samples' own, 32767 / 32768.
    ASSERT_TRUE(exited_with(
        run_executable(bgm_extract_short_path, {"t5", "1", "--replaygain", "--flac"}).wait_status,
        0));
    EXPECT_EQ(flac_tags(std::string(name_5) + ".flac")["REPLAYGAIN_TRACK_PEAK"], "0.999969");
#endif
    const struct {
        const char* what;
        const char* format;
        const char* extension;
        std::vector<std::string> arguments;
    } cases[] = {
        {"Vorbis side by side", "vorbis", ".ogg", {"--vorbis"}},
        {"Vorbis one at a time", "vorbis", ".ogg", {"--vorbis", "--jobs=1"}},
        {"MP3 side by side", "mp3", ".mp3", {"--mp3"}},
        {"MP3 at V0", "mp3", ".mp3", {"--mp3=0"}},
        {"MP3 at V9", "mp3", ".mp3", {"--mp3=9"}},
        {"MP3 one at a time", "mp3", ".mp3", {"--mp3", "--jobs=1"}},
        {"MP3 as a stream", "mp3", ".mp3", {"--mp3", "t5", "--stdout"}},
        {"M4A side by side", "m4a", ".m4a", {"--m4a"}},
        {"M4A at 32 kbit/s", "m4a", ".m4a", {"--m4a=32"}},
        {"M4A one at a time", "m4a", ".m4a", {"--m4a", "--jobs=1"}},
        {"M4A as a stream", "m4a", ".m4a", {"--m4a", "t5", "--stdout"}},
    };
    for (const auto& c : cases) {
        // No decoder of the tests reads M4A's tags: ffprobe does.
        const bool probed = std::string(c.format) == "m4a";
        if (probed ? !writes(c.format, skipped) : !writes_and_reads(c.format, skipped))
            continue;
        if (probed && access("/usr/bin/ffprobe", X_OK) != 0) {
            skipped.skip("no ffprobe to read M4A's tags");
            continue;
        }
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"1", "--tracks=2,5", "--replaygain"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const bool stream = arguments.back() == "--stdout";
        if (stream)
            arguments.erase(arguments.begin() + 1);
        std::vector<std::string> files = {name_5 + std::string(c.extension)};
        // The short tracks' program, a process of its own: a stream run in
        // this one would send every later test's messages to standard error.
        const process_result run = run_executable(bgm_extract_short_path, arguments);
        ASSERT_TRUE(exited_with(run.wait_status, 0)) << run.err;
        if (stream)
            write_file(files[0], run.out);
        else
            files.push_back(name_2 + std::string(c.extension));
        std::vector<double> theirs;
        for (const std::string& file : files)
            theirs.push_back(ffmpeg_peak(file));
        EXPECT_GT(theirs[0], 1.01);
        const double album = theirs[0];
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            auto tags =
                probed ? probed_tags(files[i]) : without_txxx(decode_as(c.format, files[i]).tags);
            ASSERT_EQ(tags.count("REPLAYGAIN_TRACK_PEAK"), 1u);
            EXPECT_NEAR(std::atof(tags["REPLAYGAIN_TRACK_PEAK"].c_str()), theirs[i], 0.0005);
            // A stream has no album.
            if (stream)
                EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_PEAK"), 0u);
            else
                EXPECT_NEAR(std::atof(tags["REPLAYGAIN_ALBUM_PEAK"].c_str()), album, 0.0005);
        }
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}
#endif
