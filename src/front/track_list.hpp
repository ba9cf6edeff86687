#pragma once

#include "bgm/run_options.hpp"
#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"

#include <cstdint>
#include <string>

namespace bgm {

// A length of audio as m:ss.mmm, truncated to the millisecond.
std::string clock_time(std::int64_t audio_bytes);

// A header line, then one line per track of the plan's rows: its number, the
// intro's and the loop section's lengths, the length of the file's audio and
// the file's name.
void print_track_list(const track_plan& plan, const run_options& options, const container& format);

// The same as one JSON document: the format and its rate, then for each track
// its number, title and file, and its lengths and loop in the frames of the
// format's decoded stream and in seconds.
void print_track_json(const track_plan& plan, const run_options& options, const container& format);

} // namespace bgm
