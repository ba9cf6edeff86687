// The run that writes the files: its schedule, the loudness measured first
// or beside, the tracks side by side, then the playlists.
#pragma once

#include "cli/run_options.hpp"
#include "cli/run_settings.hpp"
#include "encode/containers.hpp"
#include "host/host.hpp"
#include "plan/file_plan.hpp"
#include "tags/cover_picture.hpp"

#include <string>
#include <vector>

namespace bgm {

// What the command line asks for, read, checked and planned: every file of
// the run, and what the run needs besides.
struct checked_run {
    run_settings settings;
    run_options options;
    // The containers and their levels, in the order chosen.
    std::vector<chosen_format> formats;
    track_plan plan;
    // The front cover (--picture), read whole; empty without it.
    cover_picture cover;
    std::vector<planned_file> files;
};

// Writes the files into the folder, as the host resolved it, or to standard
// output; returns the exit status. After an interruption it returns once
// every temporary is gone, and the caller ends the run by it.
int write_files(const checked_run& checked, const host::data_file& data,
                const std::string& data_name, const std::string& output_folder);

} // namespace bgm
