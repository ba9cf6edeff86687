// --play at a terminal, as a user runs it: its keys, its status line, the
// terminal's modes given back however it ends, and no sound card.
#include "paths.hpp"
#include "sdl_disk.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#if !defined(_WIN32) && defined(BGM_HAVE_PLAY)
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace test;

// The program on a pseudo-terminal, as a user runs it: each key of `typed` is
// sent once its text shows, after the text before it ('\0': none is sent).
struct terminal_run {
    int wait_status = 0;
    std::string shown;
    bool modes_kept = false;
};

// A child on a new pseudo-terminal, and the modes that terminal began with:
// given to forkpty, as a fresh terminal's are, since the child may set its
// own before the parent could read them.
pid_t fork_on_a_terminal(int& terminal, termios& modes) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    const int read_them = tcgetattr(slave, &modes);
    close(master);
    close(slave);
    if (read_them != 0)
        return -1;
    return forkpty(&terminal, nullptr, &modes, nullptr);
}

terminal_run run_on_a_terminal(const std::vector<std::string>& arguments,
                               const std::vector<std::pair<std::string, char>>& typed) {
    terminal_run run;
    int terminal = -1;
    termios before{};
    const pid_t child = fork_on_a_terminal(terminal, before);
    if (child == 0) {
        hear_it();
        cap_what_it_writes();
        std::vector<char*> argv = {const_cast<char*>("bgm_extract")};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(bgm_extract_path, argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    const ended_with_the_test guard(child);
    std::size_t next = 0;
    // Each text is looked for after the one before it.
    std::size_t looked_from = 0;
    char bytes[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 200) == 0)
            continue;
        const ssize_t got = read(terminal, bytes, sizeof bytes);
        if (got <= 0)
            break;
        run.shown.append(bytes, static_cast<std::size_t>(got));
        // Once the program reads keys, its terminal is no longer canonical.
        termios now{};
        std::size_t found = std::string::npos;
        while (next < typed.size() && tcgetattr(terminal, &now) == 0 &&
               (now.c_lflag & ICANON) == 0 &&
               (found = run.shown.find(typed[next].first, looked_from)) != std::string::npos) {
            if (typed[next].second != '\0')
                (void)write(terminal, &typed[next].second, 1);
            looked_from = found + typed[next].first.size();
            ++next;
        }
    }
    // One that never got its keys, or never ended, is ended here.
    if (waitpid(child, &run.wait_status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &run.wait_status, 0);
    }
    termios after{};
    // The slave's modes, through the master, once the program has gone.
    run.modes_kept =
        tcgetattr(terminal, &after) != 0 ||
        ((after.c_lflag & (ICANON | ECHO | ISIG)) == (before.c_lflag & (ICANON | ECHO | ISIG)));
    close(terminal);
    return run;
}

TEST(play, on_a_terminal_space_pauses_n_goes_on_and_q_ends_with_the_terminal_as_it_was) {
    scratch_folder folder;
    make_counting_data();
    // Paused, then on to the next track, which plays (not paused), then quit.
    const terminal_run run = run_on_a_terminal({"--play"}, {{"1  harbor lights (slow take)", ' '},
                                                            {"paused", 'n'},
                                                            {"\r2  harbor lights", '\0'},
                                                            {"loop", 'q'}});
    EXPECT_TRUE(exited_with(run.wait_status, 0)) << run.shown;
    EXPECT_TRUE(run.modes_kept);
    // The status line, written over in place: the track, its title, the
    // position and the part.
    EXPECT_NE(run.shown.find("\r1  harbor lights (slow take)  0:0"), std::string::npos);
    EXPECT_NE(run.shown.find("intro"), std::string::npos);
    EXPECT_NE(run.shown.find("\r2  harbor lights  0:0"), std::string::npos) << run.shown;
    EXPECT_EQ(run.shown.find("harbor lights  0:00  paused"), std::string::npos);
    EXPECT_EQ(run.shown.find("\r3  "), std::string::npos);
}

// Where no device opens, the ALSA library prints lines of its own as SDL
// looks for one (with no sound card, eight): only the program's one line is
// shown. ALSA is given a configuration cut short, which it complains of on
// every machine, and with which no device opens.
TEST(play, no_sound_card_is_the_programs_one_line_alone) {
    scratch_folder folder;
    make_counting_data(7752152);
    write_file("asound.conf", "pcm.!default {\n");
    const std::string config = (folder.path() / "asound.conf").string();
    const process_result run = run_executable(bgm_extract_path, {"t2", "1", "--play"}, [&] {
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    });
    EXPECT_TRUE(exited_with(run.wait_status, 1)) << run.wait_status;
    EXPECT_EQ(run.err, "");
    const std::string summary = "track=2-2 , repeat=1 , fade=0 , fade pattern=0\n";
    ASSERT_EQ(run.out.substr(0, summary.size()), summary);
    const std::string rest = run.out.substr(summary.size());
    EXPECT_EQ(rest.rfind("Cannot play: ", 0), 0u) << rest;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

// Reads what the program shows until `ready` holds of the terminal's modes,
// or 30 seconds have gone.
bool wait_for_modes(int terminal, const std::function<bool(const termios&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char bytes[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        termios now{};
        if (tcgetattr(terminal, &now) == 0 && ready(now))
            return true;
        pollfd shown{terminal, POLLIN, 0};
        if (poll(&shown, 1, 20) == 1 && read(terminal, bytes, sizeof bytes) <= 0)
            return false;
    }
    return false;
}

TEST(play, after_a_stop_the_keys_modes_come_back_and_ctrl_backslash_gives_the_terminal_back) {
    scratch_folder folder;
    make_counting_data();
    int terminal = -1;
    termios before{};
    const pid_t child = fork_on_a_terminal(terminal, before);
    if (child == 0) {
        hear_it();
        cap_what_it_writes();
        // Ctrl-\ dumps no core into the scratch folder.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        execl(bgm_extract_path, "bgm_extract", "t1", "--play", nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0) << "no pseudo-terminal: " << std::strerror(errno);
    const ended_with_the_test guard(child);
    const auto reads_keys = [](const termios& modes) {
        return (modes.c_lflag & (ICANON | ECHO)) == 0;
    };
    EXPECT_TRUE(wait_for_modes(terminal, reads_keys));
    // Stopped as Ctrl-Z stops it (SIGTSTP, which the kernel drops for a
    // group with no shell, as this one is), the shell's own modes meanwhile,
    // then fg.
    kill(child, SIGSTOP);
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status)) << status;
    tcsetattr(terminal, TCSANOW, &before);
    kill(child, SIGCONT);
    EXPECT_TRUE(wait_for_modes(terminal, reads_keys)) << "the keys' modes after fg";
    kill(child, SIGQUIT);
    // Its last messages are read as it ends, so that it is never held writing them.
    bool ended = false;
    (void)wait_for_modes(terminal, [&](const termios&) {
        return ended = waitpid(child, &status, WNOHANG) == child;
    });
    if (!ended) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(ended = waitpid(child, &status, WNOHANG) == child) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    close(terminal);
}

} // namespace

#endif
