#include "front/schedule.hpp"

#include "host/host.hpp"

#include <algorithm>
#include <cstdint>

namespace bgm {

namespace {

// What an encoder's track takes beside its thread's stack, with room to spare;
// the largest, libvorbis at its top quality, takes a few MiB.
constexpr std::uint64_t encoder_bytes = std::uint64_t{16} << 20;

} // namespace

int default_jobs() {
    return static_cast<int>(
        std::clamp(host::usable_cpus(), 1u, static_cast<unsigned>(track_count)));
}

schedule plan_schedule(const container& row, const run_options& options, unsigned tracks) {
    const std::optional<std::uint64_t> headroom = host::memory_headroom();
    schedule plan;
    // A stream is one track, written from the main thread, the one that
    // signals reach, so that a reader that stops reading cannot hold off an
    // interrupt. Encoders that crash where an allocation fails go one at a
    // time wherever a limit is set.
    plan.side_by_side =
        row.side_by_side && !options.to_stdout && !(row.crashes_short_of_memory && headroom);
    const auto jobs = static_cast<unsigned>(options.jobs != 0 ? options.jobs : default_jobs());
    plan.tracks_at_once = plan.side_by_side ? std::clamp(tracks, 1u, jobs) : 1;
    // Every core, or as many as asked for, whether they work on tracks side by
    // side or on pieces of one track; more workers than cores would only hold
    // more pieces.
    const unsigned cores = host::usable_cpus();
    plan.piece_workers = options.jobs != 0 ? std::min(jobs, cores) : cores;
    if (!headroom)
        return plan;
    // Under a limit (ulimit -v or -d) every thread's stack counts as well as
    // its encoder's memory: no more threads than the room holds, the pieces'
    // workers going first, and where it holds only one, exactly as --jobs=1.
    const std::uint64_t threads = *headroom / (host::thread_stack_bytes() + encoder_bytes);
    if (plan.tracks_at_once + plan.piece_workers > threads)
        plan.piece_workers = 1;
    plan.tracks_at_once =
        static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, plan.tracks_at_once));
    return plan;
}

} // namespace bgm
