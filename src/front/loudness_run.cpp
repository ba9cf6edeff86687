/*
 * Measures the loudness of a run's files by rendering each into a meter instead of a file. The
 * calling thread and its helpers draw file indices from one atomic counter, and each fills only
 * the slots of the index it drew, so the results need no lock. Once the helpers are joined, the
 * calling thread alone goes through the slots in file order, collecting failure lines, levels and
 * the album's values. Tags are built last, since each carries the album's loudness and peak.
 */
#include "front/loudness_run.hpp"

#include "encode/loudness_meter.hpp"
#include "front/output_names.hpp"
#include "front/shown.hpp"
#include "play/catalogue.hpp"
#include "play/track_writer.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace bgm {

namespace {

struct measuring {
    // References to the caller's objects, so this must not outlive the call to measure_files.
    const host::data_file& data;
    const container& format;
    const track_plan& plan;
    const std::vector<track_file>& files;
    std::vector<std::unique_ptr<loudness_meter>> meters;
    std::vector<render_result> results;
    std::atomic<std::size_t> next{0};
};

// Takes the next file not yet measured until there is none; every thread of
// the measurement runs this, the calling one too.
void measure_next(measuring& work) {
    // The increment is atomic, so no two threads get the same index; the counter may run past the
    // end, once for each thread that leaves.
    for (std::size_t i; (i = work.next++) < work.files.size();) {
        const track_entry& entry = track_catalogue[static_cast<std::size_t>(work.files[i].row)];
        // The meter stays null, by which measure_files knows to pass over the file without a
        // failure line.
        if (work.data.size < entry.end_offset)
            continue;
        // Memory that runs out fails this file's measurement alone.
        try {
            work.meters[i] = std::make_unique<loudness_meter>();
            work.results[i] =
                render_file(*work.meters[i], work.data, entry, work.plan, work.files[i].part);
        } catch (const std::bad_alloc&) {
            work.results[i] = render_result{ENOMEM};
        }
    }
}

} // namespace

measured_files measure_files(const host::data_file& data, const std::string& data_name,
                             const container& format, const track_plan& plan,
                             const std::vector<track_file>& files, unsigned threads, bool album) {
    measuring work{data, format, plan, files, {}, {}, {}};
    // Sized before any thread starts and not again, so that the slots never move while threads
    // write to them.
    work.meters.resize(files.size());
    work.results.resize(files.size());
    std::vector<std::thread> helpers;
    // The calling thread is one of these: 4 threads for 7 files means 3 helpers, and 0 or 1 means
    // none.
    const std::size_t wanted = std::min<std::size_t>(threads, files.size());
    // Fewer threads than asked for only make it slower: this one measures too.
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back([&work] {
                host::leave_interrupts_to_main_thread();
                measure_next(work);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    measure_next(work);
    // The slots may be read only after this, and the helpers hold a reference to work, a local.
    for (std::thread& helper : helpers)
        helper.join();

    measured_files measured;
    // Each measured file's loudness (none where it is silent) and peak.
    struct level {
        std::size_t file;
        std::optional<double> lufs;
        double peak;
    };
    std::vector<level> levels;
    std::vector<const loudness_meter*> measured_meters;
    double album_peak = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const render_result& result = work.results[i]; !result.ok()) {
            // An interrupt is no fault of the file, so it gets no line.
            if (result.reason == host::interrupted_by_user)
                continue;
            const std::string reason = host::describe(result.reason);
            measured.failures +=
                "Cannot measure " +
                file_name_for(track_catalogue[static_cast<std::size_t>(files[i].row)], format,
                              files[i].part) +
                ": " + (result.while_reading ? shown(data_name) + ": " + reason : reason) + "\n";
            continue;
        }
        if (work.meters[i] == nullptr)
            continue;
        measured_meters.push_back(work.meters[i].get());
        levels.push_back({i, work.meters[i]->lufs(), work.meters[i]->peak()});
        album_peak = std::max(album_peak, levels.back().peak);
    }
    const std::optional<double> album_loudness = album ? album_lufs(measured_meters) : std::nullopt;
    // A silent file gets no tags, though its meter and peak have already counted towards the
    // album's.
    for (const level& file : levels)
        if (file.lufs)
            measured.tags.push_back(
                {files[file.file], {*file.lufs, file.peak, album_loudness, album_peak}});
    return measured;
}

} // namespace bgm
