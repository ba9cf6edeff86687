#include "run/write_run.hpp"

#include "bgm/exit_status.hpp"
#include "report/playlist.hpp"
#include "run/dispatch.hpp"
#include "run/file_writer.hpp"
#include "run/loudness_run.hpp"
#include "run/schedule.hpp"
#include "text/say.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace bgm {

namespace {

// "3.1 GB", "267.0 MB": as a file manager shows sizes.
std::string size_text(std::uint64_t bytes) {
    char text[32];
    const double megabytes = static_cast<double>(bytes) / 1e6;
    if (megabytes >= 1000)
        std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f MB", megabytes);
    return text;
}

// A run that was killed could not remove its temporaries: the next run that
// writes those names does, so that they do not fill the disk unseen.
void remove_leftovers(const checked_run& checked, const host::data_file& data,
                      const std::string& output_folder) {
    if (checked.options.to_stdout)
        return;
    std::vector<std::string> names;
    for (const planned_file& file : checked.files)
        names.insert(names.end(), file.names.begin(), file.names.end());
    for (std::size_t k = 0; k < checked.formats.size() && checked.options.playlist; ++k)
        names.push_back(playlist_name(*checked.formats[k].row, checked.formats.size() > 1));
    const host::cleared_temporaries cleared =
        host::remove_dead_temporaries(output_folder, names, data);
    if (cleared.count > 0)
        say("Removed %s temporar%s that stopped runs left (%s)\n",
            std::to_string(cleared.count).c_str(), cleared.count == 1 ? "y" : "ies",
            size_text(cleared.bytes).c_str());
}

// What the schedule is planned from: the run's files, its formats and what
// this computer gives it.
schedule_request request_of(const checked_run& checked, bool measures) {
    schedule_request request;
    request.jobs = static_cast<unsigned>(checked.options.jobs);
    request.tracks = static_cast<unsigned>(checked.files.size());
    for (const planned_file& file : checked.files)
        request.lengths.push_back(file.data_bytes);
    request.cores = host::usable_cpus();
    request.headroom = host::memory_headroom();
    request.thread_bytes = host::thread_stack_bytes();
    request.to_stdout = checked.options.to_stdout;
    request.measures = measures;
    request.waits_for_loudness =
        std::any_of(checked.formats.begin(), checked.formats.end(),
                    [](const chosen_format& format) { return format.row->waits_for_loudness(); });
    return request;
}

// A playlist of each format's files that were placed; false where one failed.
bool write_playlists(const checked_run& checked, const host::data_file& data,
                     const std::string& output_folder,
                     const std::vector<std::vector<bool>>& placed) {
    bool all_written = true;
    for (std::size_t k = 0;
         k < checked.formats.size() && checked.options.playlist && !host::interrupted(); ++k) {
        if (const std::string failure = write_playlist(
                output_folder, playlist_name(*checked.formats[k].row, checked.formats.size() > 1),
                data, checked.files, k, placed[k]);
            !failure.empty()) {
            say("%s", failure.c_str());
            all_written = false;
        }
    }
    return all_written;
}

} // namespace

int write_files(const checked_run& checked, const host::data_file& data,
                const std::string& data_name, const std::string& output_folder) {
    // The audio is the same in every format: it is measured once, and named
    // as the first format that carries the gain names its files.
    const auto gained =
        std::find_if(checked.formats.begin(), checked.formats.end(),
                     [](const chosen_format& format) { return format.row->carries_gain(); });
    const auto named_as = static_cast<std::size_t>(gained - checked.formats.begin());
    remove_leftovers(checked, data, output_folder);
    const schedule timing =
        plan_schedule(checked.formats, request_of(checked, checked.options.replaygain &&
                                                               gained != checked.formats.end()));
    executor pool(timing.threads, timing.held_pieces);
    run_plan run{data,
                 data_name,
                 output_folder,
                 checked.plan,
                 checked.options.to_stdout,
                 checked.formats,
                 timing.cut ? &pool : nullptr,
                 checked.options.picture_path.empty() ? nullptr : &checked.cover,
                 {},
                 {}};
    run.threads = &pool;
    bool all_measured = true;
    std::optional<measurement_beside> beside;
    if (timing.loudness == measuring::beside) {
        // The sinks whose tags come first keep what they encode until the
        // album is known.
        beside.emplace(data, data_name, named_as, checked.formats, checked.plan, checked.files,
                       pool, timing);
        run.loudness_later = &*beside;
    } else if (timing.loudness == measuring::first) {
        // A stream cannot keep the whole track, and writes no album.
        measured_files measured =
            measure_files(data, data_name, named_as, checked.formats, checked.plan, checked.files,
                          pool, timing, !checked.options.to_stdout);
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
        run.loudness = std::move(measured.tags);
        run.unmeasured = std::move(measured.unmeasured);
    }
    std::vector<std::vector<bool>> placed;
    const bool all_written = dispatch_files(run, checked.files, timing, pool, &placed);
    if (beside) {
        const measured_files measured = beside->finish();
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
    }
    const bool playlists = write_playlists(checked, data, output_folder, placed);
    return all_written && all_measured && playlists ? status_success : status_failure;
}

} // namespace bgm
