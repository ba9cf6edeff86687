#include "run/dispatch.hpp"

#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

namespace bgm {

namespace {

constexpr std::size_t every_format = writing_task::every_format;

// Where a task of the schedule stands. Only the main thread takes one back,
// or makes one that ended count as never begun.
enum class stage { posted, started, done, skipped };

struct file_state {
    // By format, in the run's order: each written by one task only, and read
    // by the main thread once that task has ended.
    std::vector<rendered_track> results;
    // Made before any task starts: memory that runs out in a task must still
    // find its lines, with no allocation left to make them.
    std::vector<std::string> out_of_memory;
    // Its tasks, by their place in the dispatcher's list.
    std::vector<std::size_t> tasks;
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

bool short_of(const rendered_track& file) {
    return host::is_scarcity(file.reason);
}

class dispatcher {
  public:
    dispatcher(const run_plan& run, std::span<const planned_file> files, const schedule& timing,
               executor& threads);
    dispatcher(const dispatcher&) = delete;
    dispatcher& operator=(const dispatcher&) = delete;
    bool write_all(std::vector<std::vector<bool>>* placed);

  private:
    struct task {
        writing_task what;
        executor::handle handle;
        stage at = stage::posted;
    };
    // What became of a file.
    enum class outcome { written, failed, not_begun };

    // On a worker.
    void run_task(std::size_t t);
    void render(const writing_task& what);
    // On the main thread.
    bool wait_for_start(std::size_t file);
    void wait_for_end(std::size_t file);
    void wait_for_every_file();
    bool all_ended() const {
        return std::all_of(tasks_.begin(), tasks_.end(), [](const task& t) {
            return t.at == stage::done || t.at == stage::skipped;
        });
    }
    std::string stop_and_drop(std::size_t from);
    outcome write_file(std::size_t file, std::string& left_behind,
                       std::vector<std::vector<bool>>* placed);

    const run_plan& run_;
    // As the run goes on: without the pieces' workers once it goes alone.
    run_plan current_;
    std::span<const planned_file> files_;
    executor& threads_;
    std::vector<file_state> files_state_;
    std::vector<task> tasks_;
    // A file that ran short beside others has been written again alone.
    bool alone_;

    std::mutex lock_;
    std::condition_variable changed_;
    // Set by the main thread: start no more files.
    bool stop_ = false;
    // Whether the tasks were given to the executor at all.
    bool posted_ = false;
};

dispatcher::dispatcher(const run_plan& run, std::span<const planned_file> files,
                       const schedule& timing, executor& threads)
    : run_(run), current_(run), files_(files), threads_(threads), alone_(!timing.retry_alone) {
    files_state_.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        files_state_[i].results.resize(run.formats.size());
        for (std::size_t k = 0; k < run.formats.size(); ++k)
            files_state_[i].out_of_memory.push_back(
                cannot_write(files[i].names[k], host::describe(host::out_of_memory())));
    }
    for (const writing_task& what : timing.writing_order) {
        files_state_[what.file].tasks.push_back(tasks_.size());
        const std::size_t t = tasks_.size();
        tasks_.push_back({what, std::make_shared<executor::task>([this, t] { run_task(t); })});
    }
    // As many at once as the schedule has workers: the executor's other
    // threads are for FLAC's pieces and the measurement. Without workers,
    // each file is written on this thread, in its turn.
    const std::size_t at_once = std::min({static_cast<std::size_t>(timing.workers), tasks_.size(),
                                          static_cast<std::size_t>(threads.workers())});
    if (at_once == 0) {
        stop_ = true;
        for (task& t : tasks_)
            t.at = stage::skipped;
        return;
    }
    std::vector<executor::handle> in_order;
    for (const task& t : tasks_)
        in_order.push_back(t.handle);
    // Each that ends makes way for the next, the costliest left first.
    threads.post_in_turn(in_order, at_once);
    posted_ = true;
}

void dispatcher::run_task(std::size_t t) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        if (stop_ || host::interrupted()) {
            tasks_[t].at = stage::skipped;
            changed_.notify_all();
            return;
        }
        tasks_[t].at = stage::started;
        changed_.notify_all();
    }
    render(tasks_[t].what);
    const std::lock_guard<std::mutex> held(lock_);
    tasks_[t].at = stage::done;
    changed_.notify_all();
}

void dispatcher::render(const writing_task& what) {
    file_state& file = files_state_[what.file];
    // Only memory that ran out is told as such.
    const auto out_of_memory = [&] {
        fail_the_rest(file.results, what.format, host::out_of_memory(),
                      [&](std::size_t k) { return std::move(file.out_of_memory[k]); });
    };
    try {
        if (what.format == every_format)
            render_to_temporaries(run_, files_[what.file], file.results);
        else
            render_format_to_temporary(run_, files_[what.file], file.results, what.format);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    } catch (const std::exception& failure) {
        try {
            fail_the_rest(file.results, what.format, host::from_errno(ENOTRECOVERABLE),
                          [&](std::size_t k) {
                              return cannot_write(files_[what.file].names[k], failure.what());
                          });
        } catch (const std::bad_alloc&) {
            out_of_memory();
        }
    }
}

// True once a task of the file has begun; false where none will.
bool dispatcher::wait_for_start(std::size_t file) {
    const std::vector<std::size_t>& mine = files_state_[file].tasks;
    std::unique_lock<std::mutex> held(lock_);
    const auto begun = [&] {
        return std::any_of(mine.begin(), mine.end(), [&](std::size_t t) {
            return tasks_[t].at == stage::started || tasks_[t].at == stage::done;
        });
    };
    changed_.wait(held, [&] {
        return begun() || std::all_of(mine.begin(), mine.end(), [&](std::size_t t) {
                   return tasks_[t].at == stage::skipped;
               });
    });
    return begun();
}

void dispatcher::wait_for_end(std::size_t file) {
    const std::vector<std::size_t>& mine = files_state_[file].tasks;
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] {
        return std::all_of(mine.begin(), mine.end(), [&](std::size_t t) {
            return tasks_[t].at == stage::done || tasks_[t].at == stage::skipped;
        });
    });
}

// Every task ended, without stopping the rest: each file's sink has handed
// in its peak, or will not.
void dispatcher::wait_for_every_file() {
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return all_ended(); });
}

// Stops the tasks once those begun are done, and drops every temporary not
// given its name from `from` on; those files count as never begun. Returns
// a line for each temporary that could not be removed.
std::string dispatcher::stop_and_drop(std::size_t from) {
    std::unique_lock<std::mutex> held(lock_);
    stop_ = true;
    for (task& t : tasks_)
        if (t.at == stage::posted && threads_.cancel(t.handle))
            t.at = stage::skipped;
    changed_.wait(held, [&] { return all_ended(); });
    std::string left_behind;
    for (std::size_t i = from; i < files_state_.size(); ++i) {
        file_state& file = files_state_[i];
        // A failed file's line names its own temporary where it stayed.
        for (rendered_track& result : file.results) {
            left_behind += left_something(result) ? result.failure : drop_track(result);
            result = rendered_track{};
        }
        for (const std::size_t t : file.tasks)
            tasks_[t].at = stage::skipped;
    }
    return left_behind;
}

dispatcher::outcome dispatcher::write_file(std::size_t i, std::string& left_behind,
                                           std::vector<std::vector<bool>>* placed) {
    file_state& file = files_state_[i];
    if (!wait_for_start(i) && host::interrupted())
        return outcome::not_begun;
    for (const std::string& name : files_[i].names)
        say("Create %s ...\n", shown(announced(name, run_.to_stdout)).c_str());
    wait_for_end(i);
    // The formats no task wrote, as the run stopped or has none, are written
    // here: only those still empty are.
    if (std::any_of(file.results.begin(), file.results.end(), [](const rendered_track& result) {
            return result.out == nullptr && result.failure.empty();
        }))
        render_to_temporaries(current_, files_[i], file.results);
    bool retry = false;
    if (!alone_ && std::any_of(file.results.begin(), file.results.end(), short_of) &&
        !host::interrupted()) {
        left_behind = stop_and_drop(i + 1);
        // Their threads go too, stacks and all, so that a file tried again
        // alone has the room that a run of one job would have.
        threads_.close();
        // The rest go one at a time, whole: no workers, as they are gone, and
        // no pieces.
        alone_ = true;
        current_.pool = nullptr;
        // A retry over a disk that the run's own leftovers fill would only
        // fail again, and leave more.
        retry = left_behind.empty() &&
                std::none_of(file.results.begin(), file.results.end(), left_something);
    }
    if (retry) {
        // Only the formats that ran short are written again.
        for (rendered_track& result : file.results)
            if (short_of(result))
                result = rendered_track{};
        render_to_temporaries(current_, files_[i], file.results);
    }
    // Headers held for the album's loudness and peaks go out here, once every
    // file's sink has ended: their workers went on to the next files.
    if (any_held(file.results)) {
        wait_for_every_file();
        complete_held(current_, files_[i], file.results);
    }
    bool written = true;
    for (std::size_t k = 0; k < file.results.size(); ++k) {
        if (const std::string failure = place_track(file.results[k]); !failure.empty()) {
            written = false;
            say("%s", failure.c_str());
        } else if (placed != nullptr) {
            (*placed)[k][i] = true;
        }
    }
    say("%s", left_behind.c_str());
    return written ? outcome::written : outcome::failed;
}

bool dispatcher::write_all(std::vector<std::vector<bool>>* placed) {
    if (placed != nullptr)
        placed->assign(run_.formats.size(), std::vector<bool>(files_.size(), false));
    bool all_written = true;
    // Lines naming the temporaries of dropped files that could not be removed.
    std::string left_behind;
    // The files whose lines are printed; the rest are dropped at the end.
    std::size_t reported = 0;
    // Nothing may leave while tasks run: memory that runs out here ends the
    // run as a failure once they have stopped and their temporaries are gone.
    try {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const outcome done = write_file(i, left_behind, placed);
            if (done == outcome::not_begun)
                break;
            all_written = all_written && done == outcome::written;
            reported = i + 1;
            if (host::interrupted() || !left_behind.empty())
                break;
        }
    } catch (const std::bad_alloc&) {
        all_written = false;
        host::print_error("bgm_extract: " + host::describe(host::out_of_memory()) + "\n");
    }
    left_behind = stop_and_drop(reported);
    // Every task has ended; each has also returned before this one goes.
    for (const task& t : tasks_)
        if (posted_)
            threads_.wait(t.handle);
    say("%s", left_behind.c_str());
    return all_written && left_behind.empty();
}

} // namespace

bool dispatch_files(const run_plan& run, std::span<const planned_file> files,
                    const schedule& timing, executor& threads,
                    std::vector<std::vector<bool>>* placed) {
    dispatcher work(run, files, timing, threads);
    return work.write_all(placed);
}

} // namespace bgm
