#pragma once

#include "encode/containers.hpp"
#include "plan/file_plan.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace bgm {

// A length of audio as m:ss.mmm, truncated to the millisecond.
std::string clock_time(std::int64_t audio_bytes);

// A header line, then one line per file of the plan's rows, in each format in
// turn: its track's number, the intro's and the loop section's lengths, the
// length of the file's audio and the file's name.
// With `loop_points`, also the loop each file marks.
void print_track_list(std::span<const planned_file> files, std::span<const chosen_format> formats,
                      bool loop_points);

// The same as one JSON document: its version, then for each format in turn
// its name and rate and, for each track, its number, title and file, and its
// lengths and loop in the frames of the format's decoded stream and in
// seconds.
void print_track_json(std::span<const planned_file> files, std::span<const chosen_format> formats);

} // namespace bgm
