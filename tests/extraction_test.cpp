/*
 * Runs the extractor against a generated data file and compares what it leaves behind: its output
 * text, its exit status, the folder's listing and the bytes of the tracks. A test first makes a
 * scratch folder, which becomes the current folder, then the data file and any obstacle, and then
 * starts the tool, because the names used are relative. Expected tracks are computed from the
 * catalogue's offsets over the same counting bytes, so a wrong offset or loop shows as a byte
 * difference. The current folder, the umask, the file-size limit and signal handling belong to the
 * whole process, so a test that changes one puts it back.
 */
#include "paths.hpp"
#include "support.hpp"

#include "catalogue/catalogue.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

// Indexed by catalogue row, which counts from 0 while the names count from 1: track_names[1] is
// track 2. The list is already in sorted order.
const std::vector<std::string> track_names = {
    "01 harbor lights (slow take).wav",
    "02 harbor lights.wav",
    "03 Copper Kettle.wav",
    "04 Night Market Parade.wav",
    "05 over the Ridge.wav",
    "06 雨あがりの港町.wav",
    "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav",
};

// Standard output opens with this line even when the data file is then not found. Its repeat=2 is
// why default_track lays the loop section down twice.
const std::string default_summary = "track=1-7 , repeat=2 , fade=0 , fade pattern=0\n";

std::string create_line(std::size_t row) {
    return "Create " + track_names[row] + " ...\n";
}

// The intro once and the loop section twice, straight from the counting file.
std::string default_track(std::size_t row) {
    const auto& entry = bgm::track_catalogue[row];
    // The first range already holds the loop section once, so the second adds just the repeat. For
    // track 2 that is 7752136 + 7264852 = 15016988 bytes, which with the header gives the
    // 15017032-byte file that the file-size test counts on.
    const std::string data = counting_bytes(
        {{entry.start_offset, entry.end_offset}, {entry.loop_offset, entry.end_offset}});
    return expected_header(static_cast<std::uint32_t>(data.size())) + data;
}

// Takes its own copy, so the shared track_names stays as it is. The result is sorted because
// comparing it with listing() goes position by position.
std::vector<std::string> with_data_file(std::vector<std::string> names) {
    names.push_back("rkbgm.dat");
    std::sort(names.begin(), names.end());
    return names;
}

TEST(extraction, default_run_writes_all_seven_tracks_and_replaces_an_old_file) {
    scratch_folder folder;
    make_counting_data();
    // Longer than the 15017032 bytes of the new track 2, so writing over the old file without
    // cutting it short would leave a tail of x's and fail the comparison.
    write_file(track_names[1], std::string(20000000, 'x'));

    const run_result result = run_tool();

    std::string expected_out = default_summary;
    for (std::size_t row = 0; row < 7; ++row)
        expected_out += create_line(row);
    EXPECT_EQ(result.out, expected_out);
    EXPECT_EQ(result.status, 0);
    // An exact listing also shows that no temporary file was left behind.
    EXPECT_EQ(listing(), with_data_file(track_names));
    for (std::size_t row = 0; row < 7; ++row)
        EXPECT_TRUE(same_bytes(read_file(track_names[row]), default_track(row)))
            << track_names[row];
}

TEST(extraction, a_missing_or_unusable_data_file_is_not_found) {
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. It is called
        // after the scratch folder exists, so what it creates lands in there.
        void (*prepare)();
    } cases[] = {
        {"no data file", [] {}},
        {"a folder named rkbgm.dat", [] { fs::create_directory("rkbgm.dat"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        c.prepare();
        // Taken after prepare(), so the folder named rkbgm.dat is part of it and the run itself
        // must add or remove nothing.
        const auto before = listing();
        const run_result result = run_tool();
        EXPECT_EQ(result.out, default_summary + "rkbgm.dat not found.");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(listing(), before);
    }
}

TEST(extraction, the_data_file_beside_the_folder_is_not_looked_for) {
    scratch_folder folder;
    make_counting_data();
    fs::create_directory("inner");
    fs::current_path("inner");
    const run_result result = run_tool();
    EXPECT_EQ(result.out, default_summary + "rkbgm.dat not found.");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing().empty());
    // Steps back out, so that the scratch folder is not destroyed while the process still stands
    // inside it.
    fs::current_path("..");
}

// Standard output keeps its text as it was; standard error says where the
// default was looked for, and what to do, on a line of its own; or, where a
// folder of that name is in its place, why it cannot be read.
TEST(extraction, a_missing_data_file_says_where_it_was_looked_for_on_standard_error) {
    scratch_folder folder;
    // In C++20 u8string() gives char8_t text, which does not convert to std::string, so the bytes
    // are copied across unchanged.
    const std::u8string here_u8 = fs::current_path().u8string();
    const std::string here(here_u8.begin(), here_u8.end());
    const std::string hint = "bgm_extract: looked for rkbgm.dat in " + here +
                             ": put bgm_extract in the game's folder, or give --data=FILE\n";
    fs::create_directory("folder");
    fs::create_directory("folder/rkbgm.dat");
    // Both texts are compared whole. With --stdout the summary and the not-found line move to
    // standard error, leaving standard output empty for audio.
    const struct {
        std::vector<std::string> arguments;
        std::string out, err;
        // Cases that name no folder run in the scratch folder itself; the last one starts inside
        // the folder that holds a directory called rkbgm.dat.
        const char* in = ".";
    } cases[] = {
        {{}, default_summary + "rkbgm.dat not found.", hint},
        {{"--stdout", "t2"},
         "",
         "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nrkbgm.dat not found.\n" + hint},
        // The user's own path is what was looked for.
        {{"--data=missing.dat"}, default_summary + "missing.dat not found.", ""},
#ifndef _WIN32
        {{},
         default_summary + "rkbgm.dat not found.",
         "bgm_extract: cannot read rkbgm.dat in " + here + "/folder: Is a directory\n",
         "folder"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("the default in ") + c.in
                                         : c.arguments.front());
        fs::current_path(c.in);
        // GoogleTest allows one capture of a stream at a time, so each pass must collect its text
        // before the next begins.
        testing::internal::CaptureStderr();
        const run_result result = run_tool(c.arguments);
        // Back to the absolute path before the next case, whose folder is given relative to it.
        fs::current_path(here_u8);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 1);
    }
}

#ifndef _WIN32
// On a terminal, where both streams show on one screen, standard error's line
// does not join the one standard output left open.
TEST(extraction, on_a_terminal_the_missing_data_files_hint_starts_a_line_of_its_own) {
    scratch_folder folder;
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so both streams
    // arrive through one descriptor in the order they were written.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execl(bgm_extract_path, "bgm_extract", static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit skips the destructors and exit
        // handlers copied from the test process, and 127 cannot pass for the expected status 1.
        _exit(127);
    }
    ASSERT_GT(child, 0) << "no pseudo-terminal: " << std::strerror(errno);
    std::string shown;
    char bytes[4096];
    // Until the child has gone and the terminal reads as ended (EIO).
    for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
        shown.append(bytes, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    // Waits after the terminal has been drained: a child blocked on a full terminal buffer would
    // not exit, and both sides would hang.
    waitpid(child, &status, 0);
    EXPECT_TRUE(exited_with(status, 1)) << shown;
    const std::string here = fs::current_path().string();
    // The terminal turns each newline into \r\n on its way out, hence the endings here.
    EXPECT_EQ(shown, "track=1-7 , repeat=2 , fade=0 , fade pattern=0\r\nrkbgm.dat not found.\r\n"
                     "bgm_extract: looked for rkbgm.dat in " +
                         here + ": put bgm_extract in the game's folder, or give --data=FILE\r\n");
}
#endif

TEST(extraction, a_folder_in_the_way_fails_its_track_only) {
    scratch_folder folder;
    make_counting_data();
    // The inner folder makes the obstacle non-empty, and finding it afterwards shows that the
    // obstacle was not cleared away to make room.
    fs::create_directories(path_of(track_names[2]) / "keep");

    const run_result result = run_tool();

    std::string expected_out = default_summary;
    for (std::size_t row = 0; row < 7; ++row) {
        expected_out += create_line(row);
        if (row == 2)
            expected_out += "Cannot write 03 Copper Kettle.wav: Is a directory\n";
    }
    EXPECT_EQ(result.out, expected_out);
    EXPECT_EQ(result.status, 1);
    // The folder in the way is listed under its track's name, so the listing looks the same as
    // after a full success.
    EXPECT_EQ(listing(), with_data_file(track_names));
    EXPECT_TRUE(fs::is_directory(path_of(track_names[2]) / "keep"));
    EXPECT_TRUE(same_bytes(read_file(track_names[3]), default_track(3)));
}

TEST(extraction, a_short_data_file_skips_the_tracks_it_cannot_hold) {
    scratch_folder folder;
    // Holds tracks 2, 5, 6 and 4 (up to byte 45834776) and part of track 3.
    make_counting_data(50000000);
    // Track 3 needs 66306460 bytes and the data file has 50000000, so this earlier file must come
    // through untouched.
    write_file(track_names[2], "earlier");

    const run_result result = run_tool();

    // The need is measured from the start of the data file to the track's end, not by the track's
    // own length: track 1 needs 92476188 bytes though its default output is 10588032.
    const std::string short_file = ": rkbgm.dat has 50000000 bytes, needs ";
    EXPECT_EQ(result.out, default_summary + create_line(0) + "Cannot write " + track_names[0] +
                              short_file + "92476188\n" + create_line(1) + create_line(2) +
                              "Cannot write " + track_names[2] + short_file + "66306460\n" +
                              create_line(3) + create_line(4) + create_line(5) + create_line(6) +
                              "Cannot write " + track_names[6] + short_file + "86987548\n");
    EXPECT_EQ(result.status, 1);
    // Tracks 1 and 7 leave no file at all; track 3 is listed because of its earlier one.
    EXPECT_EQ(listing(), with_data_file({track_names[1], track_names[2], track_names[3],
                                         track_names[4], track_names[5]}));
    EXPECT_EQ(read_file(track_names[2]), "earlier");
    EXPECT_TRUE(same_bytes(read_file(track_names[5]), default_track(5)));
}

TEST(extraction, one_track_with_settings_writes_only_that_file) {
    scratch_folder folder;
    make_counting_data();

    // t2 narrows the range to 2-2, the bare 3 is the repeat count and p3 the fade pattern. With
    // fade=0 the pattern changes no sample.
    const run_result result = run_tool({"t2", "3", "p3"});

    EXPECT_EQ(result.out, "track=2-2 , repeat=3 , fade=0 , fade pattern=3\n" + create_line(1));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(listing(), with_data_file({track_names[1]}));
    // 16, 487300 and 7752152 are track 2's start, loop and end.
    const std::string data = counting_bytes({{16, 7752152}, {487300, 7752152}, {487300, 7752152}});
    // One pass from the start and two more of the loop: 7752136 + 2 * 7264852 = 22281840 bytes of
    // data.
    EXPECT_TRUE(same_bytes(read_file(track_names[1]), expected_header(22281840) + data));
}

TEST(extraction, refusals_and_help_touch_nothing) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out_start;
    } cases[] = {
        {{"t8"}, 2, "track number must be 1-7\n"},
        {{"0", "f40"}, 2, "repeat must be 1-10\n"},
        {{"-h"}, 0, "Usage: bgm_extract "},
        {{"t2", "--help"}, 0, "Usage: bgm_extract "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        scratch_folder folder;
        // Large enough for track 2, so a run that carried on after a refusal or the help would
        // leave a file and fail the listing check.
        make_counting_data(7752152);
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        // A refusal is the whole output, with no summary line; help is checked by its opening
        // alone.
        if (c.status == 2) {
            EXPECT_EQ(result.out, c.out_start);
        }
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

#ifndef _WIN32

// Lowers the file-size limit, which makes a full disk on any machine.
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Lowers the soft limit and leaves the hard one, since an unprivileged process could not
        // raise a hard limit again in the destructor.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
        // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it
        // lets the write fail with EFBIG, the "File too large" that the test expects.
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~file_size_limit() {
        // The limit goes back before the handler, so the default action is never in force while
        // the limit is still low.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

  private:
    rlimit saved_{};
    void (*saved_handler_)(int);
};

TEST(extraction, a_failed_write_leaves_the_earlier_file_and_no_temporary) {
    scratch_folder folder;
    make_counting_data();
    write_file(track_names[1], "earlier");

    run_result result{};
    {
        // Track 1's file (10588032 bytes) fits; track 2's (15017032) does not.
        file_size_limit limit(12000000);
        result = run_tool({});
    }

    // Searched for rather than compared whole, because the other tracks too large for the limit
    // add failure lines of their own.
    EXPECT_NE(
        result.out.find(create_line(1) + "Cannot write 02 harbor lights.wav: File too large\n"),
        std::string::npos)
        << result.out;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(track_names[1]), "earlier");
    EXPECT_TRUE(same_bytes(read_file(track_names[0]), default_track(0)));
    // Every other track is too large: only track 1's new file and the old one are there.
    EXPECT_EQ(listing(), with_data_file({track_names[0], track_names[1]}));
}

TEST(extraction, new_files_get_the_permissions_of_a_plain_create) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        scratch_folder folder;
        make_counting_data(7752152); // up to the end of track 2
        // umask can be read only by setting it, so the old value comes from this call and is
        // restored before any check can leave the test.
        const mode_t saved = umask(mask);
        const run_result result = run_tool();
        umask(saved);
        EXPECT_EQ(result.status, 1) << "only track 2 fits in this data file";
        struct stat status {};
        ASSERT_EQ(stat(track_names[1].c_str(), &status), 0);
        // 022 gives 0644 and 027 gives 0640. A temporary made with mkstemp's 0600 and renamed as
        // it is would fail here.
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    }
}

TEST(extraction, an_interrupted_run_removes_its_temporary) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        scratch_folder folder;
        make_counting_data();
        write_file(track_names[0], "earlier");

        int status = 0;
        ASSERT_TRUE(interrupt_a_run(bgm_extract_path, {}, signal_number, status))
            << "the run ended too soon";
        // The process must end by the signal itself, not by an ordinary exit after its cleanup, so
        // that whoever started it can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_FALSE(has_temporary());
        // Stopped while writing track 1 as a rule; if it got past it, the file is whole.
        if (read_file(track_names[0]) != "earlier") {
            EXPECT_TRUE(same_bytes(read_file(track_names[0]), default_track(0)));
        }
    }
}

TEST(extraction, a_signal_ignored_from_the_start_changes_nothing) {
    // A program started with a signal ignored, as nohup does with SIGHUP, inherits that.
    // Installing a handler regardless would end the run here instead of letting it finish with
    // status 0.
    for (const int signal_number : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        scratch_folder folder;
        make_counting_data();

        int status = 0;
        ASSERT_TRUE(interrupt_a_run(bgm_extract_path, {}, signal_number, status, true))
            << "the run ended too soon";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(listing(), with_data_file(track_names));
        for (std::size_t row = 0; row < 7; ++row)
            EXPECT_TRUE(same_bytes(read_file(track_names[row]), default_track(row)))
                << track_names[row];
    }
}

#endif

} // namespace
