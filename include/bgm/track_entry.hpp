#pragma once

#include "bgm/audio.hpp"

#include <cstdint>

namespace bgm {

// One track of the data file. The intro is [start_offset, loop_offset), the loop
// section [loop_offset, end_offset); every offset is a whole number of frames.
struct track_entry {
    std::int32_t start_offset;
    std::int32_t loop_offset;
    std::int32_t end_offset;
    // Code page 932 bytes, NUL-filled to the end of the slot.
    char file_name[name_slot_bytes];
};

} // namespace bgm
