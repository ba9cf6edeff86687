// How a run's tracks are spread over threads: one place decides it, from the
// container, the options, the usable cores and the memory a limit leaves.
#pragma once

#include "bgm/run_options.hpp"
#include "encode/containers.hpp"

namespace bgm {

struct schedule {
    // Tracks on workers of their own, rather than one after another here.
    bool side_by_side = false;
    // At most this many at once, and whether more than one go at a time.
    unsigned tracks_at_once = 1;
    // The workers a track's pieces may be spread over; with one, or as many
    // as tracks at once, no track is cut.
    unsigned piece_workers = 1;
};

schedule plan_schedule(const container& row, const run_options& options, unsigned tracks);

// How many tracks to encode at a time when the user does not say.
int default_jobs();

} // namespace bgm
