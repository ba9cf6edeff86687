/*
 * Runs the tool with fade settings and compares each WAV file with bytes built independently: the
 * spans played are joined from the counting data, then faded() is applied over the last seconds.
 * Small f fades within the repetitions asked for, while capital F plays them in full and fades
 * over music added after them.
 */
#include "support.hpp"

#include "render/fade.hpp"

#include <gtest/gtest.h>

namespace {

using namespace test;

// Track 2 and track 1, whose loop section (5099348 bytes, 28.9 s) is shorter
// than the longest fades.

struct fade_case {
    std::vector<std::string> arguments;
    std::string file;
    // What is played, in data-file offsets, worked out by hand.
    std::vector<span> played;
    // The length as a positive number for both f and F; the extra music of F is already in the
    // spans.
    std::int32_t fade_seconds;
    std::int32_t pattern;
};

// Thirty seconds are 5292000 bytes, 192652 more than track 1's loop section. With f30 the fade
// therefore starts that far before the last repetition; with F30 one whole section is added and
// then 192652 bytes of the next.
const fade_case fade_cases[] = {
    {{"t2", "1", "f10"}, "02 harbor lights.wav", {{s2, e2}}, 10, 0},
    {{"t2", "f10", "p1"}, "02 harbor lights.wav", {{s2, e2}, {l2, e2}}, 10, 1},
    {{"t2", "F10", "p2"},
     "02 harbor lights.wav",
     {{s2, e2}, {l2, e2}, {l2, l2 + 10 * second}},
     10,
     2},
    {{"t2", "f0", "p3"}, "02 harbor lights.wav", {{s2, e2}, {l2, e2}}, 0, 3},
    {{"t2", "F0", "p1"}, "02 harbor lights.wav", {{s2, e2}, {l2, e2}}, 0, 1},
    // Track 1: the fade reaches back across a repetition boundary...
    {{"t1", "f30", "3", "p3"},
     "01 harbor lights (slow take).wav",
     {{s1, e1}, {l1, e1}, {l1, e1}},
     30,
     3},
    {{"t1", "f30", "1", "p1"}, "01 harbor lights (slow take).wav", {{s1, e1}}, 30, 1},
    // ...or plays on through one more loop section and into the next.
    {{"t1", "F30"},
     "01 harbor lights (slow take).wav",
     {{s1, e1}, {l1, e1}, {l1, e1}, {l1, l1 + 30 * second - (e1 - l1)}},
     30,
     0},
    {{"t1", "F29", "1", "p3"},
     "01 harbor lights (slow take).wav",
     {{s1, e1}, {l1, e1}, {l1, l1 + 29 * second - (e1 - l1)}},
     29,
     3},
};

TEST(fade_run, the_last_seconds_played_fade_out) {
    // One folder serves all cases: each run replaces its track's file, which is read before the
    // next run starts.
    scratch_folder folder;
    make_counting_data();
    for (const auto& c : fade_cases) {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);

        const run_result result = run_tool(c.arguments);
        ASSERT_EQ(result.status, 0) << result.out;

        const std::string data = faded(counting_bytes(c.played), c.fade_seconds, c.pattern);
        const std::string expected =
            expected_header(static_cast<std::uint32_t>(data.size())) + data;
        EXPECT_TRUE(same_bytes(read_file(c.file), expected));
    }
}

TEST(fade_run, the_fade_shows_in_the_summary_line) {
    scratch_folder folder;
    make_counting_data();
    // The sign tells the two kinds apart in the summary: F12 shows as -12, and F-12 turns back
    // into 12, the same as a small f.
    EXPECT_EQ(
        run_tool({"t5", "F-12", "p2", "4"}).out,
        "track=5-5 , repeat=4 , fade=12 , fade pattern=2\nCreate 05 over the Ridge.wav ...\n");
    // The first 48 characters are exactly the summary without its newline.
    EXPECT_EQ(run_tool({"t5", "F12"}).out.substr(0, 48),
              "track=5-5 , repeat=2 , fade=-12 , fade pattern=0");
}

} // namespace
