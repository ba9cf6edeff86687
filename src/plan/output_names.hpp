#pragma once

#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"

#include <string>

namespace bgm {

// The name, without a folder, of the file a run writes for the track.
// A part's name says which: "NN title (intro).EXT", "NN title (loop).EXT".
std::string file_name_for(const track_entry& entry, const container& format,
                          track_part part = track_part::whole);

// The name as a run announces it: a stream's is marked, as no file of that
// name is made.
std::string announced_name(const track_entry& entry, const container& format, bool to_stdout,
                           track_part part = track_part::whole);

} // namespace bgm
