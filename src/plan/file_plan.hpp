// Each file of a run, planned once from the catalogue, the settings and the
// options: what the listings, the playlist, the measurement, --play and the
// writing all read of it, so that none of them works it out again.
#pragma once

#include "bgm/catalogue_view.hpp"
#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "cli/run_options.hpp"
#include "encode/containers.hpp"
#include "host/files.hpp"
#include "tags/track_metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bgm {

struct planned_file {
    // Its place among the run's files, which are in the order they are
    // announced: each track's in catalogue order, its intro before its loop.
    std::size_t index = 0;
    // The catalogue row whose music it holds, and which part of it.
    const track_entry* entry = nullptr;
    std::int32_t row = 0;
    track_part part = track_part::whole;
    // The audio's bytes after the header.
    std::int32_t data_bytes = 0;
    // The track's title, in UTF-8, as the catalogue names it.
    std::string title;
    // Its name without the extension, "NN title" or "NN title (intro)".
    std::string stem;
    // Its name in each format of the run, in the run's order.
    std::vector<std::string> names;
    // What the options ask it to carry; the run adds the cover and the
    // loudness, and each format its own name.
    track_metadata metadata;
};

// The files of the plan's rows, in each of the formats.
std::vector<planned_file> plan_files(catalogue_view catalogue, const track_plan& plan,
                                     const run_options& options,
                                     std::span<const chosen_format> formats);

// Where the files are named from a template (--name), why they cannot be:
// the template itself, a name that no file can have here, or two files of
// the run named alike. Empty where they can; else the line to print.
std::string names_refused(std::span<const planned_file> files, const run_options& options);

// Why the data file cannot give the file's music: "NAME has N bytes, needs
// M", or empty where it holds all of it. The one check of the data file's
// length, for the writing, the measurement and --play alike.
std::string too_short_for(const planned_file& file, const host::data_file& data,
                          const std::string& data_name);

// The name as a run announces it: a stream's is marked, as no file of that
// name is made.
std::string announced(const std::string& name, bool to_stdout);

} // namespace bgm
