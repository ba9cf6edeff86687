/*
 * Writes a range of tracks on several threads while the calling thread alone prints, in track
 * order. Workers take the next track from a shared board, write it and leave its failure text
 * there. The printing thread goes through the board from the first track, waiting for each to
 * start and then to be done. One mutex guards the board, and one condition variable announces each
 * change to it.
 */
#include "front/side_by_side.hpp"

#include "front/output_names.hpp"
#include "front/say.hpp"
#include "render/catalogue.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace bgm {

namespace {

struct track_progress {
    bool started = false;
    bool done = false;
    std::string failure;
};

// What the workers and the printing thread share, under one lock.
struct board {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<track_progress> tracks;
    std::size_t next = 0;
    // Workers that may still take a track; at 0, a track not yet started never will be.
    int working = 0;
};

void work(board& shared, const run_plan& run, std::int32_t first_row) {
    for (;;) {
        std::size_t mine = 0;
        {
            const std::lock_guard<std::mutex> held(shared.lock);
            if (shared.next == shared.tracks.size() || host::interrupted()) {
                --shared.working;
                shared.changed.notify_all();
                return;
            }
            mine = shared.next++;
            shared.tracks[mine].started = true;
        }
        shared.changed.notify_all();
        const auto row = static_cast<std::size_t>(first_row) + mine;
        // Written without the lock, so that the other workers can take tracks meanwhile.
        std::string failure = write_track(run, track_catalogue[row]);
        {
            const std::lock_guard<std::mutex> held(shared.lock);
            shared.tracks[mine].failure = std::move(failure);
            shared.tracks[mine].done = true;
        }
        shared.changed.notify_all();
    }
}

} // namespace

int default_jobs() {
    // At least 1 and at most one for each track: with seven tracks, 16 usable processors give 7.
    return static_cast<int>(
        std::clamp(host::usable_cpus(), 1u, static_cast<unsigned>(track_count)));
}

bool write_side_by_side(const run_plan& run, std::int32_t first_row, std::int32_t end_row,
                        int jobs) {
    board shared;
    shared.tracks.resize(static_cast<std::size_t>(end_row - first_row));
    const auto workers_wanted = std::min(static_cast<std::size_t>(jobs), shared.tracks.size());
    std::vector<std::thread> workers;
    // Set before the first thread starts, as a worker may count itself out at once.
    shared.working = static_cast<int>(workers_wanted);
    for (std::size_t i = 0; i < workers_wanted; ++i) {
        try {
            workers.emplace_back(work, std::ref(shared), std::cref(run), first_row);
        } catch (const std::system_error&) {
            // Fewer threads than asked for only makes the run slower.
            const std::lock_guard<std::mutex> held(shared.lock);
            // Takes off those that never started: with 4 wanted and the third failing, i is 2 and
            // 2 are subtracted.
            shared.working -= static_cast<int>(workers_wanted - i);
            break;
        }
    }
    // With no thread at all, the tracks are written here first and the messages follow afterwards.
    if (workers.empty()) {
        shared.working = 1;
        work(shared, run, first_row);
    }

    bool all_written = true;
    std::unique_lock<std::mutex> held(shared.lock);
    for (std::size_t i = 0; i < shared.tracks.size(); ++i) {
        // The reference stays good while the lock is given up, as the vector is not resized after
        // the workers start.
        const track_progress& track = shared.tracks[i];
        shared.changed.wait(held, [&] { return track.started || shared.working == 0; });
        if (!track.started)
            break; // interrupted before this track began
        // Printing may be slow, and the workers need the lock to go on.
        held.unlock();
        const auto row = static_cast<std::size_t>(first_row) + i;
        say("Create %s ...\n", file_name_for(track_catalogue[row], run.options).c_str());
        held.lock();
        shared.changed.wait(held, [&] { return track.done; });
        if (!track.failure.empty()) {
            all_written = false;
            say("%s", track.failure.c_str());
        }
        if (host::interrupted())
            break;
    }
    // A worker has to take the lock to leave, so joining while holding it would never end. After
    // an interrupt, the joins also wait for tracks still being written.
    held.unlock();
    for (std::thread& worker : workers)
        worker.join();
    return all_written;
}

} // namespace bgm
