#pragma once

#include "bgm/run_options.hpp"
#include "bgm/track_entry.hpp"

#include <string>

namespace bgm {

// The name, without a folder, of the file a run writes for the track.
std::string file_name_for(const track_entry& entry, const run_options& options);

// The name as a run announces it: a stream's is marked, as no file of that
// name is made.
std::string announced_name(const track_entry& entry, const run_options& options);

} // namespace bgm
