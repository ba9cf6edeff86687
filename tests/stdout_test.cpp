// A track on standard output: the same bytes as its file, every message on
// standard error, and the refusals that keep audio off a terminal. Through the
// real executable, as a pipe and as a redirected file.
#include "encode/containers.hpp"
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifndef _WIN32

// The file that a WAV run of t2 leaves in the working folder. Its bytes are the reference the
// stream is compared with.
const std::string name_2 = "02 harbor lights.wav";
// As a stream's lines name it: no file of that name is made.
const std::string streamed_2 = name_2 + " (standard output)";

// Standard output into the file out.bin, as "> out.bin" would.
void into_a_file() {
    // A prepare step for the child, run before the program starts. O_TRUNC empties what an earlier
    // run left, so a later size or content check sees this run's output alone.
    const int file = open("out.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 1);
    // Descriptor 1 keeps the file open after dup2; the spare one is closed so the program does not
    // inherit it.
    close(file);
}

// For both lists of settings the track is first written as a file, read into memory and removed.
// The same settings then run twice with --stdout added, once into a pipe and once into out.bin,
// and both results must match the bytes read.
TEST(stdout_stream, holds_the_bytes_of_the_file_and_the_messages_go_to_standard_error) {
    scratch_folder folder;
    make_counting_data(7752152);
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"t2"}, {"t2", "1", "F3", "p2", "--loop-points", "--tags"}}) {
        SCOPED_TRACE(settings.size());
        ASSERT_EQ(run_tool(settings).status, 0);
        const std::string file = read_file(name_2);
        // Removed before the streamed runs, since the listing at the end of the round must show
        // that they made no file of this name.
        fs::remove(path_of(name_2));
        std::vector<std::string> arguments = settings;
        arguments.push_back("--stdout");

        const process_result piped = run_executable(bgm_extract_path, arguments);
        EXPECT_TRUE(exited_with(piped.wait_status, 0)) << piped.err;
        EXPECT_TRUE(same_bytes(piped.out, file));
        // Compares what follows the first line of standard error, so a message beyond the Create
        // line fails too. Were there no newline, find would give npos, npos + 1 wraps to 0, and
        // the whole text would be compared.
        EXPECT_EQ(piped.err.substr(piped.err.find('\n') + 1), "Create " + streamed_2 + " ...\n");

        const process_result redirected = run_executable(bgm_extract_path, arguments, into_a_file);
        EXPECT_TRUE(exited_with(redirected.wait_status, 0)) << redirected.err;
        EXPECT_TRUE(same_bytes(read_file("out.bin"), file));
        EXPECT_EQ(redirected.err, piped.err);
        // The test's own file has to go before the listing, which expects the data file alone.
        fs::remove("out.bin");
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"}) << "no file, no temporary";
    }
    // The header of the plain stream, built by hand.
    const process_result plain = run_executable(bgm_extract_path, {"t2", "1", "--stdout"});
    // The first 44 bytes are the WAV header. One pass of the track is 7752152 - 16 = 7752136 bytes
    // of audio, and the header must announce that length.
    EXPECT_EQ(plain.out.substr(0, 44), expected_header(7752152 - 16));
}

TEST(stdout_stream, needs_one_track_no_folder_and_no_terminal) {
    scratch_folder folder;
    make_counting_data(7752152);
    // Runs in the child and puts standard output on a new pseudo-terminal. Status 125 stands for a
    // system that has none; it differs from the 2 expected of a refusal, so the loop below can
    // tell the two apart.
    const auto on_a_terminal = [] {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            _exit(125);
        // O_NOCTTY keeps the terminal from becoming the child's controlling one. The first end,
        // `terminal`, is left open across the start of the program: once it closed, this end would
        // hang up and no longer answer as a terminal.
        const int other_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        if (other_end < 0)
            _exit(125);
        dup2(other_end, 1);
    };
    const struct {
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        std::string err;
    } cases[] = {
        {{"--stdout"}, [] {}, "--stdout needs one track (tN)\n"},
        {{"3", "--stdout", "f5"}, [] {}, "--stdout needs one track (tN)\n"},
        {{"t2", "--stdout", "--output-dir=."},
         [] {},
         "--stdout has no meaning with --output-dir: it writes one file, to standard output\n"},
        {{"t9", "--stdout"}, [] {}, "track number must be 1-7\n"},
        {{"t2", "--stdout", "--playlist"},
         [] {},
         "--stdout has no meaning with --playlist: it writes one file, to standard output\n"},
        {{"t2", "--stdout", "--split"},
         [] {},
         "--stdout has no meaning with --split: it writes one file, to standard output\n"},
        {{"t2", "--stdout"},
         on_a_terminal,
         "standard output is a terminal; redirect it or use a pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const process_result result = run_executable(bgm_extract_path, c.arguments, c.prepare);
        // Asked before the status check, which would otherwise fail. The skip leaves the whole
        // test, but the terminal case is last in the table, so the others have been checked by
        // then.
        if (exited_with(result.wait_status, 125))
            GTEST_SKIP() << "no pseudo-terminal here";
        EXPECT_TRUE(exited_with(result.wait_status, 2)) << result.wait_status;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

// Ten passes of the track are far more than a pipe holds, so the program is still writing when its
// reader leaves after 1000 bytes.
TEST(stdout_stream, a_reader_that_goes_away_ends_the_run_as_a_closed_pipe_does) {
    scratch_folder folder;
    make_counting_data();
    const started_program run = start_executable(bgm_extract_path, {"t6", "10", "--stdout"});
    ASSERT_GE(run.pid, 0);
    const pid_t child = run.pid;
    // As head -c 1000 reads.
    char bytes[1000];
    std::size_t got = 0;
    // A read from a pipe may return fewer bytes than asked for, so the loop goes on until the
    // buffer is full. An early end or an error stops it too, and the check of `got` then fails.
    for (ssize_t n; got < sizeof bytes && (n = read(run.out, bytes + got, sizeof bytes - got)) > 0;)
        got += static_cast<std::size_t>(n);
    // Closed before the wait: with the reading end still open, the program would block on a full
    // pipe and waitpid would never return.
    close(run.out);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, sizeof bytes);
    // The program must die of the signal itself; an exit with an error status would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
}

// Writes to /dev/full fail with ENOSPC, which stands in for a full disk. The run must end with
// status 1, a failed track, where refused arguments give 2.
TEST(stdout_stream, a_full_standard_output_fails_the_track) {
    scratch_folder folder;
    make_counting_data(7752152);
    const process_result result = run_executable(bgm_extract_path, {"t2", "--stdout"}, [] {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0)
            _exit(125);
        dup2(full, 1);
        close(full);
    });
    if (exited_with(result.wait_status, 125))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
    EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), "Create " + streamed_2 +
                                                                " ...\nCannot write " + streamed_2 +
                                                                ": No space left on device\n");
}

// With the track on standard output, the messages are the run's only report:
// lost on a full standard error, or one closed from the start, the run fails,
// though the track is whole. Beside a track written to a file, they go to
// standard output, and standard error is not needed.
TEST(stdout_stream, a_standard_error_that_loses_the_messages_fails_the_run_they_report) {
    scratch_folder folder;
    make_counting_data(7752152);
    const struct {
        std::vector<std::string> arguments;
        bool closed;
        int status;
    } cases[] = {{{"t2", "1", "--stdout"}, false, 1},
                 {{"t2", "1"}, false, 0},
                 {{"t2", "1", "--stdout"}, true, 1},
                 {{"t2", "1"}, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back() + (c.closed ? ", standard error closed" : ", full"));
        // Both files are opened before descriptor 2 is closed. An open takes the lowest free
        // number, so closing 2 first would let one of them become standard error.
        const process_result result = run_executable(bgm_extract_path, c.arguments, [&] {
            const int full = open("/dev/full", O_WRONLY);
            const int out = open("out.bin", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (full < 0 || out < 0)
                _exit(125);
            dup2(full, 2);
            dup2(out, 1);
            if (c.closed)
                close(2);
        });
        if (exited_with(result.wait_status, 125))
            GTEST_SKIP() << "no /dev/full";
        EXPECT_TRUE(exited_with(result.wait_status, c.status)) << result.wait_status;
        const std::size_t track = 44u + (7752152 - 16);
        // Status 1 belongs to the two cases with --stdout, whose track lies in out.bin; the other
        // two leave it under its own name. Either way it must be complete: 44 + 7752136 = 7752180
        // bytes.
        EXPECT_EQ(c.status == 1 ? read_file("out.bin").size() : read_file(name_2).size(), track);
    }
}

// Standard output (or another descriptor) opened on a file, as "1<>NAME" (or
// ">>NAME" with O_APPEND) would.
std::function<void()> onto(const std::string& name, int flags, int descriptor = 1) {
    // Captures by copy, as the function runs after this call has returned and a reference to
    // `name` could then dangle.
    return [=] {
        // The flags come from the caller and do not include O_TRUNC here, so opening the file
        // leaves its bytes alone and a change found later is the program's doing.
        const int file = open(name.c_str(), flags);
        if (file < 0)
            _exit(126);
        // Status 126 is expected by no case, so a file that cannot be opened fails the test and
        // does not skip it.
        dup2(file, descriptor);
        close(file);
    };
}

TEST(stdout_stream, onto_the_data_file_nothing_is_written_and_the_data_stays) {
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string data = read_file("rkbgm.dat");
    // A hard link is the same file under a second name, while other.dat below is a separate file
    // with equal bytes. Together they show that the program must compare the files themselves, not
    // their names or contents.
    ASSERT_EQ(link("rkbgm.dat", "linked.dat"), 0);
    write_file("other.dat", data);
    const struct {
        std::vector<std::string> arguments;
        std::string target;
        int flags;
    } cases[] = {
        {{"t2", "--stdout"}, "rkbgm.dat", O_RDWR},
        {{"t2", "--stdout"}, "rkbgm.dat", O_WRONLY | O_APPEND},
        {{"t2", "--stdout", "--flac"}, "rkbgm.dat", O_RDWR},
        {{"t2", "--stdout", "--vorbis"}, "linked.dat", O_RDWR},
        // Without --stdout the messages alone would overwrite it.
        {{}, "rkbgm.dat", O_RDWR},
        {{"--list"}, "rkbgm.dat", O_WRONLY | O_APPEND},
        {{"t2", "--data", "other.dat", "--stdout"}, "other.dat", O_RDWR},
        {{"--data=rkbgm.dat", "t2", "--data=other.dat"}, "other.dat", O_RDWR},
        // A refusal's message too: standard output is never written.
        {{"t2", "--stdout", "--flac=9"}, "rkbgm.dat", O_RDWR},
    };
    // The refusal comes before other complaints: --flac=9 ends here with status 1 and this
    // message, not with the 2 of a bad level. Where --data is given twice, the last one names the
    // file that is protected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + std::to_string(c.arguments.size()));
        const process_result result =
            run_executable(bgm_extract_path, c.arguments, onto(c.target, c.flags));
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        EXPECT_EQ(result.err, "Cannot write standard output: it is the data file being read\n");
        // Opened with O_RDWR the file would be overwritten from its first byte, and with O_APPEND
        // it would grow. The comparison catches both.
        EXPECT_TRUE(same_bytes(read_file(c.target), data));
        EXPECT_EQ(listing(), (std::vector<std::string>{"linked.dat", "other.dat", "rkbgm.dat"}));
    }
    // Another file of the same bytes is no data file.
    const process_result apart =
        run_executable(bgm_extract_path, {"t2", "--stdout"}, onto("other.dat", O_WRONLY));
    // This run writes the track over other.dat, so it has to follow the cases that use that file
    // as their data.
    EXPECT_TRUE(exited_with(apart.wait_status, 0)) << apart.err;
}

TEST(stdout_stream, standard_error_onto_the_data_file_is_refused_as_output_is) {
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string data = read_file("rkbgm.dat");
    const std::string refusal = "Cannot write standard error: it is the data file being read\n";
    const auto error_onto_data = onto("rkbgm.dat", O_RDWR, 2);
    // Neither stream can carry the refusal here, so the exit status alone reports it.
    const auto both_onto_data = [] {
        onto("rkbgm.dat", O_RDWR, 2)();
        onto("rkbgm.dat", O_WRONLY | O_APPEND, 1)();
    };
    // The refusal is due on standard output, which is full and loses it; the status must still be
    // 1.
    const auto full_output = [] {
        onto("rkbgm.dat", O_WRONLY | O_APPEND, 2)();
        onto("/dev/full", O_WRONLY, 1)();
    };
    const auto into_out_bin = [] {
        onto("rkbgm.dat", O_RDWR, 2)();
        into_a_file();
    };
    const struct {
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        // What standard output holds: the refusal, where it carries no track.
        std::string out;
    } cases[] = {
        {{"t2", "1"}, error_onto_data, refusal},        {{"--list"}, error_onto_data, refusal},
        {{"t2", "--flac=9"}, error_onto_data, refusal}, {{"t2", "1"}, full_output, ""},
        {{"t2", "--stdout"}, into_out_bin, ""},         {{"t2", "--stdout"}, both_onto_data, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + std::to_string(c.arguments.size()));
        // Made anew for each case, so the listing below is the same whether or not the case
        // redirects into it.
        write_file("out.bin", "");
        const process_result result = run_executable(bgm_extract_path, c.arguments, c.prepare);
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        // A case's standard output is either the pipe or out.bin, and the other stays empty, so
        // the sum is what the program wrote. With --stdout it must be empty, as a message there
        // would land in the track.
        EXPECT_EQ(result.out + read_file("out.bin"), c.out);
        EXPECT_TRUE(same_bytes(read_file("rkbgm.dat"), data));
        EXPECT_EQ(listing(), (std::vector<std::string>{"out.bin", "rkbgm.dat"}));
    }
}

TEST(stdout_stream, refusals_go_to_standard_error_and_leave_the_stream_empty) {
    scratch_folder folder;
    make_counting_data(7752152);
    // Some messages depend on the build: a format left out is refused with its not_built text
    // before its level is looked at. The status is 2 in both builds.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"t2", "--stdout", "--flac=9"},
         bgm::container_named("flac").built()
             ? "flac level must be 0-8\n"
             : std::string(bgm::container_named("flac").not_built) + "\n"},
        {{"--frobnicate", "--stdout", "t2"}, "unknown option --frobnicate (see --help)\n"},
        {{"--jobs=0", "t2", "--stdout"}, "jobs must be 1-64\n"},
        {{"--stdout", "t2", "--mp3=x"},
         bgm::container_named("mp3").built()
             ? "mp3 quality must be 0-9\n"
             : std::string(bgm::container_named("mp3").not_built) + "\n"},
        {{"--stdout", "t2", "--data"}, "option --data needs a value (see --help)\n"},
        {{"--stdout=yes", "t2"}, "option --stdout takes no value (see --help)\n"},
        {{"--stdout", "t2", "11"}, "repeat must be 1-10\n"},
        {{"--stdout", "t2", "--opus", "--mp3"},
         bgm::container_named("opus").built() && bgm::container_named("mp3").built()
             ? "--stdout writes one file: choose one format\n"
             : "this build has no Opus support: build it with libopusenc, libsoxr and libogg (on "
               "Debian, install libopusenc-dev, libsoxr-dev and libogg-dev) to write Ogg Opus\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const process_result result = run_executable(bgm_extract_path, c.arguments, into_a_file);
        EXPECT_TRUE(exited_with(result.wait_status, 2)) << result.wait_status;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file("out.bin"), "");
    }
    // An option's value is no option: a data file named "--stdout".
    write_file("--stdout", read_file("rkbgm.dat"));
    // --data takes the next word as its value, so this is an ordinary run that writes a file and
    // sends its messages to standard output. The 29 characters compared are the start of its first
    // line, with repeat 2 where none was given.
    const process_result named = run_executable(bgm_extract_path, {"t2", "--data", "--stdout"});
    EXPECT_TRUE(exited_with(named.wait_status, 0)) << named.err;
    EXPECT_EQ(named.out.substr(0, 29), "track=2-2 , repeat=2 , fade=0");
}

// With descriptor 1 closed, the next file the program opened would take that number, so the check
// has to come early.
TEST(stdout_stream, a_closed_standard_output_is_refused_before_any_encoding) {
    scratch_folder folder;
    make_counting_data(7752152);
    for (const char* option : {"--tags", "--loop-points"}) {
        SCOPED_TRACE(option);
        const process_result result =
            run_executable(bgm_extract_path, {"t2", "--stdout", option}, [] { close(1); });
        EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
        // This is the whole of standard error: no Create line stands before it, so the track was
        // never begun.
        EXPECT_EQ(result.err, "bgm_extract: standard output: Bad file descriptor\n");
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

#endif

} // namespace
