#include "run/write_run.hpp"

#include "bgm/exit_status.hpp"
#include "encode/schedule.hpp"
#include "report/playlist.hpp"
#include "run/loudness_run.hpp"
#include "run/side_by_side.hpp"
#include "run/track_job.hpp"
#include "text/say.hpp"

#include <algorithm>
#include <optional>

namespace bgm {

int write_files(const checked_run& checked, const host::data_file& data,
                const std::string& data_name, const std::string& output_folder) {
    // The audio is the same in every format: it is measured once, and named
    // as the first format that carries the gain names its files.
    const auto gained =
        std::find_if(checked.formats.begin(), checked.formats.end(),
                     [](const chosen_format& format) { return format.row->carries_gain(); });
    schedule_request request;
    request.jobs = static_cast<unsigned>(checked.options.jobs);
    request.tracks = static_cast<unsigned>(checked.files.size());
    for (const planned_file& file : checked.files)
        request.lengths.push_back(file.data_bytes);
    request.cores = host::usable_cpus();
    request.headroom = host::memory_headroom();
    request.thread_bytes = host::thread_stack_bytes();
    request.to_stdout = checked.options.to_stdout;
    request.measures = checked.options.replaygain && gained != checked.formats.end();
    request.waits_for_loudness =
        std::any_of(checked.formats.begin(), checked.formats.end(),
                    [](const chosen_format& format) { return format.row->waits_for_loudness(); });
    const schedule threads = plan_schedule(checked.formats, request);
    bool all_measured = true;
    executor pool(threads.threads, threads.held_pieces);
    run_plan run{data,
                 data_name,
                 output_folder,
                 checked.plan,
                 checked.options.to_stdout,
                 checked.formats,
                 threads.cut ? &pool : nullptr,
                 checked.options.picture_path.empty() ? nullptr : &checked.cover,
                 {},
                 {}};
    const auto named_as = static_cast<std::size_t>(gained - checked.formats.begin());
    std::optional<measurement_beside> beside;
    if (threads.loudness == measuring::beside) {
        // The sinks whose tags come first keep what they encode until the
        // album is known.
        beside.emplace(data, data_name, named_as, checked.formats, checked.plan, checked.files,
                       pool, threads);
        run.loudness_later = &*beside;
    } else if (threads.loudness == measuring::first) {
        // A stream cannot keep the whole track, and writes no album.
        measured_files measured =
            measure_files(data, data_name, named_as, checked.formats, checked.plan, checked.files,
                          pool, threads, !checked.options.to_stdout);
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
        run.loudness = std::move(measured.tags);
        run.unmeasured = std::move(measured.unmeasured);
    }
    std::vector<std::vector<bool>> placed;
    bool all_written = write_side_by_side(run, checked.files, threads, pool, &placed);
    if (beside) {
        const measured_files measured = beside->finish();
        say("%s", measured.failures.c_str());
        all_measured = measured.failures.empty();
    }
    all_written = all_written && all_measured;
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
    return all_written ? status_success : status_failure;
}

} // namespace bgm
