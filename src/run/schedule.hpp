// How a run's tracks are spread over threads, decided in one place from the
// container, --jobs, the tracks, the usable cores and the memory a limit
// leaves; the run only carries it out, and after a track ran short beside
// others goes on one track at a time, whole.
#pragma once

#include "encode/containers.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bgm {

struct schedule_request {
    // --jobs, or 0 for the default.
    unsigned jobs = 0;
    unsigned tracks = 1;
    // Each file's length, in the run's order; none: all the same.
    std::vector<std::int64_t> lengths;
    unsigned cores = 1;
    // What a memory limit leaves, where one is set.
    std::optional<std::uint64_t> headroom;
    // What a thread takes of such a limit: its stack.
    std::uint64_t thread_bytes = 0;
    // A stream is one track, written from the main thread, the one that
    // signals reach; and it cannot be written again.
    bool to_stdout = false;
    // Whether the loudness is measured (--replaygain, in a format that
    // carries it), and whether a format's sink waits for it.
    bool measures = false;
    bool waits_for_loudness = false;
};

// When the loudness is measured: before the writing (a stream, which cannot
// go back; and under a memory limit, where the measuring threads would take
// the room the encoders were given), or beside it.
enum class measuring { none, first, beside };

// One task of the writing: a file in one format, or in every format at once.
struct writing_task {
    static constexpr std::size_t every_format = static_cast<std::size_t>(-1);
    std::size_t file;
    std::size_t format;
    bool operator==(const writing_task&) const = default;
};

struct schedule {
    // Files written on workers of their own, up to this many at once; with
    // none, one after another on the main thread.
    unsigned workers = 0;
    // Whether a track's frames are cut into pieces, and on how many workers.
    bool cut = false;
    unsigned piece_workers = 0;
    // Whether each format of a track is a file's task of its own, rendered
    // for it alone: the formats then go each at its own pace, and a track's
    // slowest encoder keeps no core of its faster ones idle. `workers` then
    // counts such tasks at once.
    bool formats_apart = false;
    // Whether a track that ran short of something the others were using is
    // tried again alone.
    bool retry_alone = false;
    measuring loudness = measuring::none;
    // Whether the measurement decodes the lossy formats' files itself, an
    // encoding of each again, for their peaks: where a file's header must
    // go out before the last file's frames are decoded by its own sink (the
    // files measured first, or more than one written in turn on the calling
    // thread). Else each sink whose row can hands in the peak of its own
    // frames (measures_decoded_peak).
    bool measurement_decodes = false;
    // The threads that measure it, the calling one among them.
    unsigned loudness_threads = 0;
    // The executor's threads, for all of these together; and how many of
    // FLAC's pieces may be held at once, enough to keep its piece workers busy.
    unsigned threads = 0;
    unsigned held_pieces = 0;
    // The order in which the files are written, and measured: the costliest
    // first (the longest, and of a file's formats the slowest), so that the
    // last to end is a short one; written one at a time, in the run's own
    // order, so that a later file's temporary never holds room an earlier
    // one needs.
    std::vector<writing_task> writing_order;
    std::vector<std::size_t> measuring_order;
};

// Whether the measurement encodes the format's files again for the peak they
// decode to: where the plan says so, or its sinks cannot hand theirs in.
bool measures_decoded_peak(const schedule& plan, const container& row);

// The plan for writing every track in each of the formats, from one
// rendering of it.
schedule plan_schedule(std::span<const chosen_format> formats, const schedule_request& request);

// How many tracks to encode at a time when the user does not say.
unsigned default_jobs(unsigned cores);

} // namespace bgm
