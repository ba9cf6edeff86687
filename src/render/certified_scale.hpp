#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bgm {

// Scales the chunk's samples to exactly what trunc(sample * fade_gain(...))
// gives, for the exponential, blend and cosine curves, without working out
// fade_gain for every frame. Returns how many samples came close enough to a
// change that they took fade_gain itself.
std::size_t scale_chunk_certified(std::span<std::byte> chunk, std::int32_t pattern,
                                  std::int32_t first_frame, std::int32_t fade_frames);

} // namespace bgm
