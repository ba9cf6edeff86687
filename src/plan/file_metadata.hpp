#pragma once

#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "cli/run_options.hpp"
#include "encode/track_metadata.hpp"

namespace bgm {

// What the options ask the track's file to carry; a part's title says which
// part it holds, as players show it.
track_metadata metadata_for(const track_entry& entry, const run_options& options,
                            track_part part = track_part::whole);

} // namespace bgm
