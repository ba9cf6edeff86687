/*
 * Declares the header's writer; the span's fixed extent makes callers supply exactly
 * wav_header_bytes.
 */
#pragma once

#include "bgm/audio.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace bgm {

void write_wav_header(std::span<std::byte, wav_header_bytes> header, std::int32_t data_length);

} // namespace bgm
