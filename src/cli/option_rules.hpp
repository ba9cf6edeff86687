// Which long options go together: each option's row says in which kind of
// run it has a meaning, and what it needs of the formats chosen; a pair
// that does not go together is refused before anything is read or written.
#pragma once

#include "cli/run_options.hpp"
#include "cli/run_settings.hpp"
#include "encode/containers.hpp"

#include <span>
#include <string>
#include <string_view>

namespace bgm {

// What a run does: writes files, writes one to standard output (--stdout),
// lists them (--list) or plays the tracks (--play).
enum run_kind : unsigned {
    writes_files = 1U << 0,
    writes_stream = 1U << 1,
    lists = 1U << 2,
    plays = 1U << 3,
};

// What an option needs of every format chosen, to have a meaning there.
enum class format_need { nothing, cover, gain, tags };

struct option_rule {
    // As on the command line, "--name"; "--FORMAT" stands for the containers'
    // options, which share one row.
    std::string_view option;
    // The kinds of run in which it does something, and those in which it
    // does nothing but does no harm either (how many jobs, where the data
    // comes from), where it is taken in silence.
    unsigned has_meaning;
    unsigned harmless;
    format_need needs;
    // Whether the command line gave it.
    bool (*given)(const run_options& options);
};

// The kind of run the options ask for.
run_kind kind_of(const run_options& options);

// Empty where the options go together, with the settings and with the
// formats; otherwise the one line that names what does not, which the run
// prints, exiting 2.
std::string option_conflict(const run_settings& settings, const run_options& options,
                            std::span<const chosen_format> formats);

} // namespace bgm
