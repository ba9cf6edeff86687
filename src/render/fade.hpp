#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bgm {

// The fade curves, as the command line numbers them.
inline constexpr std::int32_t exponential = 0;
inline constexpr std::int32_t linear = 1;
inline constexpr std::int32_t blend = 2;
inline constexpr std::int32_t cosine = 3;
// Their names, by number: what a page or a script shows for pN.
inline constexpr std::array<std::string_view, 4> curve_names = {"exponential", "linear", "blend",
                                                                "cosine"};

// The gain, 1 down toward the curve's end, of frame x (0 to fade_frames - 1) of a
// fade fade_frames long.
double fade_gain(std::int32_t pattern, std::int32_t x, std::int32_t fade_frames);

// Scales every sample of the whole frames in chunk, whose first frame is frame
// first_frame of the fade.
void scale_chunk(std::span<std::byte> chunk, std::int32_t pattern, std::int32_t first_frame,
                 std::int32_t fade_frames);

} // namespace bgm
