// FLAC runs that fail or are stopped on the way: full disks, too few
// descriptors, interruptions, and readers that go away.
#include "paths.hpp"
#include "support.hpp"

#include "flac_support.hpp"

#include "run/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(BGM_HAVE_FLAC) && !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace test;

const std::string name_1 = "01 harbor lights (slow take).flac";
const std::string name_2 = "02 harbor lights.flac";

#ifdef __linux__
// As taskset -c 0 starts it: one track at a time, however many the machine has.
TEST(flac_jobs, by_default_one_for_each_cpu_the_process_may_use) {
    const pid_t child = fork();
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            _exit(3);
        _exit(bgm::default_jobs(bgm::host::usable_cpus()) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "this process may not run on processor 0";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "more than one job on one processor";
}
#endif

TEST(flac, a_full_disk_fails_each_track_and_keeps_the_earlier_files) {
    scratch_folder folder;
    make_counting_data(16425260); // tracks 2 and 5
    write_file(name_2, "earlier");
    run_result result{};
    {
        // Less than a FLAC file's header and first frame.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = 4000;
        setrlimit(RLIMIT_FSIZE, &lowered);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        result = run_tool({"--flac", "--jobs=2", "t2"});
        const run_result five = run_tool({"--flac", "--jobs=2", "t5"});
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        EXPECT_NE(five.out.find("Cannot write 05 over the Ridge.flac: File too large\n"),
                  std::string::npos)
            << five.out;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nCreate " + name_2 +
                              " ...\nCannot write " + name_2 + ": File too large\n");
    EXPECT_EQ(read_file(name_2), "earlier");
    EXPECT_EQ(listing(), (std::vector<std::string>{name_2, "rkbgm.dat"}));
}

TEST(flac, an_interrupted_run_stops_every_worker_and_removes_every_temporary) {
    scratch_folder folder;
    make_counting_data();
    write_file(name_1, "earlier");
    int status = 0;
    ASSERT_TRUE(interrupt_a_run(bgm_extract_path, {"--flac=8", "--jobs=7", "10"}, SIGINT, status))
        << "the run ended too soon";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(has_temporary());
    if (read_file(name_1) != "earlier") {
        EXPECT_TRUE(decode(read_file(name_1)).ok);
    }
}

struct scarce_run {
    process_result result;
    std::vector<std::string> files;
};

// The run's messages and files do not depend on how many tracks go side by
// side, also when there is not enough of something for all of them at once.
void expect_the_same_whatever_the_jobs(const std::string& folder,
                                       const std::function<void()>& limit) {
    std::vector<scarce_run> runs;
    for (const char* jobs : {"--jobs=1", "--jobs=7"}) {
        SCOPED_TRACE(jobs);
        scarce_run run{run_executable(bgm_extract_path,
                                      {"--flac", jobs, "1", "--output-dir=" + folder}, limit),
                       {}};
        for (const auto& name : flac_file_names) {
            run.files.push_back(read_file(folder + "/" + name));
            fs::remove(path_of(folder + "/" + name));
        }
        EXPECT_TRUE(fs::is_empty(folder)) << "a temporary is left";
        runs.push_back(std::move(run));
    }
    EXPECT_EQ(runs[1].result.wait_status, runs[0].result.wait_status);
    EXPECT_EQ(runs[1].result.out, runs[0].result.out);
    for (std::size_t row = 0; row < flac_file_names.size(); ++row)
        EXPECT_TRUE(same_bytes(runs[1].files[row], runs[0].files[row])) << flac_file_names[row];
}

TEST(flac_scarcity, too_few_descriptors_for_seven_at_once_write_all_seven) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors that this limit leaves none of";
#endif
    scratch_folder folder;
    make_counting_data();
    fs::create_directory("out");
    // The standard streams, the data file and four more: not seven temporaries.
    expect_the_same_whatever_the_jobs("out", [] {
        const rlimit limit{8, 8};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    EXPECT_EQ(run_executable(bgm_extract_path, {"--flac", "--jobs=7", "1", "--output-dir=out"},
                             [] {
                                 const rlimit limit{8, 8};
                                 setrlimit(RLIMIT_NOFILE, &limit);
                             })
                  .out.find("Cannot"),
              std::string::npos);
}

TEST(flac_scarcity, a_small_disk_fills_the_same_whatever_the_jobs) {
    scratch_folder folder;
    make_counting_data();
    fs::create_directory("small");
    // Room for track 1 alone, not for seven side by side.
    if (mount("tmpfs", "small", "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    expect_the_same_whatever_the_jobs("small", [] {});
    umount("small");
}

// Earlier files for every track; the run is interrupted as soon as one of
// tracks 4 to 7 is replaced, which side by side would be done before track 3,
// four times as long. Afterwards exactly the tracks announced with no failure
// after them are replaced, as in a run of one track at a time.
TEST(flac, an_interrupted_run_replaces_only_the_tracks_it_announced) {
    scratch_folder folder;
    make_counting_data();
    for (const auto& name : flac_file_names)
        write_file(name, "earlier");
    const started_program run = start_executable(bgm_extract_path, {"--flac", "--jobs=7", "1"});
    ASSERT_GE(run.pid, 0);
    const pid_t child = run.pid;
    const auto any_replaced = [] {
        return std::any_of(flac_file_names.begin() + 3, flac_file_names.end(),
                           [](const std::string& name) {
                               struct stat status {};
                               return stat(name.c_str(), &status) == 0 && status.st_size != 7;
                           });
    };
    int status = 0;
    bool ended = false;
    while (!any_replaced() && !ended) {
        ended = waitpid(child, &status, WNOHANG) == child;
        usleep(200);
    }
    if (!ended) {
        kill(child, SIGINT);
        waitpid(child, &status, 0);
    }
    std::string out;
    char bytes[4096];
    for (ssize_t got; (got = read(run.out, bytes, sizeof bytes)) > 0;)
        out.append(bytes, static_cast<std::size_t>(got));
    close(run.out);

    EXPECT_FALSE(has_temporary());
    for (const auto& name : flac_file_names) {
        SCOPED_TRACE(name);
        const std::size_t announced = out.find("Create " + name + " ...\n");
        const bool failed = out.find("Cannot write " + name + ": ") != std::string::npos;
        const bool replaced = read_file(name) != "earlier";
        EXPECT_EQ(replaced, announced != std::string::npos && !failed) << out;
    }
}

TEST(flac, a_reader_that_goes_away_stops_the_run_and_leaves_no_temporary) {
    scratch_folder folder;
    make_counting_data();
    const started_program run = start_executable(bgm_extract_path, {"--flac=8", "--jobs=7", "10"});
    ASSERT_GE(run.pid, 0);
    const pid_t child = run.pid;
    // The summary line, then the reader goes, as head -1 would, while the
    // workers are writing.
    char first = 0;
    while (read(run.out, &first, 1) == 1 && first != '\n') {
    }
    close(run.out);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_FALSE(has_temporary());
}

// A stream cannot go back to fill in STREAMINFO: its length is known before
// the first frame, its MD5 stays zero, and the audio is the file's.
TEST(flac, a_stream_on_standard_output_decodes_to_the_audio_of_the_file) {
    scratch_folder folder;
    make_counting_data(7752152);
    ASSERT_EQ(run_tool({"t2", "--flac", "F3"}).status, 0);
    const decoded file = decode(read_file(name_2));
    ASSERT_TRUE(file.ok);
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "a pipe" : "a redirected file");
        const process_result result =
            run_executable(bgm_extract_path, {"t2", "--flac", "F3", "--stdout"}, [piped] {
                if (!piped) {
                    const int into = open("out.flac", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    dup2(into, 1);
                    close(into);
                }
            });
        EXPECT_TRUE(exited_with(result.wait_status, 0)) << result.err;
        const decoded stream = decode(piped ? result.out : read_file("out.flac"));
        EXPECT_TRUE(stream.ok);
        EXPECT_EQ(stream.total_samples, file.total_samples);
        EXPECT_FALSE(stream.has_md5);
        EXPECT_TRUE(same_bytes(stream.pcm, file.pcm));
        EXPECT_EQ(stream.comments, file.comments);
    }
}

} // namespace

#endif
