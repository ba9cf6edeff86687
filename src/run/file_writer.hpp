#pragma once

#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "encode/containers.hpp"
#include "executor/executor.hpp"
#include "host/host.hpp"
#include "output/destination.hpp"
#include "plan/file_plan.hpp"
#include "tags/track_metadata.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <string>

namespace bgm {

class measurement_beside;

// What every track of a run shares.
struct run_plan {
    const host::data_file& data;
    std::string data_name;
    // Where the files go, as the host resolved it once for the run.
    std::string output_folder;
    const track_plan& plan;
    // The one file goes to standard output.
    bool to_stdout = false;
    // The containers and their levels, resolved once for the run: each track
    // is written in every one of them.
    std::vector<chosen_format> formats;
    // The workers to cut each track's frames on, or none.
    executor* pool;
    // The front cover of every file, or none.
    const cover_picture* cover = nullptr;
    // The loudness of each file measured first (--replaygain), by its index:
    // none where it is silent or was not measured. Or, where it is measured
    // beside the writing, the measurement.
    std::vector<std::optional<loudness_tags>> loudness;
    // Why a file measured first cannot carry its loudness, by its index.
    std::vector<std::string> unmeasured;
    measurement_beside* loudness_later = nullptr;
    // The run's threads, which the lossy sinks decode their frames on for
    // their peaks, beside their encoding.
    executor* threads = nullptr;
};

// A file's sink that ended with its header held, until every file's loudness
// and peak is in, with the record its header is written from.
struct held_sink {
    track_metadata metadata;
    std::unique_ptr<track_sink> sink;
};

// A track written to its temporary, whole and sealed, waiting for its name; or
// the line that says why it was not.
struct rendered_track {
    std::string name;
    // Neither placed nor dropped, it removes what it holds when destroyed.
    std::unique_ptr<output> out;
    // Where its header is still held: complete_held writes it, and the rest.
    std::unique_ptr<held_sink> held;
    std::string failure;
    // The host's reason behind the failure, where there is one.
    host::error reason;
};

// Writes the track's file in each format into a temporary beside its name,
// leaving only the rename; a file that failed leaves nothing. `files` holds
// one entry for each format of the run: only those still empty (no
// temporary, no failure) are written, so that a second call writes again
// the ones emptied after the first.
void render_to_temporaries(const run_plan& run, const planned_file& file,
                           std::vector<rendered_track>& files);
// The same for the one format `format`, from a rendering of its own: `files`
// is already one for each format, and only its entry `format` is touched.
void render_format_to_temporary(const run_plan& run, const planned_file& file,
                                std::vector<rendered_track>& files, std::size_t format);
// Writes what a track's sink held, once every file's loudness and peak is in
// (on the thread that places the files, so that no worker waits for the
// album), and seals its temporary; or fails it.
bool any_held(const std::vector<rendered_track>& files);
void complete_held(const run_plan& run, const planned_file& file,
                   std::vector<rendered_track>& files);
// Gives a sealed temporary its name: empty, or the line that says why not.
std::string place_track(rendered_track& track);
// Removes a sealed temporary that will not be placed: empty, or the line that
// names it where it could not be removed.
std::string drop_track(rendered_track& track);
// Whether the track's temporary could not be removed.
bool left_something(const rendered_track& track);

} // namespace bgm
