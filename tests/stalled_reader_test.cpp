// A stream whose reader holds the pipe open and has stopped reading: one
// signal must still end the run, at once, as the signal ends any program, in
// every format and whatever the jobs. Through the real executable.
#include "paths.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifndef _WIN32

// Starts the program with standard output on `out` and standard error on the
// null device.
pid_t start_onto(int out, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {bgm_extract_path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Waits until the pipe whose reading end is `in` is full, so that its writer
// is blocked: it holds most of its capacity (writes of odd sizes leave pages
// part-filled) and has stopped growing. False if it never fills.
bool wait_until_full(int in) {
    const int capacity = fcntl(in, F_GETPIPE_SZ);
    int before = -1;
    int unchanged = 0;
    for (int tries = 0; tries < 600 && capacity > 0; ++tries) {
        int held = 0;
        if (ioctl(in, FIONREAD, &held) != 0)
            return false;
        unchanged = held == before ? unchanged + 1 : 0;
        before = held;
        if (held >= capacity / 2 && unchanged == 4)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The wait status once the child ends, or -1 if it is still running after a
// deadline far beyond the tenth of a second it needs; then it is killed.
int status_after_signal(pid_t child, int signal_number) {
    kill(child, signal_number);
    for (int tries = 0; tries < 200; ++tries) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

struct stalled_case {
    std::string container; // empty: WAV
    std::string jobs;      // empty: the default
    int signal_number;
};

std::vector<std::string> arguments_of(const stalled_case& c) {
    std::vector<std::string> arguments = {"t2", "--stdout"};
    if (!c.container.empty())
        arguments.push_back("--" + c.container);
    if (!c.jobs.empty())
        arguments.push_back("--jobs=" + c.jobs);
    return arguments;
}

std::string name_of(const stalled_case& c) {
    return (c.container.empty() ? "wav" : c.container) + " jobs " +
           (c.jobs.empty() ? "default" : c.jobs) + ", " + strsignal(c.signal_number);
}

bool built(const stalled_case& c) {
    return c.container.empty() || bgm::container_named(c.container).built();
}

// Each format with one job and the default, the three signals taken in turn.
std::vector<stalled_case> stalled_cases() {
    std::vector<stalled_case> cases;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::size_t next = 0;
    for (const char* container : {"", "flac", "vorbis", "opus", "mp3"})
        for (const char* jobs : {"1", ""})
            cases.push_back({container, jobs, signals[next++ % 3]});
    return cases;
}

TEST(stalled_reader, one_signal_ends_a_stream_on_a_pipe_in_every_format) {
    scratch_folder folder;
    make_counting_data(7752152);
    for (const stalled_case& c : stalled_cases()) {
        if (!built(c))
            continue;
        SCOPED_TRACE(name_of(c));
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = start_onto(pipe_ends[1], arguments_of(c));
        close(pipe_ends[1]);
        ASSERT_GT(child, 0);
        const bool full = wait_until_full(pipe_ends[0]);
        const int status = status_after_signal(child, c.signal_number);
        close(pipe_ends[0]);
        EXPECT_TRUE(full) << "the stream never filled the pipe";
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << "status " << status;
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

TEST(stalled_reader, one_signal_ends_a_stream_into_a_fifo) {
    scratch_folder folder;
    make_counting_data(7752152);
    ASSERT_EQ(mkfifo("stream", 0600), 0);
    for (const stalled_case& c : {stalled_case{"", "", SIGINT}, stalled_case{"flac", "", SIGTERM},
                                  stalled_case{"opus", "3", SIGHUP}}) {
        if (!built(c))
            continue;
        SCOPED_TRACE(name_of(c));
        // The reader opens first, and never reads.
        const int in = open("stream", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(in, 0);
        const int out = open("stream", O_WRONLY);
        ASSERT_GE(out, 0);
        const pid_t child = start_onto(out, arguments_of(c));
        close(out);
        ASSERT_GT(child, 0);
        const bool full = wait_until_full(in);
        const int status = status_after_signal(child, c.signal_number);
        close(in);
        EXPECT_TRUE(full) << "the stream never filled the FIFO";
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << "status " << status;
        EXPECT_EQ(listing(), (std::vector<std::string>{"rkbgm.dat", "stream"}));
    }
}

#endif

} // namespace
