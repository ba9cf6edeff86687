#pragma once

#include "bgm/audio.hpp"
#include "tags/track_metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bgm {

// The plain 44-byte header.
void write_wav_header(std::span<std::byte, wav_header_bytes> header, std::int32_t data_length);

// Everything before the audio: the plain header when the metadata asks for
// nothing, else with a smpl chunk and a LIST INFO chunk between "fmt " and
// "data", as the metadata asks.
std::vector<std::byte> wav_prelude(std::int32_t data_length, const track_metadata& metadata);

} // namespace bgm
