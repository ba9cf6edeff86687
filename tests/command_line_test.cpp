/*
 * Checks how command-line words turn into run settings and which settings are refused. Each table
 * row passes two stages: the parser must answer extract even for a bad value, and check_settings
 * then accepts the result or prints the one refusal the row expects. The settings object carries
 * the values from the first stage to the second. A separate test covers the help words, where only
 * the parser's answer counts.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct accepted {
    // The with_ helpers fill these by position, so a change of order here must be made there too.
    // fade is signed: f3 gives 3 and F3 gives -3. Without a track argument first and last are 0
    // and 7; t5 makes both 5.
    std::int32_t repeat, fade, pattern, first, last;
};

struct command_line_case {
    // Without the program name, which parse puts in front.
    std::vector<const char*> arguments;
    std::optional<accepted> settings; // empty when refused
    std::string message;              // what a refusal prints
};

// Whole lines with their newline, as the captured output is compared in full and a second message
// would fail the row. They must stay above the table, which copies them while the globals are
// initialised in order.
const std::string repeat_refused = "repeat must be 1-10\n";
const std::string fade_refused = "fade must be 0-30\n";
const std::string pattern_refused = "fade pattern must be 0-3\n";
const std::string track_refused = "track number must be 1-7\n";

accepted with_repeat(std::int32_t r) {
    return {r, 0, 0, 0, 7};
}
// The 2 is the repeat count of a run that names none, as in the table's first row.
accepted with_fade(std::int32_t f) {
    return {2, f, 0, 0, 7};
}
accepted with_pattern(std::int32_t p) {
    return {2, 0, p, 0, 7};
}
accepted with_track(std::int32_t t) {
    return {2, 0, 0, t, t};
}

// The rows with several faults pin the order of the checks: repeat, fade, pattern, track. Wrapped
// to 32 bits, some of the long numbers would land in range: 4294967298 is 2^32 + 2 and would pass
// as 2, and t4294967299 as track 3. F-2147483648 matters because its negation does not fit in 32
// bits.
const command_line_case cases[] = {
    {{}, accepted{2, 0, 0, 0, 7}, ""},
    // A bare number, read the way the C library reads one.
    {{"3"}, with_repeat(3), ""},
    {{"+3"}, with_repeat(3), ""},
    {{" 3"}, with_repeat(3), ""},
    {{"\t\n\v\f\r 4"}, with_repeat(4), ""},
    {{"3x"}, with_repeat(3), ""},
    {{"10"}, with_repeat(10), ""},
    {{"1"}, with_repeat(1), ""},
    {{"007"}, with_repeat(7), ""},
    {{"-3"}, std::nullopt, repeat_refused},
    {{"11"}, std::nullopt, repeat_refused},
    {{"+-3"}, std::nullopt, repeat_refused},
    {{"- 3"}, std::nullopt, repeat_refused},
    // No dash options: these are repeat counts of 0.
    {{"-f5"}, std::nullopt, repeat_refused},
    {{"x5"}, std::nullopt, repeat_refused},
    {{""}, std::nullopt, repeat_refused},
    {{"r3"}, std::nullopt, repeat_refused},
    // Over-long numbers clamp instead of wrapping into range.
    {{"2147483648"}, std::nullopt, repeat_refused},
    {{"4294967298"}, std::nullopt, repeat_refused},
    {{"99999999999999999999999"}, std::nullopt, repeat_refused},
    {{"-4294967294"}, std::nullopt, repeat_refused},
    // Fades: f is inside the last repetition, F after it; F negates.
    {{"f"}, with_fade(0), ""},
    {{"F0"}, with_fade(0), ""},
    {{"f3"}, with_fade(3), ""},
    {{"F3"}, with_fade(-3), ""},
    {{"F-5"}, with_fade(5), ""},
    {{"f-5"}, with_fade(-5), ""},
    {{"f30"}, with_fade(30), ""},
    {{"F30"}, with_fade(-30), ""},
    {{"f 7s"}, with_fade(7), ""},
    {{"f31"}, std::nullopt, fade_refused},
    {{"F31"}, std::nullopt, fade_refused},
    {{"f-31"}, std::nullopt, fade_refused},
    {{"F-2147483648"}, std::nullopt, fade_refused},
    {{"F-99999999999"}, std::nullopt, fade_refused},
    {{"F2147483648"}, std::nullopt, fade_refused},
    {{"f4294967301"}, std::nullopt, fade_refused},
    // Curves, checked even without a fade.
    {{"p3"}, with_pattern(3), ""},
    {{"P2"}, with_pattern(2), ""},
    {{"p"}, with_pattern(0), ""},
    {{"p4"}, std::nullopt, pattern_refused},
    {{"p-1"}, std::nullopt, pattern_refused},
    // Tracks.
    {{"t7"}, with_track(7), ""},
    {{"T3"}, with_track(3), ""},
    {{"t1"}, with_track(1), ""},
    {{"t3x"}, with_track(3), ""},
    {{"t0"}, std::nullopt, track_refused},
    {{"t"}, std::nullopt, track_refused},
    {{"t8"}, std::nullopt, track_refused},
    {{"t-1"}, std::nullopt, track_refused},
    {{"t4294967299"}, std::nullopt, track_refused},
    // A later argument overrides an earlier one.
    {{"t2", "t5"}, with_track(5), ""},
    {{"f5", "F5"}, with_fade(-5), ""},
    {{"5", "3"}, with_repeat(3), ""},
    {{"0", "3"}, with_repeat(3), ""},
    {{"3", "t2", "f10", "p3"}, accepted{3, 10, 3, 2, 2}, ""},
    // Several faults: only the first in check order.
    {{"0", "f40"}, std::nullopt, repeat_refused},
    {{"t9", "p9", "f40"}, std::nullopt, fade_refused},
    {{"t9", "p9"}, std::nullopt, pattern_refused},
};

// Quotes each argument, so that an empty one or a leading space can be seen in a failure's trace.
std::string shown(const std::vector<const char*>& arguments) {
    std::string text;
    for (const char* argument : arguments)
        text += std::string("\"") + argument + "\" ";
    return text;
}

bgm::command_line_request parse(const std::vector<const char*>& arguments,
                                bgm::run_settings& settings) {
    // The parser must pass over this first word. Read as an argument it would be a repeat count of
    // 0, like x5, and the row without arguments would be refused.
    std::vector<const char*> argv = {"bgm_extract"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return bgm::parse_command_line(argv, settings);
}

TEST(command_line, reads_or_refuses_each_setting) {
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.arguments));
        // Fresh for each row, so that fields the arguments leave alone hold their defaults and not
        // the previous row's values.
        bgm::run_settings settings;
        // A failed ASSERT leaves the test at once. It stands before the capture starts, so
        // standard output is not left captured.
        ASSERT_EQ(parse(c.arguments, settings), bgm::command_line_request::extract);
        testing::internal::CaptureStdout();
        const bool ok = bgm::check_settings(settings);
        const std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_EQ(ok, c.settings.has_value());
        EXPECT_EQ(printed, c.message);
        // A refused row has no expected values, and reading through the empty optional would be
        // undefined.
        if (c.settings) {
            EXPECT_EQ(settings.repeat_count, c.settings->repeat);
            EXPECT_EQ(settings.fade_seconds, c.settings->fade);
            EXPECT_EQ(settings.fade_pattern, c.settings->pattern);
            EXPECT_EQ(settings.first_track, c.settings->first);
            EXPECT_EQ(settings.last_track, c.settings->last);
        }
    }
}

TEST(command_line, help_anywhere_wins) {
    // The rows with t9 and f99 show that a value out of range, before or after the help word, does
    // not get in its way.
    const std::vector<std::vector<const char*>> helps = {
        {"--help"}, {"-h"}, {"/?"}, {"t9", "--help"}, {"3", "/?", "f99"}};
    for (const auto& arguments : helps) {
        SCOPED_TRACE(shown(arguments));
        bgm::run_settings settings;
        EXPECT_EQ(parse(arguments, settings), bgm::command_line_request::show_help);
    }
    // Only those exact words.
    for (const char* near_miss : {"-help", "--h", "-H", "/", "--help=1"}) {
        bgm::run_settings settings;
        // Extract says only that the word was not taken for help; the settings it leaves behind
        // are not checked here.
        EXPECT_EQ(parse({near_miss}, settings), bgm::command_line_request::extract) << near_miss;
    }
}

} // namespace
