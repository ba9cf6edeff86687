#pragma once

#include <vector>

#include "encode/schedule.hpp"
#include "run/track_job.hpp"

#include <cstdint>
#include <span>

namespace bgm {

// Writes the planned files with as many tasks at a time as the schedule has
// workers, and prints what writing them one after another would print, in
// the same order: a track's "Create" line once the tracks before it are done
// and it has begun, and its failure line when it is done. After an
// interruption it prints no further track and returns once every worker has
// cleaned up. False when a track was not written.
// Each track is written in every format of the run: as one task, from one
// rendering, or where the schedule has the formats go apart, each format as
// a task of its own; its files' lines come in the run's order of formats.
// `placed`, where given, is set to whether each file was given its name, by
// format and then by file.
bool write_side_by_side(const run_plan& run, std::span<const planned_file> files,
                        const schedule& plan, executor& threads,
                        std::vector<std::vector<bool>>* placed = nullptr);

} // namespace bgm
