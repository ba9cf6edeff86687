// How a run is spread over threads: the plan alone, from the row, --jobs, the
// tracks, the cores and a memory limit, before any thread runs.
#include "run/schedule.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

struct schedule_case {
    const char* what;
    // The formats each track is written in.
    std::vector<const char*> formats;
    bgm::schedule_request request;
    unsigned workers;
    bool cut;
    bool retry_alone;
};

TEST(schedule, spreads_tracks_and_pieces_as_the_row_the_jobs_and_the_room_allow) {
    const auto asked = [](unsigned jobs, unsigned tracks, unsigned cores,
                          std::optional<std::uint64_t> headroom = std::nullopt,
                          bool to_stdout = false) {
        bgm::schedule_request request;
        request.jobs = jobs;
        request.tracks = tracks;
        request.cores = cores;
        request.headroom = headroom;
        request.thread_bytes = 8 * mib;
        request.to_stdout = to_stdout;
        return request;
    };
    const schedule_case cases[] = {
        {"a plain copy goes at the disk's speed", {"wav"}, asked(0, 7, 15), 0, false, false},
        {"seven tracks, and pieces on the cores left", {"flac"}, asked(0, 7, 15), 7, true, true},
        {"one track cut on every core", {"flac"}, asked(0, 1, 15), 0, true, true},
        {"one job: in turn, whole", {"flac"}, asked(1, 7, 15), 0, false, false},
        {"as many tracks as cores: no pieces", {"flac"}, asked(0, 7, 2), 2, false, true},
        {"jobs beyond the tracks", {"flac"}, asked(64, 3, 15), 3, true, true},
        {"a stream is written here, never again",
         {"flac"},
         asked(0, 1, 15, {}, true),
         0,
         true,
         false},
        {"vorbis side by side", {"vorbis"}, asked(0, 7, 4), 4, false, true},
        {"only FLAC cuts", {"opus"}, asked(0, 1, 15), 0, false, false},
        // Under a limit: 24 MiB a thread.
        {"room for two threads: two tracks", {"flac"}, asked(0, 7, 15, 50 * mib), 2, false, true},
        {"room for one: as one job", {"flac"}, asked(0, 7, 15, 30 * mib), 0, false, false},
        {"no room at all: still one", {"opus"}, asked(0, 7, 15, 1 * mib), 0, false, false},
        {"room for all", {"flac"}, asked(0, 7, 8, 1024 * mib), 7, true, true},
        {"libraries that crash short of memory go alone",
         {"mp3"},
         asked(0, 7, 15, 1024 * mib),
         0,
         false,
         false},
        // Several formats: each file its own task, as many as the cores, or
        // as the tracks asked for in all their formats; under a limit a
        // track goes as its most demanding format needs.
        {"FLAC beside MP3: fourteen files at once, cut on the core left",
         {"flac", "mp3"},
         asked(0, 7, 15),
         14,
         true,
         true},
        {"four formats on fifteen cores: a file on each",
         {"flac", "vorbis", "opus", "mp3"},
         asked(0, 7, 15),
         15,
         false,
         true},
        {"two tracks asked for: their files, all formats",
         {"flac", "vorbis", "opus", "mp3"},
         asked(2, 7, 15),
         8,
         false,
         true},
        {"one job: in turn, on one thread", {"flac", "mp3"}, asked(1, 7, 15), 0, false, false},
        {"MP3 beside FLAC under a limit: alone, still cut",
         {"flac", "mp3"},
         asked(0, 7, 15, 1024 * mib),
         0,
         true,
         true},
        // 8 MiB of stack and 16 MiB for each of two encoders: room for 12
        // threads, not the 16 that cutting beside a track needs.
        {"two encoders a track count twice",
         {"flac", "mp3"},
         asked(0, 7, 15, 500 * mib),
         0,
         false,
         false},
    };
    for (const schedule_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<bgm::chosen_format> formats;
        for (const char* name : c.formats)
            formats.push_back({&bgm::container_named(name), 0});
        const bgm::schedule plan = bgm::plan_schedule(formats, c.request);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.cut, c.cut);
        EXPECT_EQ(plan.retry_alone, c.retry_alone);
        if (plan.cut) {
            EXPECT_GT(plan.piece_workers, plan.workers);
        }
    }
}

TEST(schedule, the_loudness_is_measured_within_the_plan) {
    const struct {
        const char* what;
        const char* format;
        bool to_stdout;
        std::optional<std::uint64_t> headroom;
        unsigned jobs;
        unsigned tracks;
        bgm::measuring when;
        unsigned threads;
        // Whether the measurement encodes the lossy files again for their
        // peaks, as no sink can hand its own in before the first file's
        // header goes out.
        bool decodes;
    } cases[] = {
        // Seven FLAC tracks on 15 cores: FLAC waits, so as many as its workers.
        {"beside the writing, as fast as the sinks wait",
         "flac",
         false,
         {},
         0,
         7,
         bgm::measuring::beside,
         7,
         false},
        // Seven Vorbis tracks keep what they encode and decode their own
        // frames: the eight cores left.
        {"beside, on the cores the encoders leave",
         "vorbis",
         false,
         {},
         0,
         7,
         bgm::measuring::beside,
         8,
         false},
        {"beside, MP3 too", "mp3", false, {}, 0, 7, bgm::measuring::beside, 8, false},
        {"beside, M4A too", "m4a", false, {}, 0, 7, bgm::measuring::beside, 8, false},
        // One at a time on the calling thread: the first file's header cannot
        // wait for the last file's frames.
        {"written in turn, the lossy files encoded again",
         "mp3",
         false,
         {},
         1,
         7,
         bgm::measuring::beside,
         1,
         true},
        {"M4A in turn, encoded again", "m4a", false, {}, 1, 7, bgm::measuring::beside, 1, true},
        {"one track alone hands in its own peak",
         "vorbis",
         false,
         {},
         0,
         1,
         bgm::measuring::beside,
         14,
         false},
        {"a stream first, its one track on one thread",
         "flac",
         true,
         {},
         0,
         1,
         bgm::measuring::first,
         1,
         false},
        {"a lossy stream first, encoded again",
         "mp3",
         true,
         {},
         0,
         1,
         bgm::measuring::first,
         1,
         true},
        {"under a limit first, on the calling thread", "flac", false, 1024 * mib, 0, 7,
         bgm::measuring::first, 1, false},
        {"under a limit, a stream too", "mp3", true, 1024 * mib, 0, 7, bgm::measuring::first, 1,
         true},
    };
    test::case_skips skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A lossy format this build does not write has no peak to decode.
        if (c.decodes && bgm::container_named(c.format).make_peak_meter == nullptr) {
            skipped.skip(std::string("this build does not write ") + c.format);
            continue;
        }
        bgm::schedule_request request;
        request.jobs = c.jobs;
        request.tracks = c.tracks;
        request.lengths.assign(c.tracks, 1000);
        request.cores = 15;
        request.thread_bytes = 8 * mib;
        request.headroom = c.headroom;
        request.to_stdout = c.to_stdout;
        request.measures = true;
        request.waits_for_loudness = bgm::container_named(c.format).waits_for_loudness();
        const bgm::chosen_format format{&bgm::container_named(c.format), 0};
        const bgm::schedule plan = bgm::plan_schedule({&format, 1}, request);
        EXPECT_EQ(plan.loudness, c.when);
        EXPECT_EQ(plan.loudness_threads, c.threads);
        EXPECT_EQ(plan.measurement_decodes, c.decodes);
        // The format's own row decides it for its files.
        EXPECT_EQ(bgm::measures_decoded_peak(plan, bgm::container_named(c.format)), c.decodes);
    }
    bgm::schedule_request unmeasured;
    unmeasured.cores = 4;
    const bgm::chosen_format flac{&bgm::container_named("flac"), 0};
    EXPECT_EQ(bgm::plan_schedule({&flac, 1}, unmeasured).loudness, bgm::measuring::none);
    SKIP_THE_CASES_NOT_RUN(skipped);
}

// Side by side the costliest go first, so that the last to end is a short
// one; one at a time, in the run's order; measured, always the longest first.
TEST(schedule, orders_the_files_costliest_first_where_they_go_side_by_side) {
    using task = bgm::writing_task;
    constexpr std::size_t all = task::every_format;
    const bgm::chosen_format flac{&bgm::container_named("flac"), 0};
    bgm::schedule_request request;
    request.tracks = 4;
    request.cores = 8;
    request.lengths = {10, 30, 20, 30};
    const std::vector<std::size_t> longest = {1, 3, 2, 0};
    const bgm::schedule side_by_side = bgm::plan_schedule({&flac, 1}, request);
    ASSERT_GT(side_by_side.workers, 1u);
    EXPECT_EQ(side_by_side.writing_order,
              (std::vector<task>{{1, all}, {3, all}, {2, all}, {0, all}}));
    EXPECT_EQ(side_by_side.measuring_order, longest);
    request.jobs = 1;
    const bgm::schedule one = bgm::plan_schedule({&flac, 1}, request);
    EXPECT_EQ(one.writing_order, (std::vector<task>{{0, all}, {1, all}, {2, all}, {3, all}}));
    EXPECT_EQ(one.measuring_order, longest);

    // FLAC costs a fifth of Opus a minute: a short Opus file goes before a
    // long FLAC one, and the long FLAC before the short.
    const bgm::chosen_format flac_and_opus[] = {flac, {&bgm::container_named("opus"), 0}};
    request.jobs = 0;
    request.tracks = 2;
    request.lengths = {10, 30};
    EXPECT_EQ(bgm::plan_schedule(flac_and_opus, request).writing_order,
              (std::vector<task>{{1, 1}, {0, 1}, {1, 0}, {0, 0}}));
}

TEST(schedule, a_name_no_row_has_is_refused) {
    EXPECT_THROW(bgm::container_named("aiff"), std::invalid_argument);
    EXPECT_EQ(bgm::container_named("wav").extension, ".wav");
}

} // namespace
