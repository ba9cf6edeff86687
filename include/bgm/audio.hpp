// The one PCM format the data file holds and every WAV file is written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bgm {

inline constexpr std::int32_t sample_rate = 44100;
inline constexpr std::int32_t channel_count = 2;
inline constexpr std::int32_t bits_per_sample = 16;
inline constexpr std::int32_t bytes_per_frame = channel_count * bits_per_sample / 8;
// Also the size of every copy chunk and of the one chunk buffer.
inline constexpr std::int32_t bytes_per_second = sample_rate * bytes_per_frame;

inline constexpr int track_count = 7;
inline constexpr std::size_t name_slot_bytes = 60;
inline constexpr std::size_t wav_header_bytes = 44;

// The data file is looked for in the current folder only.
inline constexpr const char* data_file_name = "rkbgm.dat";

} // namespace bgm
