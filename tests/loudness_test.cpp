// --replaygain: the loudness of tones whose level is known, as each format's
// tags carry it, and as ffmpeg's own EBU R128 meter reads the files back.
#include "decoders.hpp"
#include "loudness_support.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace test;

namespace {

constexpr double two_pi = 6.283185307179586;
// Tracks 2 and 5 hold a 997 Hz tone in both channels, at half and at a
// quarter of full scale; track 6, up to the data file's end, is silent.
constexpr std::int32_t data_end = 37028652;

void make_tone_data() {
    std::string bytes(static_cast<std::size_t>(data_end), '\0');
    for (const auto& [from, to, amplitude] : {std::tuple{track_2[0], track_2[1], 16384.0},
                                              std::tuple{track_5[0], track_5[1], 8192.0}}) {
        for (std::int32_t at = from; at < to; at += 4) {
            const double t = (at - from) / 4 / 44100.0;
            const auto value =
                static_cast<std::uint16_t>(std::lround(amplitude * std::sin(two_pi * 997 * t)));
            for (const int slot : {0, 2}) {
                bytes[static_cast<std::size_t>(at + slot)] = static_cast<char>(value & 0xff);
                bytes[static_cast<std::size_t>(at + slot + 1)] = static_cast<char>(value >> 8);
            }
        }
    }
    write_file("rkbgm.dat", bytes);
}

// A sine at A of full scale in both channels measures 20 log10(A) LUFS
// (BS.1770: 997 Hz at full scale in one channel is -3.01). The album: the
// tracks' energy over their lengths (the intro and one loop section: 43.945 s
// and 49.167 s), as every block of both passes the gates.
const double lufs_2 = 20 * std::log10(0.5);
const double lufs_5 = 20 * std::log10(0.25);
const double album_lufs =
    10 * std::log10((43.945 * std::pow(10, lufs_2 / 10) + 49.167 * std::pow(10, lufs_5 / 10)) /
                    (43.945 + 49.167));

// "-6.52 dB": the sign always, two decimals.
double gain_of(const std::string& text) {
    EXPECT_TRUE(std::regex_match(text, std::regex("[+-][0-9]+\\.[0-9]{2} dB"))) << text;
    return std::atof(text.c_str());
}

// The peaks as the samples have them; a lossy file's are what it decodes
// to, which is near them for these tones, and the album's the larger track's.
void expect_replaygain(std::map<std::string, std::string> tags, double lufs, const char* peak,
                       bool album = true, bool lossy = false) {
    EXPECT_NEAR(gain_of(tags["REPLAYGAIN_TRACK_GAIN"]), -18 - lufs, 0.1);
    EXPECT_TRUE(std::regex_match(tags["REPLAYGAIN_TRACK_PEAK"], std::regex("[0-9]\\.[0-9]{6}")));
    if (lossy)
        EXPECT_NEAR(std::atof(tags["REPLAYGAIN_TRACK_PEAK"].c_str()), std::atof(peak), 0.03);
    else
        EXPECT_EQ(tags["REPLAYGAIN_TRACK_PEAK"], peak);
    if (!album) {
        EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
        EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_PEAK"), 0u);
        return;
    }
    EXPECT_NEAR(gain_of(tags["REPLAYGAIN_ALBUM_GAIN"]), -18 - album_lufs, 0.1);
    if (lossy)
        EXPECT_NEAR(std::atof(tags["REPLAYGAIN_ALBUM_PEAK"].c_str()), 0.5, 0.03);
    else
        EXPECT_EQ(tags["REPLAYGAIN_ALBUM_PEAK"], "0.500000");
}

const char* const name_6 = "06 \xe9\x9b\xa8\xe3\x81\x82\xe3\x81\x8c\xe3\x82\x8a\xe3\x81\xae\xe6\xb8"
                           "\xaf\xe7\x94\xba";

// The run over the three tracks the data file holds, in the format.
void write_tracks(const std::string& format) {
    const run_result result = run_tool({"1", "--" + format, "--replaygain"});
    // Tracks 1, 3, 4 and 7 lie past the data file's end.
    EXPECT_EQ(result.status, 1) << result.out;
}

} // namespace

TEST(replaygain, flac_vorbis_and_mp3_carry_the_gains_and_peaks_of_the_tones) {
    case_skips skipped;
    LOUDNESS_OR_SKIP();
    scratch_folder folder;
    make_tone_data();
    bool any = false;
#ifdef BGM_HAVE_FLAC
    any = true;
    write_tracks("flac");
    expect_replaygain(flac_tags(std::string(name_2) + ".flac"), lufs_2, "0.500000");
    expect_replaygain(flac_tags(std::string(name_5) + ".flac"), lufs_5, "0.250000");
    // Silence has no loudness: no gain, and the album is the other two.
    EXPECT_EQ(flac_tags(std::string(name_6) + ".flac").count("REPLAYGAIN_TRACK_GAIN"), 0u);
    EXPECT_EQ(flac_tags(std::string(name_6) + ".flac").count("REPLAYGAIN_ALBUM_GAIN"), 0u);
#endif
    for (const auto& [format, extension] :
         {std::pair{"vorbis", ".ogg"}, std::pair{"mp3", ".mp3"}}) {
        if (!writes_and_reads(format, skipped))
            continue;
        SCOPED_TRACE(format);
        any = true;
        write_tracks(format);
        auto tags_2 = without_txxx(decode_as(format, name_2 + std::string(extension)).tags);
        auto tags_5 = without_txxx(decode_as(format, name_5 + std::string(extension)).tags);
        expect_replaygain(tags_2, lufs_2, "0.500000", true, true);
        expect_replaygain(tags_5, lufs_5, "0.250000", true, true);
        EXPECT_EQ(tags_5["REPLAYGAIN_ALBUM_PEAK"], tags_2["REPLAYGAIN_TRACK_PEAK"]);
    }
    if (!any)
        GTEST_SKIP() << "this build writes no FLAC, Vorbis or MP3 it can read back";
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(replaygain, opus_carries_r128_gains_on_top_of_a_header_gain_of_zero) {
    LOUDNESS_OR_SKIP();
    if (!built("opus") || !can_read("opus"))
        GTEST_SKIP() << "this build writes or reads no Opus";
    scratch_folder folder;
    make_tone_data();
    write_tracks("opus");
    for (const auto& [name, lufs] : {std::pair{name_2, lufs_2}, std::pair{name_5, lufs_5}}) {
        SCOPED_TRACE(name);
        const lossy_decoded decoded = decode_as("opus", name + std::string(".opus"));
        ASSERT_TRUE(decoded.ok);
        // Whole 1/256 dB against -23 LUFS: 0.1 dB is 25.6 of them.
        const auto tags = decoded.tags;
        ASSERT_TRUE(std::regex_match(tags.at("R128_TRACK_GAIN"), std::regex("-?[0-9]+")));
        EXPECT_NEAR(std::atof(tags.at("R128_TRACK_GAIN").c_str()), 256 * (-23 - lufs), 25.6);
        EXPECT_NEAR(std::atof(tags.at("R128_ALBUM_GAIN").c_str()), 256 * (-23 - album_lufs), 25.6);
        EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u);
        EXPECT_EQ(decoded.output_gain, 0);
    }
}

TEST(replaygain, standard_output_has_the_tracks_own_gain_and_wav_is_refused) {
    LOUDNESS_OR_SKIP();
    scratch_folder folder;
    make_tone_data();
#ifdef BGM_HAVE_FLAC
    const run_result streamed = run_tool({"t2", "--flac", "--replaygain", "--stdout"});
    ASSERT_EQ(streamed.status, 0);
    write_file("streamed.flac", streamed.out);
    expect_replaygain(flac_tags("streamed.flac"), lufs_2, "0.500000", false);
#endif
    // WAV carries no loudness tags: asked for them alone, the run refuses,
    // and writes nothing.
    const run_result wav = run_tool({"t2", "--tags", "--replaygain"});
    EXPECT_EQ(wav.status, 2);
    EXPECT_EQ(wav.out, "--replaygain has no place in a WAV file\n");
    EXPECT_FALSE(fs::exists(std::string(name_2) + ".wav"));
}

// The meters of the decoded peak, as each host's build links them: a
// full-scale square wave rings past full scale once encoded (Gibbs), and a
// sine at half scale stays near half.
TEST(replaygain, the_decoded_peak_meters_hear_what_the_encoders_make) {
    case_skips skipped;
    bool any = false;
    for (const char* format : {"vorbis", "mp3", "m4a"}) {
        const bgm::container& row = bgm::container_named(format);
        if (!writes(format, skipped))
            continue;
        SCOPED_TRACE(format);
        any = true;
        for (const auto& [square, lowest, highest] :
             {std::tuple{true, 1.01, 2.0}, std::tuple{false, 0.49, 0.53}}) {
            std::string audio(4 * 44100, '\0');
            for (std::size_t frame = 0; frame < 44100; ++frame) {
                const double wave =
                    square
                        ? (frame % 100 < 50 ? 32767.0 : -32767.0)
                        : 16384.0 * std::sin(two_pi * 441 * static_cast<double>(frame) / 44100.0);
                const auto value = static_cast<std::uint16_t>(std::lround(wave));
                for (const std::size_t slot : {std::size_t{0}, std::size_t{2}}) {
                    audio[4 * frame + slot] = static_cast<char>(value & 0xff);
                    audio[4 * frame + slot + 1] = static_cast<char>(value >> 8);
                }
            }
            const auto meter = row.make_peak_meter(row.default_level);
            ASSERT_TRUE(meter->begin(static_cast<std::int32_t>(audio.size())).ok());
            ASSERT_TRUE(
                meter->write({reinterpret_cast<const std::byte*>(audio.data()), audio.size()})
                    .ok());
            ASSERT_TRUE(meter->end().ok());
            EXPECT_GT(meter->peak(), lowest) << (square ? "square" : "sine");
            EXPECT_LT(meter->peak(), highest) << (square ? "square" : "sine");
        }
    }
    if (!any)
        GTEST_SKIP() << "this build writes neither Vorbis nor MP3";
    SKIP_THE_CASES_NOT_RUN(skipped);
}

#ifndef _WIN32
namespace {

// ffmpeg's EBU R128 meter over the files played one after the other: its last
// integrated loudness, which it gives to three decimals.
double ffmpeg_lufs(const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {"-nostats", "-v", "error"};
    for (const std::string& file : files) {
        arguments.push_back("-i");
        arguments.push_back(file);
    }
    std::string graph;
    for (std::size_t i = 0; i < files.size(); ++i)
        graph += "[" + std::to_string(i) + ":a]";
    graph += "concat=n=" + std::to_string(files.size()) +
             ":v=0:a=1,ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=-";
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-f", "null", "-"});
    const process_result run = run_executable("/usr/bin/ffmpeg", arguments);
    const std::string key = "lavfi.r128.I=";
    const std::size_t last = run.out.rfind(key);
    EXPECT_NE(last, std::string::npos) << run.err;
    return last == std::string::npos ? 0 : std::atof(run.out.c_str() + last + key.size());
}

} // namespace

// What a player's scanner would find in the files as written, decoded.
TEST(replaygain, agrees_with_ffmpeg_on_the_decoded_files) {
    case_skips skipped;
    LOUDNESS_OR_SKIP();
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "no ffmpeg";
    scratch_folder folder;
    make_tone_data();
    bool any = false;
    for (const auto& [format, extension] : {std::pair{"flac", ".flac"}, std::pair{"vorbis", ".ogg"},
                                            std::pair{"opus", ".opus"}, std::pair{"mp3", ".mp3"}}) {
        // libFLAC reads FLAC's tags in every build that writes it.
        if (!(format == std::string("flac") ? writes(format, skipped)
                                            : writes_and_reads(format, skipped)))
            continue;
        SCOPED_TRACE(format);
        any = true;
        write_tracks(format);
        const std::string file_2 = name_2 + std::string(extension);
        const std::string file_5 = name_5 + std::string(extension);
        std::map<std::string, std::string> tags =
            format == std::string("flac") ? flac_tags(file_2)
                                          : without_txxx(decode_as(format, file_2).tags);
        const double theirs_2 = ffmpeg_lufs({file_2});
        const double theirs_album = ffmpeg_lufs({file_2, file_5});
        if (format == std::string("opus")) {
            EXPECT_NEAR(std::atof(tags["R128_TRACK_GAIN"].c_str()) / 256, -23 - theirs_2, 0.1);
            EXPECT_NEAR(std::atof(tags["R128_ALBUM_GAIN"].c_str()) / 256, -23 - theirs_album, 0.1);
        } else {
            EXPECT_NEAR(gain_of(tags["REPLAYGAIN_TRACK_GAIN"]), -18 - theirs_2, 0.1);
            EXPECT_NEAR(gain_of(tags["REPLAYGAIN_ALBUM_GAIN"]), -18 - theirs_album, 0.1);
        }
        for (const std::string& file : listing())
            if (file != "rkbgm.dat")
                fs::remove(path_of(file));
    }
    if (!any)
        GTEST_SKIP() << "this build writes no format that carries loudness tags";
    SKIP_THE_CASES_NOT_RUN(skipped);
}
#endif
