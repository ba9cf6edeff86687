#include "render/fade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace bgm;

constexpr std::int32_t ten_seconds = 441000; // frames

struct gain_case {
    std::int32_t pattern;
    double middle; // at x = N / 2, w = 0.5
    double last;   // at x = N - 1, w = 1 - 1/N
    double end;    // what the curve approaches and never meets
};

// Worked by hand: 0.001^0.5 = 0.0316227766; 0.001^(1 - 1/N) = 0.001 e^(6.9077553/N);
// the cosine's constant falls short of pi by 8.98e-11, so at w = 0.5 its gain is
// 0.5 + 2.2448e-11, and at the last frame (pi - angle)^2 / 4 = 1.2687e-11.
const gain_case gain_cases[] = {
    {exponential, 0.0316227766016838, 0.00100001566396685, 0.001},
    {linear, 0.5, 2.26757369614639e-06, 0.0},
    {blend, 0.265811388300842, 0.0005011416188314975, 0.0005},
    {cosine, 0.5000000000224483, 1.2687406680811e-11, 0.0},
};

TEST(fade_gain, each_curve_from_one_toward_its_end) {
    for (const auto& c : gain_cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(fade_gain(c.pattern, 0, ten_seconds), 1.0);
        EXPECT_NEAR(fade_gain(c.pattern, ten_seconds / 2, ten_seconds), c.middle, 1e-15);
        const double last = fade_gain(c.pattern, ten_seconds - 1, ten_seconds);
        EXPECT_NEAR(last, c.last, 1e-17);
        EXPECT_GT(last, c.end);
    }
}

TEST(fade_gain, never_rises_along_the_fade) {
    for (const auto& c : gain_cases) {
        double previous = 1.0;
        for (std::int32_t x = 0; x < ten_seconds; x += 997) {
            const double gain = fade_gain(c.pattern, x, ten_seconds);
            ASSERT_LE(gain, previous) << c.pattern << " at " << x;
            previous = gain;
        }
    }
}

std::array<std::byte, 8> frames_of(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    std::array<std::byte, 8> bytes{};
    const std::int16_t samples[] = {a, b, c, d};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::byte>(bits & 0xff);
        bytes[2 * i + 1] = static_cast<std::byte>(bits >> 8);
    }
    return bytes;
}

TEST(scale_chunk, truncates_toward_zero_and_keeps_full_scale_at_gain_one) {
    // A linear fade 2 frames long: frame 0 has gain 1, frame 1 gain 0.5.
    auto chunk = frames_of(-32768, 32767, 3, -3);
    scale_chunk(chunk, linear, 0, 2);
    EXPECT_EQ(chunk, frames_of(-32768, 32767, 1, -1));

    // Starting at frame 1 of 4: gains 0.75 and 0.5; 7 * 0.75 = 5.25, -7 * 0.5 = -3.5.
    chunk = frames_of(7, -7, -7, 7);
    scale_chunk(chunk, linear, 1, 4);
    EXPECT_EQ(chunk, frames_of(5, -5, -3, 3));
}

} // namespace
