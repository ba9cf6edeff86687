#include "run/side_by_side.hpp"

#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace bgm {

namespace {

constexpr std::size_t every_format = writing_task::every_format;

struct track_progress {
    // By format, in the run's order.
    std::vector<bool> started;
    std::vector<bool> rendered;
    // The track's file in each format.
    std::vector<rendered_track> results;
    // Made before the workers start: memory that runs out in a worker must
    // still find its lines, with no allocation left to make them.
    std::vector<std::string> out_of_memory;
};

// What the workers and the main thread share, under one lock. Workers only
// write temporaries; the main thread gives them their names, in catalogue
// order, so that the files in place after any stop are those a run of one
// track at a time would have left.
struct board {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<track_progress> tracks;
    // The tasks in the order the workers take them: the longest first, so
    // that the last to finish is a short one.
    std::vector<writing_task> order;
    std::size_t next = 0;
    // The workers' tasks, and how many of them have not yet ended.
    std::vector<executor::handle> loops;
    int working = 0;
    // Set by the main thread: start no more tracks.
    bool stop = false;
};

// What a failure that is not the files' own leaves of those not yet done:
// their temporaries go, and each gets the line `line` makes for it.
template <typename line_of>
void fail_the_rest(std::vector<rendered_track>& results, std::size_t format, host::error reason,
                   line_of&& line) {
    for (std::size_t k = 0; k < results.size(); ++k) {
        if ((format != every_format && k != format) || !results[k].failure.empty())
            continue;
        if (results[k].out != nullptr)
            (void)results[k].out->abandon();
        results[k].failure = line(k);
        results[k].reason = reason;
    }
}

void mark(std::vector<bool>& formats, std::size_t format) {
    for (std::size_t k = 0; k < formats.size(); ++k)
        if (format == every_format || k == format)
            formats[k] = true;
}

bool any(const std::vector<bool>& formats) {
    return std::find(formats.begin(), formats.end(), true) != formats.end();
}

bool all(const std::vector<bool>& formats) {
    return std::find(formats.begin(), formats.end(), false) == formats.end();
}

void work(board& shared, const run_plan& run, std::span<const planned_file> files) {
    for (;;) {
        writing_task mine{};
        {
            const std::lock_guard<std::mutex> held(shared.lock);
            if (shared.next == shared.order.size() || shared.stop || host::interrupted()) {
                --shared.working;
                shared.changed.notify_all();
                return;
            }
            mine = shared.order[shared.next++];
            mark(shared.tracks[mine.file].started, mine.format);
        }
        shared.changed.notify_all();
        // Only this worker touches the task's results until they are rendered.
        std::vector<rendered_track>& results = shared.tracks[mine.file].results;
        // Only memory that ran out is told as such.
        const auto out_of_memory = [&] {
            fail_the_rest(results, mine.format, host::out_of_memory(), [&](std::size_t k) {
                return std::move(shared.tracks[mine.file].out_of_memory[k]);
            });
        };
        try {
            if (mine.format == every_format)
                render_to_temporaries(run, files[mine.file], results);
            else
                render_format_to_temporary(run, files[mine.file], results, mine.format);
        } catch (const std::bad_alloc&) {
            out_of_memory();
        } catch (const std::exception& failure) {
            try {
                fail_the_rest(results, mine.format, host::from_errno(ENOTRECOVERABLE),
                              [&](std::size_t k) {
                                  return cannot_write(files[mine.file].names[k], failure.what());
                              });
            } catch (const std::bad_alloc&) {
                out_of_memory();
            }
        }
        {
            const std::lock_guard<std::mutex> held(shared.lock);
            mark(shared.tracks[mine.file].rendered, mine.format);
        }
        shared.changed.notify_all();
    }
}

// Up to `count` workers on the executor, as many as it has threads for.
void start_workers(board& shared, executor& threads, const run_plan& run,
                   std::span<const planned_file> files, std::size_t count) {
    count = std::min<std::size_t>(count, threads.workers());
    for (std::size_t i = 0; i < count; ++i)
        shared.loops.push_back(
            std::make_shared<executor::task>([&shared, &run, files] { work(shared, run, files); }));
    shared.working = static_cast<int>(count);
    for (const executor::handle& loop : shared.loops)
        threads.post(loop);
}

// Stops the workers once their tracks are done, and drops every temporary not
// given its name from `from` on; those tracks count as not started. Returns a
// line for each temporary that could not be removed.
std::string stop_and_drop(board& shared, executor& threads, std::unique_lock<std::mutex>& held,
                          std::size_t from) {
    shared.stop = true;
    // A worker no thread has taken yet would find nothing to do.
    for (const executor::handle& loop : shared.loops)
        if (threads.cancel(loop))
            --shared.working;
    shared.changed.wait(held, [&] { return shared.working == 0; });
    std::string left_behind;
    for (std::size_t i = from; i < shared.tracks.size(); ++i) {
        track_progress& track = shared.tracks[i];
        // A failed file's line names its own temporary where it stayed.
        for (std::size_t k = 0; k < track.results.size(); ++k) {
            rendered_track& result = track.results[k];
            if (track.rendered[k])
                left_behind += left_something(result) ? result.failure : drop_track(result);
            result = rendered_track{};
        }
        track.started.assign(track.started.size(), false);
        track.rendered.assign(track.rendered.size(), false);
    }
    return left_behind;
}

} // namespace

bool write_side_by_side(const run_plan& run, std::span<const planned_file> files,
                        const schedule& plan, executor& threads,
                        std::vector<std::vector<bool>>* placed) {
    const std::size_t formats = run.formats.size();
    if (placed != nullptr)
        placed->assign(formats, std::vector<bool>(files.size(), false));
    board shared;
    shared.tracks.resize(files.size());
    for (std::size_t i = 0; i < shared.tracks.size(); ++i) {
        shared.tracks[i].results.resize(formats);
        shared.tracks[i].started.resize(formats);
        shared.tracks[i].rendered.resize(formats);
        for (std::size_t k = 0; k < formats; ++k)
            shared.tracks[i].out_of_memory.push_back(
                cannot_write(files[i].names[k], host::describe(host::out_of_memory())));
    }
    shared.order = plan.writing_order;
    start_workers(shared, threads, run, files,
                  std::min(static_cast<std::size_t>(plan.workers), shared.order.size()));
    // Without workers this thread writes each track in its turn.
    if (shared.loops.empty())
        shared.stop = true;
    // A track that ran short of something the tracks beside it were using is
    // tried again alone, and from then on the tracks go one at a time, whole,
    // as the plan for going on alone says.
    bool alone = !plan.retry_alone;
    run_plan current = run;

    bool all_written = true;
    // Lines naming the temporaries of dropped tracks that could not be removed.
    std::string left_behind;
    // The tracks whose lines are printed; the rest are dropped at the end.
    std::size_t reported = 0;
    std::unique_lock<std::mutex> held(shared.lock);
    // Nothing may leave while workers run: memory that runs out here ends the
    // run as a failure once they have stopped and their temporaries are gone.
    try {
        for (std::size_t i = 0; i < shared.tracks.size(); ++i) {
            track_progress& track = shared.tracks[i];
            shared.changed.wait(held, [&] { return any(track.started) || shared.working == 0; });
            if (!any(track.started) && host::interrupted())
                break;
            held.unlock();
            for (const std::string& name : files[i].names)
                say("Create %s ...\n", shown(announced(name, run.to_stdout)).c_str());
            held.lock();
            shared.changed.wait(held, [&] { return all(track.rendered) || shared.working == 0; });
            if (!all(track.rendered)) {
                // The workers have stopped, each with its task done: the
                // formats none began are written here.
                held.unlock();
                render_to_temporaries(current, files[i], track.results);
                held.lock();
                mark(track.started, every_format);
                mark(track.rendered, every_format);
            }
            const auto short_of = [](const rendered_track& file) {
                return host::is_scarcity(file.reason);
            };
            bool retry = false;
            if (!alone && std::any_of(track.results.begin(), track.results.end(), short_of) &&
                !host::interrupted()) {
                left_behind = stop_and_drop(shared, threads, held, i + 1);
                held.unlock();
                // Their threads go too, stacks and all, so that a track tried
                // again alone has the room that a run of one job would have.
                threads.close();
                // The rest as the plan for going on alone says: no workers, as
                // they are gone, and no pieces.
                const schedule rest = plan_alone();
                alone = !rest.retry_alone;
                if (!rest.cut)
                    current.pool = nullptr;
                held.lock();
                // A retry over a disk that the run's own leftovers fill would
                // only fail again, and leave more.
                retry =
                    left_behind.empty() &&
                    std::none_of(track.results.begin(), track.results.end(),
                                 [](const rendered_track& file) { return left_something(file); });
            }
            if (retry) {
                // Only the files that ran short are written again.
                for (rendered_track& file : track.results)
                    if (short_of(file))
                        file = rendered_track{};
                held.unlock();
                render_to_temporaries(current, files[i], track.results);
                held.lock();
            }
            held.unlock();
            for (std::size_t k = 0; k < formats; ++k) {
                if (const std::string failure = place_track(track.results[k]); !failure.empty()) {
                    all_written = false;
                    say("%s", failure.c_str());
                } else if (placed != nullptr) {
                    (*placed)[k][i] = true;
                }
            }
            say("%s", left_behind.c_str());
            held.lock();
            reported = i + 1;
            if (host::interrupted() || !left_behind.empty())
                break;
        }
    } catch (const std::bad_alloc&) {
        if (!held.owns_lock())
            held.lock();
        all_written = false;
        host::print_error("bgm_extract: " + host::describe(host::out_of_memory()) + "\n");
    }
    left_behind = stop_and_drop(shared, threads, held, reported);
    held.unlock();
    for (const executor::handle& loop : shared.loops)
        threads.wait(loop);
    say("%s", left_behind.c_str());
    return all_written && left_behind.empty();
}

} // namespace bgm
