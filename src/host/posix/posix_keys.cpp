// What --play needs of a POSIX host: keys at the terminal (canonical mode and
// echo off, the rest as it was), and its audio library, loaded when it plays.
#include "host/common.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace bgm::host {

namespace {

// A shell that stops the run (Ctrl-Z) takes the terminal back in its own
// modes, and gives it back so after fg: the keys' modes are applied again.
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
struct sigaction before_continue {};

extern "C" void note_continue(int) {
    continued = true;
}

// The modes keys are read in, from those the terminal had: ISIG stays, so
// that Ctrl-C is still an interruption.
bool apply_key_modes(termios modes) {
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    return ::tcsetattr(0, TCSANOW, &modes) == 0;
}

} // namespace

key_reader::key_reader() {
    termios modes{};
    if (::isatty(0) != 1 || ::tcgetattr(0, &modes) != 0)
        return;
    saved_.resize(sizeof modes);
    std::memcpy(saved_.data(), &modes, sizeof modes);
    active_ = apply_key_modes(modes);
    if (!active_)
        return;
    struct sigaction action {};
    action.sa_handler = note_continue;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCONT, &action, &before_continue);
}

key_reader::~key_reader() {
    if (!active_)
        return;
    ::sigaction(SIGCONT, &before_continue, nullptr);
    termios modes{};
    std::memcpy(&modes, saved_.data(), sizeof modes);
    // TCSADRAIN would wait on a terminal that has stopped taking output.
    (void)::tcsetattr(0, TCSANOW, &modes);
}

int key_reader::next_key(int milliseconds) {
    if (!active_) {
        if (milliseconds > 0)
            ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return -1;
    }
    if (continued.exchange(false)) {
        termios modes{};
        std::memcpy(&modes, saved_.data(), sizeof modes);
        (void)apply_key_modes(modes);
    }
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, milliseconds) != 1 || (input.revents & POLLIN) == 0)
        return -1;
    unsigned char key = 0;
    return ::read(0, &key, 1) == 1 ? key : -1;
}

standard_error_muted::standard_error_muted() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && ::dup2(null, 2) < 0) {
        ::close(static_cast<int>(saved_));
        saved_ = -1;
    }
    ::close(null);
    if (saved_ >= 0)
        mute_standard_error(static_cast<int>(saved_));
}

standard_error_muted::~standard_error_muted() {
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    mute_standard_error(-1);
    ::dup2(static_cast<int>(saved_), 2);
    ::close(static_cast<int>(saved_));
}

void* load_library(const char* name, std::string& reason) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        reason = why != nullptr ? why : name;
    }
    return library;
}

void* library_symbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

} // namespace bgm::host
