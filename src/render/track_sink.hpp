// Where a track's audio goes: the one place where the containers differ.
#pragma once

#include "host/host.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace bgm {

using render_result = host::copy_result;

// The track writer gives a sink the audio's length, then the audio in order,
// then says it has ended. Plain chunks come as their place in the data file, so
// that a container that keeps the samples as they are can copy them unseen.
class track_sink {
  public:
    virtual ~track_sink() = default;
    virtual render_result begin(std::int32_t data_length) = 0;
    // The buffer's length of bytes from offset in the data file; the buffer is
    // the sink's to use.
    virtual render_result copy(const host::data_file& data, std::int32_t offset,
                               std::span<std::byte> buffer) = 0;
    virtual render_result write(std::span<const std::byte> audio) = 0;
    virtual render_result end() = 0;
};

} // namespace bgm
