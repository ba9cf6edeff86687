// The corners where a careless tool loses a user's file or a setting on it:
// read-only files, modes and owners, the file size limit. Run through the real
// executable where the case depends on the process it runs in.
#include "paths.hpp"
#include "support.hpp"

#include "catalogue/catalogue.hpp"
#include "host/host.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

using namespace test;

const std::string name_2 = "02 harbor lights.wav";

TEST(console_window, waits_only_in_a_window_of_its_own) {
    const struct {
        unsigned long processes;
        bool output_is_console;
        bool under_ci;
        bool holds;
    } cases[] = {
        {1, true, false, true},   // double-clicked in Explorer
        {2, true, false, false},  // run from a command prompt, which shares the console
        {1, false, false, false}, // output redirected to a file or pipe
        {1, true, true, false},   // under CI
        {0, false, false, false}, // no console at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(bgm::host::window_needs_holding(c.processes, c.output_is_console, c.under_ci),
                  c.holds)
            << c.processes << " " << c.output_is_console << " " << c.under_ci;
}

#ifdef _WIN32

TEST(safety, a_read_only_file_is_refused_and_kept) {
    scratch_folder folder;
    make_counting_data(7752152); // up to the end of track 2
    write_file(name_2, "earlier");
    const auto write_bits =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path_of(name_2), write_bits, fs::perm_options::remove);

    const run_result result = run_tool({"t2"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nCreate " + name_2 +
                              " ...\nCannot write " + name_2 + ": Permission denied\n");
    EXPECT_EQ(read_file(name_2), "earlier");
    EXPECT_EQ(listing(), (std::vector<std::string>{name_2, "rkbgm.dat"}));
    fs::permissions(path_of(name_2), write_bits, fs::perm_options::add);
}

TEST(safety, a_replaced_file_keeps_its_attributes_and_a_new_one_is_not_hidden) {
    scratch_folder folder;
    make_counting_data(16425260); // tracks 2 and 5
    write_file(name_2, "earlier");
    const std::wstring earlier = path_of(name_2).wstring();
    constexpr DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(earlier.c_str(), marks));
    // What the file system keeps of them (Wine keeps only the hidden mark).
    const DWORD before = GetFileAttributesW(earlier.c_str()) & marks;
    ASSERT_NE(before & FILE_ATTRIBUTE_HIDDEN, 0u);

    EXPECT_EQ(run_tool({"t2", "1"}).status, 0);
    EXPECT_EQ(run_tool({"t5", "1"}).status, 0);

    EXPECT_EQ(read_file(name_2).size(), 44u + (7752152 - 16)) << "replaced";
    EXPECT_EQ(GetFileAttributesW(earlier.c_str()) & marks, before);
    // A new name, and then a plain file replaced, are not hidden as the temporary is.
    const std::wstring name_5 = path_of("05 over the Ridge.wav").wstring();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "new" : "replaced");
        if (run == 1) {
            EXPECT_EQ(run_tool({"t5", "1"}).status, 0);
        }
        const DWORD plain = GetFileAttributesW(name_5.c_str());
        ASSERT_NE(plain, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(plain & FILE_ATTRIBUTE_HIDDEN, 0u) << plain;
    }
    SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL);
}

#else

const std::string name_1 = "01 harbor lights (slow take).wav";

// Track 2 at repeat count 1: the track exactly as stored, from 16 to 7752152.
std::string track_2_once() {
    return expected_header(7752136) + counting_bytes({{16, 7752152}});
}

constexpr uid_t nobody = 65534;

// Some user who is not root: this one, or nobody when the tests run as root.
// False when the tests are root and cannot become nobody.
bool as_some_user(const fs::path& folder) {
    if (geteuid() != 0)
        return true;
    return chown(folder.c_str(), nobody, nobody) == 0;
}

// The build folder may lie where that user cannot go (under a home or a
// mktemp -d folder, both 0700), so the program runs from a copy in the current
// folder, which the child keeps as its own and reaches without the path above.
const char* program_for_that_user() {
    fs::create_directory("bin");
    fs::copy_file(bgm_extract_path, "bin/bgm_extract", fs::copy_options::overwrite_existing);
    fs::permissions("bin", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    return "bin/bgm_extract";
}

void become_that_user() {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
        _exit(126);
}

TEST(safety, a_file_the_user_may_not_write_is_refused_and_kept) {
    scratch_folder folder;
    if (!as_some_user(folder.path()))
        GTEST_SKIP() << "cannot give the folder to another user";
    make_counting_data();
    write_file(name_2, "earlier");
    chmod(name_2.c_str(), 0444);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(name_2.c_str(), 0, 0), 0);
    }

    const process_result result = run_executable(program_for_that_user(), {"1"}, become_that_user);

    EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
    EXPECT_NE(result.out.find("Create " + name_2 + " ...\nCannot write " + name_2 +
                              ": Permission denied\nCreate 03 Copper Kettle.wav ...\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(read_file(name_2), "earlier");
    struct stat status {};
    ASSERT_EQ(stat(name_2.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    // The other tracks go on.
    EXPECT_EQ(listing().size(), 9u) << "seven tracks, the data file and bin";
    EXPECT_FALSE(has_temporary());
    const auto& first = bgm::track_catalogue[0];
    EXPECT_TRUE(same_bytes(
        read_file(name_1),
        expected_header(static_cast<std::uint32_t>(first.end_offset - first.start_offset)) +
            counting_bytes({{first.start_offset, first.end_offset}})));
}

TEST(safety, a_replaced_file_keeps_its_mode_and_owner) {
    const struct {
        const char* what;
        mode_t mode;
        bool other_owner; // root only
    } cases[] = {
        {"private", 0600, false},
        {"group-readable", 0640, false},
        {"read-only, replaced by one who may write anything", 0444, true},
        {"owned by another user", 0664, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.other_owner || c.mode == 0444) && geteuid() != 0)
            continue;
        scratch_folder folder;
        make_counting_data(7752152);
        write_file(name_2, "earlier");
        ASSERT_EQ(chmod(name_2.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(name_2.c_str(), nobody, nobody), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(name_2.c_str(), &before), 0);

        const run_result result = run_tool({"t2", "1"});

        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(same_bytes(read_file(name_2), track_2_once()));
        struct stat after {};
        ASSERT_EQ(stat(name_2.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    }
}

TEST(safety, the_file_size_limit_fails_like_a_full_disk) {
    scratch_folder folder;
    make_counting_data();
    write_file(name_2, "earlier");

    // Track 1's file (10588032 bytes) fits; track 2's (15017032) does not.
    const process_result result = run_executable(bgm_extract_path, {}, [] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{12000000, 12000000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });

    EXPECT_TRUE(exited_with(result.wait_status, 1)) << result.wait_status;
    EXPECT_NE(
        result.out.find("Create " + name_2 + " ...\nCannot write " + name_2 + ": File too large\n"),
        std::string::npos)
        << result.out;
    EXPECT_EQ(read_file(name_2), "earlier");
    EXPECT_FALSE(has_temporary());
}

#endif

} // namespace
