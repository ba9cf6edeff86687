#include "encode/schedule.hpp"

#include "bgm/audio.hpp"

#include <algorithm>

namespace bgm {

namespace {

// What an encoder's track takes beside its thread's stack, with room to spare;
// the largest, libvorbis at its top quality, takes a few MiB.
constexpr std::uint64_t encoder_bytes = std::uint64_t{16} << 20;

// The threads that measure, the calling one among them. Where a sink waits
// for the loudness, as many as the tracks' workers, to be done soonest; so
// too where a lossy format's peak is measured, which encodes each file
// again, as much work as the writing. Else on the cores the encoders leave,
// so that it slows none of them. Under a memory limit it comes first, on the
// calling thread alone: a thread of glibc's takes its stack and an arena of
// 64 MiB of such a limit.
unsigned measuring_threads(std::span<const chosen_format> formats, const schedule& plan,
                           const schedule_request& request) {
    if (request.headroom)
        return 1;
    const bool decodes = std::any_of(formats.begin(), formats.end(), [](const auto& format) {
        return format.row->make_peak_meter != nullptr;
    });
    const unsigned encoding = std::min(request.cores, std::max(1u, plan.workers));
    return request.waits_for_loudness || decodes
               ? std::max(1u, std::min(plan.workers, request.cores))
               : std::max(1u, request.cores - encoding);
}

} // namespace

unsigned default_jobs(unsigned cores) {
    return std::clamp(cores, 1u, static_cast<unsigned>(track_count));
}

schedule plan_alone() {
    return {};
}

schedule plan_schedule(std::span<const chosen_format> formats, const schedule_request& request) {
    // A track is written in every format at once, on one thread: it goes as
    // its most demanding format needs, and holds every format's encoder.
    bool encodes = false;
    bool cuts = false;
    bool unchecked = false;
    for (const chosen_format& format : formats) {
        encodes = encodes || format.row->side_by_side;
        cuts = cuts || format.row->cuts;
        unchecked = unchecked || format.row->unchecked_bytes > 0;
    }
    const bool side_by_side = encodes && !request.to_stdout && !(unchecked && request.headroom);
    const unsigned jobs = request.jobs != 0 ? request.jobs : default_jobs(request.cores);
    unsigned tracks_at_once = side_by_side ? std::clamp(request.tracks, 1u, jobs) : 1;
    // Every core, or as many as asked for, whether they work on tracks side by
    // side or on pieces of one track; more workers than cores would only hold
    // more pieces.
    unsigned piece_workers =
        request.jobs != 0 ? std::min(request.jobs, request.cores) : request.cores;
    if (request.headroom) {
        // Under a limit (ulimit -v or -d) every thread's stack counts as well
        // as its encoders' memory: no more threads than the room holds, the
        // pieces' workers going first, and where it holds one, as --jobs=1.
        const std::uint64_t threads =
            *request.headroom / (request.thread_bytes + encoder_bytes * formats.size());
        if (tracks_at_once + piece_workers > threads)
            piece_workers = 1;
        tracks_at_once =
            static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, tracks_at_once));
    }
    schedule plan;
    plan.workers = tracks_at_once > 1 ? tracks_at_once : 0;
    // Cutting costs a little work of its own: only where there are more
    // workers than tracks going side by side, which keep that many busy by
    // themselves.
    plan.cut = cuts && piece_workers > 1 && piece_workers > tracks_at_once;
    plan.piece_workers = plan.cut ? piece_workers : 0;
    // Under a limit every thread's stack counts, and the tracks already go
    // one at a time; --jobs=1 asks for one core.
    plan.format_threads =
        formats.size() > 1 && request.cores > 1 && request.jobs != 1 && !request.headroom;
    plan.retry_alone = !request.to_stdout && (plan.workers > 0 || plan.cut || plan.format_threads);
    if (request.measures) {
        plan.loudness =
            request.to_stdout || request.headroom ? measuring::first : measuring::beside;
        plan.loudness_threads = measuring_threads(formats, plan, request);
    }
    plan.threads = plan.workers + plan.piece_workers;
    // Each track's formats beyond the first, as tasks beside it.
    if (plan.format_threads)
        plan.threads += std::max(1u, plan.workers) * static_cast<unsigned>(formats.size() - 1);
    // Measured beside, the measurement is a task of its own, with its
    // helpers; measured first, the calling thread measures too, and the
    // writing has every thread afterwards.
    if (plan.loudness == measuring::beside)
        plan.threads += plan.loudness_threads;
    else if (plan.loudness == measuring::first)
        plan.threads = std::max(plan.threads, plan.loudness_threads - 1);
    plan.held_pieces = 2 * plan.piece_workers;
    plan.measuring_order.resize(request.lengths.size());
    for (std::size_t i = 0; i < plan.measuring_order.size(); ++i)
        plan.measuring_order[i] = i;
    plan.writing_order = plan.measuring_order;
    std::stable_sort(
        plan.measuring_order.begin(), plan.measuring_order.end(),
        [&](std::size_t a, std::size_t b) { return request.lengths[a] > request.lengths[b]; });
    if (plan.workers > 1)
        plan.writing_order = plan.measuring_order;
    return plan;
}

} // namespace bgm
