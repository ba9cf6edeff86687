#include "render/certified_scale.hpp"

#include "bgm/audio.hpp"
#include "bgm/pcm16.hpp"
#include "render/fade.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace bgm {

// A sample only changes through trunc(sample * gain), an integer, so a cheap
// estimate of the gain gives the same sample wherever the estimated product is
// farther from every point where truncation changes than the estimate can be
// wrong by. Only samples that come closer take fade_gain itself.
//
// The estimates, for frame x = b + j of a block that starts at b:
//   exponential  0.001^(x/N) = 0.001^(b/N) * 0.001^(j/N)
//   cosine       cos(xc/N)   = cos(bc/N) cos(jc/N) - sin(bc/N) sin(jc/N)
//   blend        the exponential estimate, and 1 - x/N as (N - b - j) * (1/N)
// with the step factors of j < block_frames worked out once per fade and the
// base once per block, all by the maths library.
//
// How far the estimate can be from the gain that fade_gain returns, each part
// relative to a gain of at most 1, so also absolute:
//   - fade_gain itself rounds w = x/N (2^-53 relative; for 0.001^w, whose slope
//     is ln(0.001) g, that is at most 6.91 * 2^-53 = 7.7e-16), and pow or cos
//     errs by a few units in the last place (glibc under 1, others a few:
//     allow 4 * 2^-52 = 8.9e-16), then rounds (1 + cos)/2 or the blend's mean
//     (1.1e-16 each): at most 2e-15;
//   - the base and the step factor each carry the same kinds of error, and
//     the cosine's angle rounds twice (x * c, then / N: 2 * pi * 1.1e-16 =
//     7e-16): at most 2 * 2e-15 + 2 * 7e-16 for either factor of the rotation,
//     so under 1e-14 for the estimate with its own roundings.
// Together well under 2e-14. gain_error allows 1e-12, fifty times that.
//
// A sample is at most 32768 in size, so the estimated product and fade_gain's
// differ by at most 32768 * gain_error, plus each one's rounding and that of
// adding or taking away product_error: half a unit in the last place of 32768
// (2^-38) each. The products product_error below and above the estimate then
// lie on either side of fade_gain's: where they truncate alike, so does it.

namespace {

constexpr std::int32_t block_frames = 1024;
constexpr std::size_t block_samples = 2 * block_frames;
constexpr double gain_error = 1e-12;
constexpr double product_error = 32768 * gain_error + 3 * 0x1p-38;
// As fade_gain defines the cosine's angle.
constexpr double pi_as_defined = 3.1415926535;

// Everything below runs over samples, left and right alike, so that each loop
// is one plain pass the compiler can do several samples at a time: a frame's
// numbers stand twice, once for each of its samples.
struct fade_steps {
    std::int32_t pattern = -1;
    std::int32_t frames = 0;
    // exponential, blend: 0.001^(j/N); cosine: cos(jc/N) and sin(jc/N).
    std::array<double, block_samples> first{};
    std::array<double, block_samples> second{};
    // j itself.
    std::array<double, block_samples> step{};
};

// Per thread, so that tracks faded side by side do not share it.
const fade_steps& steps_for(std::int32_t pattern, std::int32_t fade_frames) {
    thread_local fade_steps steps;
    const std::int32_t kind = pattern == cosine ? cosine : exponential;
    if (steps.pattern == kind && steps.frames == fade_frames)
        return steps;
    steps.pattern = kind;
    steps.frames = fade_frames;
    for (std::size_t k = 0; k < block_samples; ++k) {
        const auto j = static_cast<std::int32_t>(k / 2);
        steps.step[k] = j;
        if (kind == cosine) {
            const double angle = j * pi_as_defined / fade_frames;
            steps.first[k] = std::cos(angle);
            steps.second[k] = std::sin(angle);
        } else {
            steps.first[k] = std::pow(0.001, static_cast<double>(j) / fade_frames);
        }
    }
    return steps;
}

// The gain estimates, each for sample k of a block that starts at frame block,
// given the step factors of that block's first sample.
struct exponential_estimate {
    double base;
    const double* first;
    double operator()(std::size_t k) const { return base * first[k]; }
};

struct blend_estimate {
    exponential_estimate exponential;
    // 1 - w = (N - x) / N, for frame block + j.
    double frames_left;
    double per_frame;
    const double* step;
    double operator()(std::size_t k) const {
        return (exponential(k) + (frames_left - step[k]) * per_frame) / 2.0;
    }
};

struct cosine_estimate {
    double c, s;
    const double* first;
    const double* second;
    double operator()(std::size_t k) const { return (c * first[k] - s * second[k] + 1.0) / 2.0; }
};

// Truncation toward zero changes its result only at the integers other than 0.
// Where the products a little below and a little above the estimate truncate
// alike, no such integer lies between, and the product fade_gain gives, which
// lies between them too, truncates to the same.
std::int32_t below(double product) {
    return static_cast<std::int32_t>(product - product_error);
}

std::int32_t above(double product) {
    return static_cast<std::int32_t>(product + product_error);
}

// One branch-free pass, so that the compiler can do several samples at a time:
// the n samples scaled by their estimated gains, and whether any came close.
template <typename estimate>
[[gnu::always_inline]] inline bool scale_estimated_here(const std::int16_t* in, std::int16_t* out,
                                                        std::size_t n, const estimate& gain) {
    std::int32_t any_close = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double product = in[k] * gain(k);
        const std::int32_t scaled = above(product);
        any_close |= scaled ^ below(product);
        // Every gain is at most 1, so the product fits in a sample.
        out[k] = static_cast<std::int16_t>(scaled);
    }
    return any_close != 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same pass four samples at a time where the processor has AVX2. Each
// sample takes the same operations either way, so the result does not depend
// on which runs.
template <typename estimate>
[[gnu::target("avx2")]] bool scale_estimated_avx2(const std::int16_t* in, std::int16_t* out,
                                                  std::size_t n, const estimate& gain) {
    return scale_estimated_here(in, out, n, gain);
}

template <typename estimate>
bool scale_estimated(const std::int16_t* in, std::int16_t* out, std::size_t n,
                     const estimate& gain) {
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    return has_avx2 ? scale_estimated_avx2(in, out, n, gain)
                    : scale_estimated_here(in, out, n, gain);
}
#else
template <typename estimate>
bool scale_estimated(const std::int16_t* in, std::int16_t* out, std::size_t n,
                     const estimate& gain) {
    return scale_estimated_here(in, out, n, gain);
}
#endif

// The block's samples in, scaled samples out; the rare close call is settled by
// the defining formula. Returns how many were. A block with a close call is
// done again whole in one plain pass, every sample's output from the product
// that pass tests, so that nothing rests on the vector pass and this one
// forming their products alike.
template <typename estimate>
std::size_t scale_block(const std::int16_t* in, std::int16_t* out, std::size_t n,
                        const estimate& gain, std::int32_t pattern, std::int32_t x,
                        std::int32_t fade_frames) {
    if (!scale_estimated(in, out, n, gain))
        return 0;
    std::size_t exact = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double product = in[k] * gain(k);
        const std::int32_t scaled = above(product);
        if (scaled == below(product)) {
            out[k] = static_cast<std::int16_t>(scaled);
            continue;
        }
        const double defined =
            fade_gain(pattern, x + static_cast<std::int32_t>(k / 2), fade_frames);
        out[k] = static_cast<std::int16_t>(static_cast<std::int32_t>(in[k] * defined));
        ++exact;
    }
    return exact;
}

std::size_t scale_block_of(std::int32_t pattern, const fade_steps& steps, const std::int16_t* in,
                           std::int16_t* out, std::size_t n, std::int32_t x,
                           std::int32_t fade_frames) {
    const std::int32_t block = x / block_frames * block_frames;
    const std::size_t at = 2 * static_cast<std::size_t>(x - block);
    const double* first = steps.first.data() + at;
    if (pattern == cosine) {
        const double angle = block * pi_as_defined / fade_frames;
        const cosine_estimate gain{std::cos(angle), std::sin(angle), first,
                                   steps.second.data() + at};
        return scale_block(in, out, n, gain, pattern, x, fade_frames);
    }
    const exponential_estimate exponential{
        std::pow(0.001, static_cast<double>(block) / fade_frames), first};
    if (pattern == blend) {
        const blend_estimate gain{exponential, static_cast<double>(fade_frames - block),
                                  1.0 / fade_frames, steps.step.data() + at};
        return scale_block(in, out, n, gain, pattern, x, fade_frames);
    }
    return scale_block(in, out, n, exponential, pattern, x, fade_frames);
}

} // namespace

std::size_t scale_chunk_certified(std::span<std::byte> chunk, std::int32_t pattern,
                                  std::int32_t first_frame, std::int32_t fade_frames) {
    const fade_steps& steps = steps_for(pattern, fade_frames);
    std::array<std::int16_t, block_samples> in;
    std::array<std::int16_t, block_samples> out;
    std::size_t exact = 0;
    std::byte* bytes = chunk.data();
    std::int32_t x = first_frame;
    for (auto frames_left = static_cast<std::int32_t>(chunk.size() / bytes_per_frame);
         frames_left > 0;) {
        const std::int32_t count = std::min(frames_left, block_frames - x % block_frames);
        const std::size_t n = 2 * static_cast<std::size_t>(count);
        load_samples(bytes, std::span(in.data(), n));
        exact += scale_block_of(pattern, steps, in.data(), out.data(), n, x, fade_frames);
        store_samples(std::span<const std::int16_t>(out.data(), n), bytes);
        bytes += 2 * n;
        x += count;
        frames_left -= count;
    }
    return exact;
}

} // namespace bgm
