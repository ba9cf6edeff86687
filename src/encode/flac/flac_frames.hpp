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

} // namespace bgm
