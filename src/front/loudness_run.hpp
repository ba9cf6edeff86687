#pragma once

#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"
#include "encode/track_metadata.hpp"
#include "host/host.hpp"

#include <string>
#include <utility>
#include <vector>

namespace bgm {

// What measuring the run's files found: each file's loudness and the album's,
// for the files that have one (not silent, and measured).
struct measured_files {
    std::vector<std::pair<track_file, loudness_tags>> tags;
    // A line for each file that could not be measured.
    std::string failures;
};

// Measures each file as it will be written, up to `threads` side by side, and
// the files together as the album where `album`. A file that the data file is
// too short for is left to fail as it is written.
measured_files measure_files(const host::data_file& data, const std::string& data_name,
                             const container& format, const track_plan& plan,
                             const std::vector<track_file>& files, unsigned threads, bool album);

} // namespace bgm
