// Writes a stand-in for the game's music file, so the tool can be tried and
// heard without it. Each track gets its own key; its intro is a pulsing chord,
// its loop section a melody that starts with a bell, so every repetition and the
// end of the intro can be heard.
#include "bgm/audio.hpp"
#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double two_pi = 6.283185307179586;
// A quarter of a second, so the melody moves at four notes per second.
constexpr std::int32_t note_frames = bgm::sample_rate / 4;

struct tone {
    double left;
    double right;
};

// The frame is counted from the track's start. The pulse swings between 0.2 and 1.0 twice a
// second, and the right channel adds the octave above the root, so the two channels differ.
tone intro_sound(double root, std::int64_t frame) {
    const double t = static_cast<double>(frame) / bgm::sample_rate;
    const double pulse = 0.6 + 0.4 * std::sin(two_pi * 2.0 * t);
    const double chord =
        0.5 * std::sin(two_pi * root * t) + 0.3 * std::sin(two_pi * root * 1.5 * t);
    return {pulse * chord, pulse * (0.8 * chord + 0.2 * std::sin(two_pi * root * 2.0 * t))};
}

// The frame is counted from the loop point, not the track's start, so the bell falls exactly where
// each repetition begins.
tone loop_sound(double root, int track, std::int64_t frame) {
    static constexpr std::array<double, 5> pentatonic = {1.0, 9.0 / 8, 5.0 / 4, 3.0 / 2, 5.0 / 3};
    const double t = static_cast<double>(frame) / bgm::sample_rate;
    const std::int64_t note = frame / note_frames;
    const double into_note = static_cast<double>(frame % note_frames) / note_frames;
    // The step through the scale depends on the track: track 1 moves by two, giving indices 0, 2,
    // 4, 1, 3 and then 0 again.
    const double pitch =
        root * 2.0 * pentatonic[static_cast<std::size_t>((note * (track + 1)) % 5)];
    // Each note decays from 0.5 to about 0.025, so the next one has an audible attack.
    const double melody = 0.5 * std::exp(-3.0 * into_note) * std::sin(two_pi * pitch * t);
    // The decay runs on time since the loop point, not since the note, so the bell strikes once
    // and is practically gone after a second.
    const double bell = 0.6 * std::exp(-8.0 * t) * std::sin(two_pi * 1760.0 * t);
    return {melody + bell, 0.7 * melody + bell};
}

// Melody and bell together can peak at 1.1, hence the clamp; full scale maps to 20000, well inside
// 16 bits.
std::int16_t to_sample(double value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 20000.0));
}

} // namespace

int main(int argc, char** argv) {
    const bool asks_for_help =
        argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    // A lone argument starting with a dash is refused, so a mistyped option doesn't become a file
    // name.
    if (asks_for_help || argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::printf("Usage: make_standin [FILE]\n"
                    "\n"
                    "Writes a stand-in for %s, made of test tones, to FILE (default: %s in\n"
                    "the current folder), so that bgm_extract can be tried without the game.\n",
                    bgm::data_file_name, bgm::data_file_name);
        return asks_for_help ? 0 : 2;
    }
    const char* path = argc > 1 ? argv[1] : bgm::data_file_name;
    std::int32_t size = 0;
    // Taking the largest end offset means the catalogue need not be sorted by position.
    for (const auto& entry : bgm::track_catalogue)
        size = std::max(size, entry.end_offset);

    // Bytes that no track covers stay zero.
    std::vector<unsigned char> data(static_cast<std::size_t>(size), 0);
    for (std::size_t row = 0; row < bgm::track_catalogue.size(); ++row) {
        const auto& entry = bgm::track_catalogue[row];
        const int track = static_cast<int>(row) + 1;
        // Seven equal steps to the octave: track 7 has its root at 220 Hz.
        const double root = 110.0 * std::pow(2.0, track / 7.0);
        // Offsets are in bytes and must span whole frames, since four bytes are written at each
        // step.
        for (std::int32_t at = entry.start_offset; at < entry.end_offset;
             at += bgm::bytes_per_frame) {
            const tone sound =
                at < entry.loop_offset
                    ? intro_sound(root, (at - entry.start_offset) / bgm::bytes_per_frame)
                    : loop_sound(root, track, (at - entry.loop_offset) / bgm::bytes_per_frame);
            // Going through unsigned keeps the bit pattern for the split into low byte first: -2
            // becomes 0xFFFE, stored as FE FF.
            const auto left = static_cast<std::uint16_t>(to_sample(sound.left));
            const auto right = static_cast<std::uint16_t>(to_sample(sound.right));
            unsigned char* frame = &data[static_cast<std::size_t>(at)];
            frame[0] = static_cast<unsigned char>(left & 0xff);
            frame[1] = static_cast<unsigned char>(left >> 8);
            frame[2] = static_cast<unsigned char>(right & 0xff);
            frame[3] = static_cast<unsigned char>(right >> 8);
        }
    }

    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::printf("Cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    // Closing comes first in the test so that it happens even after a short write; it can also
    // fail itself when buffered data is flushed.
    if (std::fclose(out) != 0 || !written) {
        std::printf("Cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(path);
        return 1;
    }
    std::printf("Wrote %s (%d bytes): a STAND-IN made of test tones, not the game's music.\n", path,
                size);
    return 0;
}
