#pragma once

#include "bgm/run_options.hpp"
#include "bgm/run_settings.hpp"
#include "bgm/track_entry.hpp"
#include "host/host.hpp"

#include <string>

namespace bgm {

// What every track of a run shares.
struct run_plan {
    const host::data_file& data;
    std::string data_name;
    const run_settings& settings;
    const run_options& options;
};

// Writes the track's file: afterwards the name holds either the whole new file
// or what it held before. Empty when the file was written, else the line that
// says why it was not.
std::string write_track(const run_plan& run, const track_entry& entry);

} // namespace bgm
