#include "render/fade.hpp"

#include "bgm/audio.hpp"
#include "bgm/pcm16.hpp"
#include "render/certified_scale.hpp"

#include <cmath>

namespace bgm {

namespace {

// Every gain is at most 1, so the product never outgrows 16 bits; the conversion
// truncates toward zero.
std::int32_t scaled(std::int16_t sample, double gain) {
    return static_cast<std::int32_t>(sample * gain);
}

} // namespace

double fade_gain(std::int32_t pattern, std::int32_t x, std::int32_t fade_frames) {
    const double w = static_cast<double>(x) / fade_frames;
    switch (pattern) {
    case exponential:
        return std::pow(0.001, w); // down toward -60 dB
    case linear:
        return 1.0 - w;
    case blend:
        return (std::pow(0.001, w) + (1.0 - w)) / 2.0;
    case cosine:
        // This constant and this order of operations, not full-precision pi, are
        // what the curve is defined by.
        return (std::cos(x * 3.1415926535 / fade_frames) + 1.0) / 2.0;
    default:
        return 1.0;
    }
}

void scale_chunk(std::span<std::byte> chunk, std::int32_t pattern, std::int32_t first_frame,
                 std::int32_t fade_frames) {
    // A linear gain costs a division; the other curves are worth estimating.
    if (pattern == exponential || pattern == blend || pattern == cosine) {
        scale_chunk_certified(chunk, pattern, first_frame, fade_frames);
        return;
    }
    const std::size_t frames = chunk.size() / bytes_per_frame;
    std::byte* frame = chunk.data();
    for (std::size_t j = 0; j < frames; ++j, frame += bytes_per_frame) {
        const double gain =
            fade_gain(pattern, first_frame + static_cast<std::int32_t>(j), fade_frames);
        store_sample(frame, scaled(sample_at(frame), gain));
        store_sample(frame + 2, scaled(sample_at(frame + 2), gain));
    }
}

} // namespace bgm
