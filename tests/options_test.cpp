// The long options: how they are read beside the settings, and what each one
// does to a run.
#include "paths.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <iterator>
#include <optional>

#ifdef _WIN32
#include <process.h>
#endif

namespace {

using namespace test;

struct expected_options {
    std::string output_dir, data_path;
    bool loop_points, tags;
    bgm::listing list;
};

struct option_case {
    std::vector<const char*> arguments;
    bgm::command_line_request request;
    std::int32_t repeat, track; // the settings read, when extracting
    expected_options options;   // likewise
    std::string message;        // what a refusal prints
};

using request = bgm::command_line_request;
constexpr auto off = bgm::listing::none;
constexpr auto table = bgm::listing::text;
const expected_options none{"", "", false, false, off};

const option_case option_cases[] = {
    {{"--loop-points"}, request::extract, 2, 0, {"", "", true, false, off}, ""},
    {{"--tags"}, request::extract, 2, 0, {"", "", false, true, off}, ""},
    {{"--list"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
    {{"--list=text"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
#ifdef BGM_HAVE_JSON
    {{"--list=json", "--list"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
#else
    {{"--list=json", "--list"},
     request::refused,
     2,
     0,
     none,
     "--list=json is not built in (it needs nlohmann-json3-dev)\n"},
#endif
    {{"--output-dir=out"}, request::extract, 2, 0, {"out", "", false, false, off}, ""},
    {{"--output-dir", "out"}, request::extract, 2, 0, {"out", "", false, false, off}, ""},
    {{"--data=a=b.dat"}, request::extract, 2, 0, {"", "a=b.dat", false, false, off}, ""},
    // The word after an option that takes a value is its value, whatever it looks like.
    {{"--data", "t3"}, request::extract, 2, 0, {"", "t3", false, false, off}, ""},
    {{"--output-dir=a", "--output-dir=b"},
     request::extract,
     2,
     0,
     {"b", "", false, false, off},
     ""},
    // Mixed with the settings in any order.
    {{"3", "--tags", "t2", "--loop-points", "5"},
     request::extract,
     5,
     2,
     {"", "", true, true, off},
     ""},
    {{"--version"}, request::show_version, 2, 0, none, ""},
    {{"--frobnicate", "--version"}, request::show_version, 2, 0, none, ""},
    {{"--frobnicate", "--help"}, request::show_help, 2, 0, none, ""},
    {{"--frobnicate"}, request::refused, 2, 0, none, "unknown option --frobnicate (see --help)\n"},
    {{"t2", "--Tags"}, request::refused, 2, 0, none, "unknown option --Tags (see --help)\n"},
    // A flag takes no value.
    {{"--tags=3"}, request::refused, 2, 0, none, "option --tags takes no value (see --help)\n"},
    {{"--list=yes"}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--list="}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--list=JSON"}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--loop-points=x"},
     request::refused,
     2,
     0,
     none,
     "option --loop-points takes no value (see --help)\n"},
    // Help and version are looked for among the arguments, not among values.
    {{"--output-dir", "-h"}, request::extract, 2, 0, {"-h", "", false, false, off}, ""},
    {{"--data", "--version", "--output-dir", "/?"},
     request::extract,
     2,
     0,
     {"/?", "--version", false, false, off},
     ""},
    {{"--tags", "--help"}, request::show_help, 2, 0, none, ""},
    // Echoed text cannot drive the terminal or forge a line.
    {{"--x\x1b]0;pwned\a\x1b[2J"},
     request::refused,
     2,
     0,
     none,
     "unknown option --x\\e]0;pwned\\x07\\e[2J (see --help)\n"},
    {{"--a\nCreate x\xc2\x9b\x9b\x7f\xe9\x9b\xa8"},
     request::refused,
     2,
     0,
     none,
     "unknown option --a\\nCreate x\\x9b\\x9b\\x7f\xe9\x9b\xa8 (see --help)\n"},
    {{"--loop"}, request::refused, 2, 0, none, "unknown option --loop (see --help)\n"},
    {{"--data"}, request::refused, 2, 0, none, "option --data needs a value (see --help)\n"},
    {{"--output-dir="},
     request::refused,
     2,
     0,
     none,
     "option --output-dir needs a value (see --help)\n"},
};

std::string shown(const std::vector<const char*>& arguments) {
    std::string text;
    for (const char* argument : arguments)
        text += std::string("\"") + argument + "\" ";
    return text;
}

TEST(options, tags_of_exactly_64_kib_in_all_are_taken) {
    const std::string most = "--tag=A=" + std::string(65534, 'x');
    const auto taken = parse_arguments({most.c_str(), "t2"});
    EXPECT_EQ(taken.request, request::extract) << taken.printed;
    ASSERT_EQ(taken.options.added_tags.size(), 1u);
    EXPECT_EQ(taken.options.added_tags[0].second.size(), 65534u);
}

TEST(options, are_read_beside_the_settings) {
    for (const auto& c : option_cases) {
        SCOPED_TRACE(shown(c.arguments));
        const auto [got, printed, settings, options] = parse_arguments(c.arguments);
        EXPECT_EQ(printed, c.message);
        ASSERT_EQ(got, c.request);
        if (got != request::extract)
            continue;
        EXPECT_EQ(settings.repeat_count, c.repeat);
        EXPECT_EQ(settings.last_track, c.track == 0 ? 7 : c.track);
        EXPECT_EQ(options.output_dir, c.options.output_dir);
        EXPECT_EQ(options.data_path, c.options.data_path);
        EXPECT_EQ(options.loop_points, c.options.loop_points);
        EXPECT_EQ(options.tags, c.options.tags);
        EXPECT_EQ(options.list, c.options.list);
    }
}

TEST(options, arguments_that_are_no_long_option_keep_their_reading) {
    // Not "--" and a letter: these are still repeat counts, refused as before.
    for (const char* argument : {"--3", "-f5", "--", "---tags", "-tags", "--_x"}) {
        SCOPED_TRACE(argument);
        scratch_folder folder;
        const run_result result = run_tool({argument});
        EXPECT_EQ(result.out, "repeat must be 1-10\n");
        EXPECT_EQ(result.status, 2);
    }
}

#ifdef BGM_HAVE_PLAY
constexpr bool play_built = true;
#else
constexpr bool play_built = false;
#endif

// --play writes nothing; a build without SDL2 refuses it first.
std::string play_refused(const std::string& other) {
    if (!play_built)
        return "--play is not built in (it needs libsdl2-dev)\n";
    return "--play has no meaning with " + other + ": it writes nothing\n";
}

const std::string split_refusal = "--split writes the intro and one loop section; a repeat "
                                  "count or a fade has no meaning with it\n";

const std::string name_refused = "tag name must be printable ASCII other than ~, and not empty\n";

TEST(options, refusals_come_before_anything_is_printed_or_opened) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--frobnicate", "t2"}, "unknown option --frobnicate (see --help)\n"},
        {{"--tags", "t9"}, "track number must be 1-7\n"},
        {{"--list", "11"}, "repeat must be 1-10\n"},
        {{"--output-dir=missing", "f31"}, "fade must be 0-30\n"},
        // A split file holds the intro or one loop section: any repeat count
        // or fade on the line is refused, even one that changes nothing.
        {{"--split", "2"}, split_refusal},
        {{"f0", "--split"}, split_refusal},
        {{"--split", "F5", "--flac"},
         bgm::container_named("flac").built()
             ? split_refusal
             : std::string(bgm::container_named("flac").not_built) + "\n"},
        {{"--split", "t2", "--list", "1"}, split_refusal},
        {{"--play", "--playlist"}, play_refused("--playlist")},
        {{"--play", "--list"}, play_refused("--list")},
#ifdef BGM_HAVE_LOUDNESS
        {{"--play", "--replaygain"}, play_refused("--replaygain")},
#else
        {{"--replaygain"}, "--replaygain is not built in (it needs libebur128-dev)\n"},
#endif
        {{"--split", "--play"}, play_refused("--split")},
        {{"--play", "--output-dir=x"}, play_refused("--output-dir")},
        // A build without SDL2 says so first.
        {{"t2", "--play", "--flac"},
         !play_built || bgm::container_named("flac").built()
             ? play_refused("--flac")
             : std::string(bgm::container_named("flac").not_built) + "\n"},
        // A tag of the user's own: a name of printable ASCII, a value of
        // UTF-8 that holds no control character.
        {{"--tag=ALBUM"}, "tag must be NAME=VALUE\n"},
        {{"--tag", "=x", "t2"}, name_refused},
        {{"--tag=N\xc3\xa4me=x"}, name_refused},
        {{"--tag=A\tB=x"}, name_refused},
        // "~" is printable, but no part of a Vorbis comment's name.
        {{"--tag=A~B=x", "--flac"}, name_refused},
        // The names the tool writes itself, whatever their case.
        {{"--tag=LOOPSTART=5"}, "tag LOOPSTART is the tool's own: --loop-points writes it\n"},
        {{"--tag=loop_end=5"}, "tag loop_end is the tool's own: --loop-points writes it\n"},
        {{"--tag=LoopLength=5"}, "tag LoopLength is the tool's own: --loop-points writes it\n"},
        {{"--tag=LOOP_START=5"}, "tag LOOP_START is the tool's own: --loop-points writes it\n"},
        {{"--tag=replaygain_track_gain=0"},
         "tag replaygain_track_gain is the tool's own: --replaygain writes it\n"},
        {{"--tag=R128_ALBUM_GAIN=0"},
         "tag R128_ALBUM_GAIN is the tool's own: --replaygain writes it\n"},
        {{"--tag=METADATA_BLOCK_PICTURE=x"},
         "tag METADATA_BLOCK_PICTURE is the tool's own: --picture writes it\n"},
        {{"--tag=A=line\nbreak"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xff"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xc0\xaf"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xed\xa0\x80"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xc2\x85"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\x7f"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xe6\xb8"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag"}, "option --tag needs a value (see --help)\n"},
        // 64 KiB in all, counting each name, its "=" and its value: one byte more.
        {{"--tag=A=" + std::string(65535, 'x')}, "tags must be at most 64 KiB in all\n"},
        {{"--tag=A=" + std::string(32766, 'x'), "--tag=B=" + std::string(32767, 'x')},
         "tags must be at most 64 KiB in all\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front().substr(0, 40));
        scratch_folder folder;
        make_counting_data(7752152);
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

TEST(options, version_names_the_program_and_the_formats_of_the_build) {
    const run_result result = run_tool({"t9", "--version"});
    EXPECT_EQ(result.status, 0);
    std::string formats = "wav";
    for (const char* name : {"flac", "vorbis", "opus", "mp3", "m4a"})
        if (bgm::container_named(name).built())
            formats += std::string(", ") + name;
    EXPECT_EQ(result.out, "bgm_extract " BGM_TEST_VERSION " (" + formats + ")\n");
}

#ifdef _WIN32
// The arguments reach the program as UTF-16 and are read as such, whatever the
// code page: the real executable, with Japanese folder names.
TEST(options, arguments_are_read_in_utf16) {
    scratch_folder folder;
    fs::create_directories(path_of("ゲーム"));
    fs::create_directories(path_of("出力"));
    fs::current_path(path_of("ゲーム"));
    make_counting_data(7752152);
    fs::current_path(folder.path());

    const std::wstring program = path_of(bgm_extract_path).wstring();
    const wchar_t* argv[] = {L"bgm_extract",       L"t2",  L"1", L"--data=ゲーム\\rkbgm.dat",
                             L"--output-dir=出力", nullptr};
    const intptr_t status = _wspawnv(_P_WAIT, program.c_str(), argv);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_bytes(read_file("出力/02 harbor lights.wav"),
                           expected_header(7752136) + counting_bytes({{s2, e2}})));
}
#endif

// The option table is the one list; the texts are written by hand, so each
// must be held against it.
TEST(options, help_and_the_manual_name_every_option) {
    testing::internal::CaptureStdout();
    bgm::print_usage();
    const std::string help = testing::internal::GetCapturedStdout();
#ifndef _WIN32
    // The manual is for the hosts that install it; roff writes "-" as "\-".
    std::string manual = read_file(manual_path);
    for (std::size_t at; (at = manual.find("\\-")) != manual.npos;)
        manual.replace(at, 2, "-");
#endif
    // The whole name: "--tags" does not name "--tag".
    const auto names_it = [](const std::string& text, const std::string& name) {
        for (std::size_t at = text.find("--" + name); at != text.npos;
             at = text.find("--" + name, at + 1)) {
            const std::size_t after = at + 2 + name.size();
            if (after == text.size() ||
                !(std::islower(static_cast<unsigned char>(text[after])) || text[after] == '-'))
                return true;
        }
        return false;
    };
    const std::vector<std::string> names = bgm::long_option_names();
    EXPECT_GT(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names_it(help, name));
#ifndef _WIN32
        EXPECT_TRUE(names_it(manual, name));
#endif
    }
}

// The help's example of a --name with blanks, as the host's own prompt is
// given it: sh on POSIX hosts, and cmd.exe on Windows, which takes single
// quotes as letters, so that the tool sees "-" as a stray word.
TEST(options, the_helps_name_example_works_at_the_hosts_prompt) {
    testing::internal::CaptureStdout();
    bgm::print_usage();
    const std::string help = testing::internal::GetCapturedStdout();
#ifdef _WIN32
    const std::string example = "\"--name={nn} - {title}\"";
#else
    const std::string example = "--name='{nn} - {title}'";
#endif
    EXPECT_NE(help.find(" as " + example + "; "), std::string::npos) << help;
    const std::string written = "02 - harbor lights.wav";
    scratch_folder folder;
    make_counting_data(7752152);
#ifdef _WIN32
    fs::path program = fs::absolute(path_of(bgm_extract_path));
    program.make_preferred();
    // _wsystem hands the line to cmd.exe /c, which drops its outer quotes.
    const auto at_the_prompt = [&program](const std::string& name) {
        const std::wstring line = L"\"\"" + program.wstring() + L"\" t2 1 " +
                                  std::wstring(name.begin(), name.end()) + L" >said.txt 2>&1\"";
        return _wsystem(line.c_str());
    };
    EXPECT_EQ(at_the_prompt(example), 0) << read_file("said.txt");
    EXPECT_EQ(read_file(written).size(), 44u + (7752152 - 16));
    fs::remove(path_of(written));
    EXPECT_EQ(at_the_prompt("--name='{nn} - {title}'"), 2);
    EXPECT_EQ(read_file("said.txt"), "repeat must be 1-10\n");
#else
    const process_result run =
        run_executable("/bin/sh", {"-c", "exec \"$0\" t2 1 " + example, bgm_extract_path});
    EXPECT_TRUE(exited_with(run.wait_status, 0)) << run.out << run.err;
    EXPECT_EQ(read_file(written).size(), 44u + (7752152 - 16));
#endif
}

} // namespace
