#pragma once

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bgm {

extern const std::array<track_entry, track_count> track_catalogue;

// The catalogue a run reads: the game's own, or in the tests one of shorter
// tracks.
using catalogue_view = std::span<const track_entry, track_count>;

// The stored name without its NUL fill, still in code page 932.
std::string_view stored_name(const track_entry& entry);

// The name of the file a run writes, in UTF-8, with extension in place of ".wav".
std::string output_name(const track_entry& entry, std::string_view extension = ".wav");

// The name without its two-digit number, the blank and ".wav", in UTF-8.
std::string track_title(const track_entry& entry);

// The two-digit number the name begins with.
int track_number(const track_entry& entry);

// Where the loop section first begins in the file's audio, and its length, in frames.
std::int32_t loop_start_frame(const track_entry& entry);
std::int32_t loop_frame_count(const track_entry& entry);

} // namespace bgm
