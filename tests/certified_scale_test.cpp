// The fast scaling must give every sample exactly what the fade's defining
// formula gives: trunc(sample * gain), the gain worked out as the curves are
// defined, here written out again from their definitions.
#include "render/certified_scale.hpp"
#include "render/fade.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace bgm;

constexpr std::int32_t rate = 44100;

double defined_gain(std::int32_t pattern, std::int32_t x, std::int32_t n) {
    const double w = static_cast<double>(x) / n;
    switch (pattern) {
    case exponential:
        return std::pow(0.001, w);
    case linear:
        return 1.0 - w;
    case blend:
        return (std::pow(0.001, w) + (1.0 - w)) / 2.0;
    default:
        return (std::cos(x * 3.1415926535 / n) + 1.0) / 2.0;
    }
}

std::int16_t defined_sample(std::int32_t sample, double gain) {
    return static_cast<std::int16_t>(static_cast<std::int32_t>(sample * gain));
}

std::vector<std::byte> frames_of(const std::vector<std::int16_t>& samples) {
    std::vector<std::byte> bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::byte>(bits & 0xff);
        bytes[2 * i + 1] = static_cast<std::byte>(bits >> 8);
    }
    return bytes;
}

std::int16_t sample_at(const std::vector<std::byte>& bytes, std::size_t i) {
    return static_cast<std::int16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                     std::to_integer<unsigned>(bytes[2 * i + 1]) << 8);
}

const char* curve_name(std::int32_t pattern) {
    const char* names[] = {"exponential", "linear", "blend", "cosine"};
    return names[pattern];
}

// Every frame of fades of these lengths, one-second chunks as the track writer
// scales them, each frame holding one of these pairs of samples.
TEST(certified_scale, every_frame_of_every_curve_matches_the_definition) {
    const std::int16_t pairs[][2] = {{1, -1}, {3, -3}, {12345, -12345}, {32767, -32768}};
    for (std::int32_t pattern = 0; pattern < 4; ++pattern) {
        for (const std::int32_t seconds : {1, 2, 7, 29, 30}) {
            SCOPED_TRACE(std::string(curve_name(pattern)) + ", " + std::to_string(seconds) + " s");
            const std::int32_t n = seconds * rate;
            std::vector<double> gains(static_cast<std::size_t>(n));
            for (std::int32_t x = 0; x < n; ++x)
                gains[static_cast<std::size_t>(x)] = defined_gain(pattern, x, n);
            std::size_t wrong = 0;
            for (const auto& pair : pairs) {
                const std::vector<std::int16_t> samples = [&] {
                    std::vector<std::int16_t> one_second;
                    for (std::int32_t j = 0; j < rate; ++j)
                        one_second.insert(one_second.end(), {pair[0], pair[1]});
                    return one_second;
                }();
                for (std::int32_t first = 0; first < n; first += rate) {
                    std::vector<std::byte> chunk = frames_of(samples);
                    scale_chunk(chunk, pattern, first, n);
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        const double gain = gains[static_cast<std::size_t>(first) + i / 2];
                        if (sample_at(chunk, i) != defined_sample(samples[i], gain) && ++wrong < 5)
                            ADD_FAILURE() << "frame " << first + static_cast<std::int32_t>(i / 2)
                                          << ", sample " << samples[i];
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// All 65536 sample values at frames at the start, the middle and the end of the
// shortest and the longest fade.
TEST(certified_scale, every_sample_value_matches_the_definition_at_sampled_frames) {
    constexpr std::int32_t frames = 16;
    for (std::int32_t pattern = 0; pattern < 4; ++pattern) {
        for (const std::int32_t n : {rate, 30 * rate}) {
            for (const std::int32_t first : {0, n / 2 - frames / 2, n - frames}) {
                SCOPED_TRACE(std::string(curve_name(pattern)) + ", N " + std::to_string(n) +
                             ", from frame " + std::to_string(first));
                std::size_t wrong = 0;
                for (std::int32_t r = 0; r < 32768; ++r) {
                    // Left samples run through the negative values, right ones
                    // through the others.
                    std::vector<std::int16_t> samples;
                    for (std::int32_t j = 0; j < frames; ++j)
                        samples.insert(samples.end(), {static_cast<std::int16_t>(r - 32768),
                                                       static_cast<std::int16_t>(r)});
                    std::vector<std::byte> chunk = frames_of(samples);
                    scale_chunk(chunk, pattern, first, n);
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        const double gain =
                            defined_gain(pattern, first + static_cast<std::int32_t>(i / 2), n);
                        if (sample_at(chunk, i) != defined_sample(samples[i], gain) && ++wrong < 5)
                            ADD_FAILURE() << "frame " << first + static_cast<std::int32_t>(i / 2)
                                          << ", sample " << samples[i];
                    }
                }
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
}

TEST(certified_scale, a_product_at_a_change_takes_the_defining_formula) {
    // At the first frame every gain is exactly 1 and every product an integer.
    std::vector<std::byte> chunk = frames_of({12345, -32768});
    EXPECT_EQ(scale_chunk_certified(chunk, exponential, 0, 10 * rate), 2u);
    EXPECT_EQ(chunk, frames_of({12345, -32768}));

    // Halfway through a cosine fade the gain is 0.5 + 2.2448e-11, as the curve's
    // constant falls short of pi by 8.98e-11: 2 becomes 1.0000000000449, which
    // truncates to 1, where an estimate a hair too low would give 0.
    chunk = frames_of({2, -2, 4, 32767});
    EXPECT_EQ(scale_chunk_certified(chunk, cosine, rate, 2 * rate), 2u);
    // The next frame's gain is 0.5 - 1.78e-5: 4 gives 1.99993 and 32767 gives 16382.9.
    EXPECT_EQ(chunk, frames_of({1, -1, 1, 16382}));
}

} // namespace
