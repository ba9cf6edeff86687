// The temporaries that a killed run leaves: the next run that writes their
// names removes those whose process is gone, and says so; anything else that
// looks like one stays.
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

const std::string name_2 = "02 harbor lights.wav";

// No process runs under this number: Linux's numbers stop at 4194304, and
// Windows' are told apart by OpenProcess.
const std::string never_running = "99999999";

#ifndef _WIN32
// The number of a process that has ended and been waited for.
std::string ended_process() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}
#endif

TEST(leftovers, a_run_removes_the_temporaries_of_its_names_whose_runs_are_gone) {
    scratch_folder folder;
    make_counting_data();
    const std::vector<std::string> removed = {
        "." + name_2 + "." + never_running + ".part",
        "." + name_2 + "." + never_running + "-3.part", // a second attempt's
    };
    const std::vector<std::string> kept = {
        // Another name than the run's, and what only looks like a temporary.
        ".03 Copper Kettle.wav." + never_running + ".part",
        "." + name_2 + ".part",
        "." + name_2 + ".12x.part",
        "." + name_2 + "." + never_running + "-.part",
        name_2 + "." + never_running + ".part",
    };
    write_file(removed[0], std::string(1500000, 'a'));
    write_file(removed[1], std::string(600000, 'b'));
    for (const std::string& name : kept)
        write_file(name, "kept");

    const run_result result = run_tool({"t2"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(lines_of(result.out)[1], "Removed 2 temporaries that stopped runs left (2.1 MB)");
    for (const std::string& name : removed)
        EXPECT_FALSE(fs::exists(path_of(name))) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(read_file(name), "kept") << name;

    // Nothing left: nothing said.
    const run_result again = run_tool({"t2"});
    EXPECT_EQ(again.out.find("Removed"), std::string::npos) << again.out;
}

#ifndef _WIN32
// A run killed outright leaves its temporary, whatever its name's length
// (a long name's temporary is shortened); the next run of that name removes it.
TEST(leftovers, the_next_run_removes_what_a_killed_run_left) {
    for (const std::string& name : {std::string("{nn} {title}"), std::string(240, 'x')}) {
        SCOPED_TRACE(name.size());
        scratch_folder folder;
        make_counting_data(7752152);
        const std::vector<std::string> arguments = {"t2", "--flac", "--name=" + name};
        int status = 0;
        ASSERT_TRUE(interrupt_a_run(bgm_extract_path, arguments, SIGKILL, status))
            << "the run ended too soon";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(has_temporary());
        const run_result result = run_tool(arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("Removed 1 temporary that stopped runs left"), std::string::npos)
            << result.out;
        EXPECT_FALSE(has_temporary());
    }
}

TEST(leftovers, a_live_run_keeps_its_temporary_and_a_link_is_not_followed) {
    scratch_folder folder;
    make_counting_data();
    const std::string dead = ended_process();
    const std::string gone = "." + name_2 + "." + dead + ".part";
    // This process runs, though its number is in no run's temporary; and a
    // run on another host that shares the folder holds its temporary's lock
    // under a number that means nothing here.
    const std::string live = "." + name_2 + "." + std::to_string(getpid()) + ".part";
    const std::string locked = "." + name_2 + "." + never_running + ".part";
    const std::string link = "." + name_2 + "." + never_running + "-1.part";
    write_file(gone, "gone");
    write_file(live, "live");
    write_file(locked, "locked");
    write_file("precious", "precious");
    fs::create_symlink("precious", path_of(link));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(locked.c_str(), O_RDWR);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const char said = fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char said = 'n';
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);

    const run_result result = run_tool({"t2"});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(path_of(gone)));
    EXPECT_EQ(read_file(live), "live");
    EXPECT_TRUE(fs::is_symlink(path_of(link)));
    EXPECT_EQ(read_file("precious"), "precious");
    if (said != 'y')
        GTEST_SKIP() << "this file system takes no locks: the held temporary was not tried";
    EXPECT_EQ(read_file(locked), "locked");
    EXPECT_NE(result.out.find("Removed 1 temporary that stopped runs left (0.0 MB)"),
              std::string::npos)
        << result.out;
}

// Another user's temporary of the name stays, whoever runs the tool, root
// too: it is theirs to remove. Only root can give a file to another user.
TEST(leftovers, another_users_temporary_stays) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a file another user's";
    scratch_folder folder;
    make_counting_data();
    const std::string theirs = "." + name_2 + "." + never_running + ".part";
    write_file(theirs, "theirs");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    const run_result result = run_tool({"t2"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(theirs), "theirs");
    EXPECT_EQ(result.out.find("Removed"), std::string::npos) << result.out;
}
#endif

} // namespace
