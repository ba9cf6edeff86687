// FLAC frames as bytes: what it takes to move a frame encoded on its own to
// its place in a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bgm {

// Appends `frame`, a whole frame of a stream of fixed block size, to `out`
// as frame number `number` of its stream: the number in its header, coded
// like UTF-8, may change length, and both its checksums are made again, the
// frame's from the one it had, which is trusted.
// False where the bytes are no such frame.
bool append_renumbered_frame(std::span<const std::byte> frame, std::uint64_t number,
                             std::vector<std::byte>& out);

// The checksums of a frame: CRC-8 (x^8 + x^2 + x + 1) of its header, and
// CRC-16 (x^16 + x^15 + x^2 + 1) of all of it but those two bytes.
std::uint8_t frame_crc8(std::span<const std::byte> bytes);
std::uint16_t frame_crc16(std::span<const std::byte> bytes);

} // namespace bgm
