#pragma once

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"

#include <array>
#include <string_view>

namespace bgm {

extern const std::array<track_entry, track_count> track_catalogue;

// The stored name without its NUL fill, still in code page 932.
std::string_view stored_name(const track_entry& entry);

} // namespace bgm
