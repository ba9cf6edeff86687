// The one dispatcher of a run's files: each task of the schedule (a file in
// every format, or in one) is one task of the executor, and the main thread
// walks the files in the run's order, announcing, placing or dropping each.
#pragma once

#include "executor/executor.hpp"
#include "plan/file_plan.hpp"
#include "run/file_writer.hpp"
#include "run/schedule.hpp"

#include <span>
#include <vector>

namespace bgm {

// Writes the planned files with as many tasks at a time as the schedule has
// workers, and prints what writing them one after another would print, in
// the same order: a file's "Create" lines once the files before it are done
// and it has begun, and its failure lines when it is done. After an
// interruption it prints no further file and returns once every task has
// ended. A file that ran short of something the files beside it were using
// is written again alone, and the rest follow one at a time. False when a
// file was not written. `placed`, where given, is set to whether each file
// was given its name, by format and then by file.
bool dispatch_files(const run_plan& run, std::span<const planned_file> files,
                    const schedule& timing, executor& threads,
                    std::vector<std::vector<bool>>* placed = nullptr);

} // namespace bgm
