// Memory that runs out, and a limit on it: tracks fail one by one and
// leave nothing behind, and the default run writes what one job writes.
// Run through the real executable, in a child that sets the limit.
#include "paths.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"
#include "host/host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

// The sanitizers reserve far more address space than any limit here leaves.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace test;

// The length of a data file that holds the short tracks 2, 5 and 6 whole,
// which lie first in it, and none of the others.
std::int32_t three_tracks_long() {
    return short_tracks()[5].end_offset;
}

// The program under a limit of its address space, which must end it by no
// signal, with 1: the data file in these tests is too short for some tracks.
process_result run_limited(const std::vector<std::string>& arguments, rlim_t megabytes) {
    const process_result result = run_executable(bgm_extract_short_path, arguments, [=] {
        const rlimit limit{megabytes << 20, megabytes << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_FALSE(WIFSIGNALED(result.wait_status))
        << "signal " << WTERMSIG(result.wait_status) << "\n"
        << result.err;
    EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
    return result;
}

TEST(corners, memory_that_runs_out_fails_tracks_and_leaves_no_temporary) {
    scratch_folder folder;
    // Tracks 2, 5 and 6, to go side by side; the others are too short.
    make_counting_data(three_tracks_long());
    const std::string too_short =
        ": rkbgm.dat has " + std::to_string(three_tracks_long()) + " bytes, needs ";
    // Limits at which encoders side by side run short, some while they start
    // and some while they encode; libvorbis and LAME crash where an allocation
    // of theirs fails. 40 MB leaves room for no encoder, the others for one or
    // a few at a time. Loading FFmpeg, for M4A, maps more than any of these.
    for (const char* format : {"flac", "vorbis", "opus", "mp3", "m4a"}) {
        if (!bgm::container_named(format).built())
            continue;
        for (const rlim_t megabytes : {rlim_t{40}, rlim_t{60}, rlim_t{90}}) {
            SCOPED_TRACE(std::string(format) + ", " + std::to_string(megabytes) + " MB");
            const process_result result =
                run_limited({std::string("--") + format, "--jobs=7", "1"}, megabytes);
            std::istringstream lines(result.out);
            for (std::string line; std::getline(lines, line);) {
                if (!line.starts_with("Cannot write "))
                    continue;
                EXPECT_TRUE(line.ends_with(": Cannot allocate memory") ||
                            line.find(too_short) != line.npos)
                    << line;
            }
            EXPECT_FALSE(has_temporary());
        }
    }
}

// Under a limit the default run writes what one job at a time writes: the
// same files, byte for byte, the same lines, the same status, and no abort.
// The limits are those at which threads side by side once took the room
// that one track alone needed.
TEST(corners, under_a_memory_limit_the_default_writes_what_one_job_writes) {
    scratch_folder folder;
    make_counting_data(three_tracks_long());
    const struct {
        int resource;
        rlim_t bytes;
    } limits[] = {{RLIMIT_AS, 25600 << 10},
                  {RLIMIT_AS, 41984 << 10},
                  {RLIMIT_DATA, 10485760},
                  {RLIMIT_DATA, 20000000}};
    for (const char* format : {"flac", "opus"}) {
        if (!bgm::container_named(format).built())
            continue;
        for (const auto& limited : limits) {
            SCOPED_TRACE(std::string(format) + (limited.resource == RLIMIT_AS ? " -v " : " -d ") +
                         std::to_string(limited.bytes));
            const auto run = [&](const char* folder_name, const char* jobs) {
                fs::create_directory(folder_name);
                std::vector<std::string> arguments = {std::string("--") + format, "1",
                                                      std::string("--output-dir=") + folder_name};
                if (*jobs != '\0')
                    arguments.push_back(jobs);
                return run_executable(bgm_extract_short_path, arguments, [&] {
                    const rlimit limit{limited.bytes, limited.bytes};
                    setrlimit(limited.resource, &limit);
                });
            };
            const process_result one = run("one", "--jobs=1");
            const process_result all = run("all", "");
            EXPECT_FALSE(WIFSIGNALED(all.wait_status)) << "signal " << WTERMSIG(all.wait_status);
            EXPECT_EQ(all.wait_status, one.wait_status);
            // The lines name no folder, so the two runs' are the same.
            EXPECT_EQ(all.out, one.out);
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator("one"))
                names.push_back(entry.path().filename().string());
            for (const auto& entry : fs::directory_iterator("all"))
                if (std::find(names.begin(), names.end(), entry.path().filename().string()) ==
                    names.end())
                    ADD_FAILURE() << "only the default wrote " << entry.path();
            for (const std::string& name : names) {
                EXPECT_NE(name.front(), '.') << "a temporary left behind: " << name;
                EXPECT_TRUE(same_bytes(read_file("all/" + name), read_file("one/" + name))) << name;
            }
            fs::remove_all("one");
            fs::remove_all("all");
        }
    }
}

// The loudness is measured within the memory plan: under any limit the run
// writes each track, or names it, and never dies by a signal nor leaves a
// temporary. The limits are those at which measuring threads beside the
// encoders once took their room, libvorbis then crashing.
TEST(corners, under_a_memory_limit_replaygain_writes_or_names_every_track) {
#ifndef BGM_HAVE_LOUDNESS
    GTEST_SKIP() << "--replaygain is not built";
#endif
    scratch_folder folder;
    // Tracks 2, 5 and 6; the others are too short, and named so.
    make_counting_data(three_tracks_long());
    const std::vector<std::vector<std::string>> runs = {{"--vorbis=0", "--mp3=9"}, {"--flac=0"}};
    for (const auto& formats : runs) {
        if (!std::all_of(formats.begin(), formats.end(), [](const std::string& option) {
                return bgm::container_named(option.substr(2, option.find('=') - 2)).built();
            }))
            continue;
        for (const rlim_t megabytes : {rlim_t{40}, rlim_t{250}, rlim_t{400}}) {
            SCOPED_TRACE(formats.front() + " " + std::to_string(formats.size()) + ", " +
                         std::to_string(megabytes) + " MB");
            std::vector<std::string> arguments = {"1", "--replaygain"};
            arguments.insert(arguments.end(), formats.begin(), formats.end());
            const process_result result = run_limited(arguments, megabytes);
            // Each track's file is there, or a line names it; measuring on
            // one thread needs far less than any of these limits.
            const std::vector<std::string> lines = lines_of(result.out);
            EXPECT_EQ(result.out.find("Cannot measure"), std::string::npos) << result.out;
            for (const std::string& created : lines) {
                if (!created.starts_with("Create "))
                    continue;
                const std::string name = created.substr(7, created.size() - 7 - 4);
                const bool named =
                    std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                        return line.starts_with("Cannot ") && line.find(name) != line.npos;
                    });
                EXPECT_TRUE(named || fs::exists(path_of(name))) << name;
            }
            EXPECT_FALSE(has_temporary());
            for (const std::string& name : listing())
                if (name != "rkbgm.dat")
                    fs::remove(path_of(name));
        }
    }
}

// What the limit leaves must be what can really be had: a little less can be
// reserved, a little more cannot, whichever of the two limits is the lower.
TEST(corners, the_memory_a_limit_leaves_is_what_can_be_had) {
    rlimit given{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &given), 0);
    if (given.rlim_cur != RLIM_INFINITY || bgm::host::memory_headroom().has_value())
        GTEST_SKIP() << "the tests run under a memory limit of their own";
    constexpr rlim_t mib = 1 << 20;
    const struct {
        int resource;
        rlim_t limit;
    } cases[] = {{RLIMIT_AS, 2048 * mib}, {RLIMIT_DATA, 1536 * mib}};
    for (const auto& limited : cases) {
        SCOPED_TRACE(limited.resource == RLIMIT_AS ? "address space" : "data");
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            const rlimit limit{limited.limit, limited.limit};
            if (setrlimit(limited.resource, &limit) != 0)
                _exit(10);
            const std::optional<std::uint64_t> headroom = bgm::host::memory_headroom();
            if (!headroom || *headroom > limited.limit || *headroom < 8 * mib)
                _exit(11);
            void* less = std::malloc(*headroom - 8 * mib);
            if (less == nullptr)
                _exit(12);
            std::free(less);
            void* more = std::malloc(*headroom + 8 * mib);
            _exit(more == nullptr ? 0 : 13);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(exited_with(status, 0)) << "status " << status;
    }
}

} // namespace

#endif
