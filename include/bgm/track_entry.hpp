#pragma once

#include "bgm/audio.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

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

// The stored name without its NUL fill, still in code page 932.
inline std::string_view stored_name(const track_entry& entry) {
    return {entry.file_name, strnlen(entry.file_name, name_slot_bytes)};
}

// The two-digit number the name begins with.
inline int track_number(const track_entry& entry) {
    return (entry.file_name[0] - '0') * 10 + (entry.file_name[1] - '0');
}

// Where the loop section first begins in the file's audio, and its length, in frames.
inline std::int32_t loop_start_frame(const track_entry& entry) {
    return (entry.loop_offset - entry.start_offset) / bytes_per_frame;
}
inline std::int32_t loop_frame_count(const track_entry& entry) {
    return (entry.end_offset - entry.loop_offset) / bytes_per_frame;
}

} // namespace bgm
