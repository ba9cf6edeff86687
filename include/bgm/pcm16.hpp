// 16-bit little-endian PCM, as the data file and every WAV file hold it, to
// samples and back: the one place that reads or writes a sample's bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace bgm {

inline std::int16_t sample_at(const std::byte* at) {
    return static_cast<std::int16_t>(std::to_integer<unsigned>(at[0]) |
                                     std::to_integer<unsigned>(at[1]) << 8);
}

inline void store_sample(std::byte* at, std::int32_t sample) {
    const auto bits = static_cast<std::uint16_t>(sample);
    at[0] = static_cast<std::byte>(bits & 0xff);
    at[1] = static_cast<std::byte>(bits >> 8);
}

// As many samples as `samples` holds, from twice as many bytes.
inline void load_samples(const std::byte* bytes, std::span<std::int16_t> samples) {
    // memcpy takes no null pointer, not even for no bytes.
    if (samples.empty())
        return;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples.data(), bytes, samples.size_bytes());
    } else {
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = sample_at(bytes + 2 * k);
    }
}

inline void store_samples(std::span<const std::int16_t> samples, std::byte* bytes) {
    if (samples.empty())
        return;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, samples.data(), samples.size_bytes());
    } else {
        for (std::size_t k = 0; k < samples.size(); ++k)
            store_sample(bytes + 2 * k, samples[k]);
    }
}

} // namespace bgm
