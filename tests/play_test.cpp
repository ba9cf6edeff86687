// --play heard through SDL's disk driver, which writes what would have gone to
// the sound card into a file, without waiting: the bytes must be the track's,
// as its WAV file holds them or, looped forever, the intro and then the loop
// section again and again; interruptions and keys end it as they should.
#include "paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using namespace test;

#ifdef BGM_HAVE_PLAY

// Track 1: from 86987548, its loop section from 87376840, to 92476188.

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The file the disk driver writes, in the current folder. SDL 2.26 for
// Windows reads its variables into one buffer, so that the file's name is
// taken from the delay's value: the delay is given the name too, which reads
// as the number 0, no wait at all.
const std::string heard_name = "0heard.raw";

// What the disk driver is told before the program starts.
void hear_it() {
    set_variable("SDL_AUDIODRIVER", "disk");
    set_variable("SDL_DISKAUDIOFILE", heard_name);
    set_variable("SDL_DISKAUDIODELAY", heard_name);
    // The sanitizers' leak check would count SDL's own allocations.
    set_variable("ASAN_OPTIONS", "detect_leaks=0");
}

// The test's settings of SDL go with it, so that no later test of this
// program meets them.
class sdl_settings {
  public:
    sdl_settings() = default;
    sdl_settings(const sdl_settings&) = delete;
    sdl_settings& operator=(const sdl_settings&) = delete;
    ~sdl_settings() {
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) {
#ifdef _WIN32
            _putenv_s(name, "");
#else
            unsetenv(name);
#endif
        }
    }
};

// What was heard from the first sound on: SDL's disk driver writes the
// silence a device plays while it is being opened, before it is started.
std::string heard_from_the_start(const std::string& name) {
    const std::string heard = read_file(name);
    std::size_t first = 0;
    while (first + 4 <= heard.size() && heard.compare(first, 4, std::string(4, '\0')) == 0)
        first += 4;
    return heard.substr(first);
}

// What was heard starts with `played`, and only silence follows it.
testing::AssertionResult heard_only(const std::string& heard, const std::string& played) {
    if (testing::AssertionResult same = same_bytes(heard.substr(0, played.size()), played); !same)
        return same;
    if (heard.find_first_not_of('\0', played.size()) != std::string::npos)
        return testing::AssertionFailure() << "sound after the track's end";
    return testing::AssertionSuccess();
}

TEST(play, a_repeat_count_or_a_fade_plays_what_the_wav_file_holds) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data();
    hear_it();
    const run_result run = run_tool({"t1", "2", "F5", "--play"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "track=1-1 , repeat=2 , fade=-5 , fade pattern=0\n");
    EXPECT_TRUE(
        heard_only(heard_from_the_start(heard_name),
                   faded(counting_bytes({{s1, e1}, {l1, e1}, {l1, l1 + 5 * second}}), 5, 0)));
    EXPECT_EQ(listing(), (std::vector<std::string>{heard_name, "rkbgm.dat"}));
}

TEST(play, no_audio_device_is_one_line_and_a_failure) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data(7752152);
    set_variable("SDL_AUDIODRIVER", "no-such-driver");
    const run_result run = run_tool({"t2", "--play"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\n"
                       "Cannot play: Audio target 'no-such-driver' not available\n");
}

TEST(play, a_data_file_too_short_for_a_track_fails_it_and_the_others_play) {
    scratch_folder folder;
    const sdl_settings restored;
    make_counting_data(7752152); // only track 2 lies within
    hear_it();
    const run_result run = run_tool({"1", "--play"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot play 01 harbor lights (slow take): rkbgm.dat has 7752152 "
                           "bytes, needs 92476188\n"),
              std::string::npos)
        << run.out;
    // Track 2, once.
    EXPECT_TRUE(heard_only(heard_from_the_start(heard_name), counting_bytes({{16, 7752152}})));
}

#endif

#if !defined(_WIN32) && defined(BGM_HAVE_PLAY)

// A run that plays forever writes what it plays as fast as it can: one the
// test loses hold of must neither fill the disk nor outlive the test. Its
// files stop at 4 GiB, far beyond what any case hears, and a child the test
// has not waited for is ended when the test leaves, by a failed assertion
// too.
void cap_what_it_writes() {
    const rlimit cap{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_FSIZE, &cap);
}

class ended_with_the_test {
  public:
    explicit ended_with_the_test(pid_t child) : child_(child) {}
    ended_with_the_test(const ended_with_the_test&) = delete;
    ended_with_the_test& operator=(const ended_with_the_test&) = delete;
    ~ended_with_the_test() {
        if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

  private:
    pid_t child_;
};

std::int64_t size_of(const fs::path& file) {
    std::error_code ignored;
    const auto size = fs::file_size(file, ignored);
    return ignored ? 0 : static_cast<std::int64_t>(size);
}

// Starts `t1 --play`, looping forever, and sends it the signal once it has
// played the intro and three passes of the loop; what was heard, and how it
// ended.
struct stopped_run {
    int wait_status = 0;
    std::string heard;
};

stopped_run stop_a_forever_run(int signal_number) {
    const fs::path heard = fs::current_path() / heard_name;
    const pid_t child = fork();
    if (child == 0) {
        hear_it();
        cap_what_it_writes();
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(bgm_extract_path, "bgm_extract", "t1", "--play", nullptr);
        _exit(127);
    }
    const ended_with_the_test guard(child);
    const std::int64_t enough = (e1 - s1) + 2 * std::int64_t{e1 - l1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size_of(heard) < enough && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, signal_number);
    stopped_run run;
    // One that the signal does not end is ended, and shows as killed.
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &run.wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > given_up) {
            kill(child, SIGKILL);
            waitpid(child, &run.wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.heard = heard_from_the_start(heard_name);
    return run;
}

TEST(play, without_a_repeat_count_the_loop_goes_on_until_a_termination_ends_it) {
    scratch_folder folder;
    make_counting_data();
    const stopped_run run = stop_a_forever_run(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGTERM)
        << run.wait_status;
    const std::string three_passes = counting_bytes({{s1, e1}, {l1, e1}, {l1, e1}});
    ASSERT_GE(run.heard.size(), three_passes.size());
    EXPECT_TRUE(same_bytes(run.heard.substr(0, three_passes.size()), three_passes));
}

TEST(play, ctrl_c_fades_the_last_half_second_to_silence_and_ends_as_an_interruption) {
    scratch_folder folder;
    make_counting_data();
    const stopped_run run = stop_a_forever_run(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGINT)
        << run.wait_status;
    // The stream as it would have gone on, long enough for what was heard.
    std::vector<span> passes = {{s1, e1}};
    for (std::size_t length = e1 - s1; length < run.heard.size(); length += e1 - l1)
        passes.push_back({l1, e1});
    const std::string stream = counting_bytes(passes);
    // Every frame as the stream has it, until the fade begins; then half a
    // second (or what was left of the track) at a falling gain, then silence.
    std::size_t fade = 0;
    while (fade < run.heard.size() && run.heard[fade] == stream[fade])
        ++fade;
    fade -= fade % 4;
    const std::size_t end = run.heard.find_first_not_of('\0', fade) == std::string::npos
                                ? fade
                                : run.heard.find_last_not_of('\0') + 1;
    EXPECT_GT(fade, 0u);
    EXPECT_LE(end - fade, static_cast<std::size_t>(second / 2));
    const auto sample = [](const std::string& bytes, std::size_t at) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // The right channel of the counting data is a level that rises by one
    // every 16384 frames: the fade shows on it as a gain that never rises (but
    // for that step) and ends near nothing.
    int last = sample(stream, fade + 2);
    for (std::size_t at = fade + 2; at < end; at += 4) {
        const int level = sample(run.heard, at);
        ASSERT_LE(level, last + 1) << "frame " << (at - fade) / 4 << " of the fade";
        last = std::min(level, last);
    }
    EXPECT_LT(last, sample(stream, fade + 2) / 50);
}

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

#endif

#ifndef BGM_HAVE_PLAY
TEST(play, is_heard_through_sdl) {
    GTEST_SKIP() << "this build plays nothing: no SDL2 (on Debian, libsdl2-dev)";
}
#endif

} // namespace
