#include "run/schedule.hpp"

#include "bgm/audio.hpp"

#include <algorithm>

namespace bgm {

namespace {

// What an encoder's track takes beside its thread's stack, with room to spare;
// the largest, libvorbis at its top quality, takes a few MiB.
constexpr std::uint64_t encoder_bytes = std::uint64_t{16} << 20;

// Whether a format's files carry the peak they decode to.
bool any_peaked(std::span<const chosen_format> formats) {
    return std::any_of(formats.begin(), formats.end(),
                       [](const auto& format) { return format.row->make_peak_meter != nullptr; });
}

// The threads that measure, the calling one among them. Where a sink waits
// for the loudness, as many as the tracks' workers, to be done soonest; so
// too where the measurement decodes the lossy files itself, as much work as
// the writing. Else on the cores the encoders leave, so that it slows none
// of them. Under a memory limit it comes first, on the calling thread alone:
// a thread of glibc's takes its stack and an arena of 64 MiB of such a limit.
unsigned measuring_threads(std::span<const chosen_format> formats, const schedule& plan,
                           const schedule_request& request) {
    if (request.headroom)
        return 1;
    const bool decodes = std::any_of(formats.begin(), formats.end(), [&](const auto& format) {
        return measures_decoded_peak(plan, *format.row);
    });
    const unsigned encoding = std::min(request.cores, std::max(1u, plan.workers));
    return request.waits_for_loudness || decodes
               ? std::max(1u, std::min(plan.workers, request.cores))
               : std::max(1u, request.cores - encoding);
}

// The order in which the files are measured and written: the costliest
// first, where more than one goes at a time.
void order_the_files(std::span<const chosen_format> formats, const schedule_request& request,
                     schedule& plan) {
    plan.measuring_order.resize(request.lengths.size());
    for (std::size_t i = 0; i < plan.measuring_order.size(); ++i)
        plan.measuring_order[i] = i;
    std::stable_sort(
        plan.measuring_order.begin(), plan.measuring_order.end(),
        [&](std::size_t a, std::size_t b) { return request.lengths[a] > request.lengths[b]; });
    for (std::size_t i = 0; i < request.lengths.size(); ++i) {
        if (!plan.formats_apart)
            plan.writing_order.push_back({i, writing_task::every_format});
        for (std::size_t k = 0; k < formats.size() && plan.formats_apart; ++k)
            plan.writing_order.push_back({i, k});
    }
    const auto cost = [&](const writing_task& task) {
        const std::int64_t length = request.lengths[task.file];
        return task.format == writing_task::every_format
                   ? length
                   : length * formats[task.format].row->encoding_cost;
    };
    if (plan.workers > 1)
        std::stable_sort(
            plan.writing_order.begin(), plan.writing_order.end(),
            [&](const writing_task& a, const writing_task& b) { return cost(a) > cost(b); });
}

} // namespace

bool measures_decoded_peak(const schedule& plan, const container& row) {
    return row.make_peak_meter != nullptr && (plan.measurement_decodes || !row.peak_beside);
}

unsigned default_jobs(unsigned cores) {
    return std::clamp(cores, 1u, static_cast<unsigned>(track_count));
}

namespace {

// How many files go at once, and how many workers FLAC's pieces would have.
struct run_size {
    bool side_by_side = false;
    bool cuts = false;
    unsigned files_at_once = 1;
    unsigned piece_workers = 1;
};

run_size size_of(std::span<const chosen_format> formats, const schedule_request& request) {
    // Where its formats do not go apart, a track is written in every format
    // at once, on one thread: it goes as its most demanding format needs, and
    // holds every format's encoder.
    bool encodes = false;
    bool cuts = false;
    bool unchecked = false;
    for (const chosen_format& format : formats) {
        encodes = encodes || format.row->side_by_side();
        cuts = cuts || format.row->cuts;
        unchecked = unchecked || format.row->unchecked_bytes > 0;
    }
    run_size size;
    size.cuts = cuts;
    size.side_by_side = encodes && !request.to_stdout && !(unchecked && request.headroom);
    const unsigned jobs = request.jobs != 0 ? request.jobs : default_jobs(request.cores);
    unsigned files_at_once = size.side_by_side ? std::clamp(request.tracks, 1u, jobs) : 1;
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
        if (files_at_once + piece_workers > threads)
            piece_workers = 1;
        files_at_once = static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, files_at_once));
    }
    size.files_at_once = files_at_once;
    size.piece_workers = piece_workers;
    return size;
}

} // namespace

schedule plan_schedule(std::span<const chosen_format> formats, const schedule_request& request) {
    const run_size size = size_of(formats, request);
    const bool side_by_side = size.side_by_side;
    const bool cuts = size.cuts;
    unsigned files_at_once = size.files_at_once;
    const unsigned piece_workers = size.piece_workers;
    schedule plan;
    // Under a limit every thread's stack counts, and the tracks already go
    // one at a time; --jobs=1 asks for one core.
    plan.formats_apart = side_by_side && formats.size() > 1 && request.cores > 1 &&
                         request.jobs != 1 && !request.headroom;
    if (plan.formats_apart) {
        // As many files at once as there are cores, or as the tracks asked
        // for are in all their formats.
        const auto files = static_cast<unsigned>(request.tracks * formats.size());
        const unsigned wanted = request.jobs != 0
                                    ? request.jobs * static_cast<unsigned>(formats.size())
                                    : request.cores;
        files_at_once = std::min(files, wanted);
    }
    plan.workers = files_at_once > 1 ? files_at_once : 0;
    // Cutting costs a little work of its own: only where there are more
    // workers than files going side by side, which keep that many busy by
    // themselves.
    plan.cut = cuts && piece_workers > 1 && piece_workers > files_at_once;
    plan.piece_workers = plan.cut ? piece_workers : 0;
    plan.retry_alone = !request.to_stdout && (plan.workers > 0 || plan.cut);
    if (request.measures) {
        plan.loudness =
            request.to_stdout || request.headroom ? measuring::first : measuring::beside;
        const bool peaked = any_peaked(formats);
        plan.measurement_decodes = peaked && (plan.loudness == measuring::first ||
                                              (plan.workers == 0 && request.tracks > 1));
        plan.loudness_threads = measuring_threads(formats, plan, request);
    }
    plan.threads = plan.workers + plan.piece_workers;
    // Measured beside, the measurement is a task of its own, with its
    // helpers; measured first, the calling thread measures too, and the
    // writing has every thread afterwards.
    if (plan.loudness == measuring::beside)
        plan.threads += plan.loudness_threads;
    else if (plan.loudness == measuring::first)
        plan.threads = std::max(plan.threads, plan.loudness_threads - 1);
    // Where each lossy sink decodes its own frames, one thread more for each
    // file written at once, so that its decoding never waits for a thread.
    if (plan.loudness == measuring::beside &&
        std::any_of(formats.begin(), formats.end(), [&](const auto& format) {
            return format.row->make_peak_meter != nullptr && format.row->peak_beside &&
                   !measures_decoded_peak(plan, *format.row);
        }))
        plan.threads += std::max(1u, plan.workers);
    plan.held_pieces = 2 * plan.piece_workers;
    order_the_files(formats, request, plan);
    return plan;
}

} // namespace bgm
