// The process on POSIX hosts: its console, its arguments, interruptions, and
// the processors and memory it may use.
#include "host/common.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace bgm::host {

namespace {

// Atomic, as tracks written side by side read it from their own threads.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// A signal that comes just before a blocking write is entered cannot stop it,
// and a reader that has stopped reading would hold the run there for good.
// So from the first interruption on, a timer interrupts whatever call the
// main thread is blocked in, every tenth of a second, until the run has ended.
extern "C" void note_signal(int signal_number) {
    if (caught_signal.exchange(signal_number) != 0)
        return;
    const itimerval every_tenth{{0, 100000}, {0, 100000}};
    ::setitimer(ITIMER_REAL, &every_tenth, nullptr);
}

// Its only work is to end the blocked call, with EINTR.
extern "C" void wake(int) {}

} // namespace

bool is_separator(char c) {
    return c == '/';
}

std::string refused_here(std::string_view) {
    return {};
}

std::size_t name_units(std::string_view utf8) {
    return utf8.size();
}

const char* const name_unit_word = "bytes";

namespace {

// While libraries' lines are muted, the real standard error, where the
// program's own still go.
std::atomic<int> unmuted_error{-1};

} // namespace

void mute_standard_error(int real) {
    unmuted_error = real;
}

error put_error(std::string_view utf8) {
    if (standard_error_kept_off())
        return {};
    if (const int real = unmuted_error; real >= 0) {
        for (std::size_t done = 0; done < utf8.size();) {
            const ssize_t written = ::write(real, utf8.data() + done, utf8.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? last_errno() : from_errno(EIO);
            done += static_cast<std::size_t>(written);
        }
        return {};
    }
    errno = 0;
    const bool opened =
        !error_needs_line_end(utf8, ::isatty(2) == 1) || std::fputc('\n', stderr) != EOF;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stderr) == utf8.size();
    if (std::fflush(stderr) == 0 && written && opened)
        return {};
    const error reason = errno != 0 ? last_errno() : from_errno(EIO);
    std::clearerr(stderr);
    return reason;
}

void print(std::string_view utf8) {
    if (sent_to_standard_error(utf8))
        return;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
    if ((std::fflush(stdout) != 0 || !written) && errno != 0) {
        note_output_error(last_errno());
        // A stream in error takes no more; the next message tries afresh.
        std::clearerr(stdout);
    }
    if (::isatty(1) == 1)
        note_shown(utf8);
}

output_stream standard_output() {
    return {1};
}

bool output_is_terminal() {
    return ::isatty(1) == 1;
}

void guard_standard_streams() {
    forget_output_errors();
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            note_output_error(from_errno(EBADF));
        if (fd == 2)
            note_error_closed(from_errno(EBADF));
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void watch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns, so the run notices at once.
    action.sa_flags = 0;
    // Closing the terminal interrupts a run as surely as Ctrl-C or Ctrl-\, and
    // so does a reader of the messages that goes away (| head) while tracks
    // are being written side by side. A signal that the parent set aside
    // (nohup, a background job) stays set aside.
    for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction before {};
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal_number, &action, nullptr);
    }
    struct sigaction waking {};
    waking.sa_handler = wake;
    sigemptyset(&waking.sa_mask);
    ::sigaction(SIGALRM, &waking, nullptr);
    // Past the file size limit a write then fails with EFBIG and takes the path
    // of a full disk, instead of the process ending with its temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

void leave_interrupts_to_main_thread() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM})
        sigaddset(&interrupts, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
}

void hold_window() {}

std::string current_folder() {
    std::string path(256, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        path.resize(path.size() * 2);
    }
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
}

const char* quoted_name_example() {
    return "--name='{nn} - {title}'";
}

unsigned usable_cpus() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

bool can_commit(std::size_t bytes) {
    // A private writable mapping is charged where the system refuses to
    // overcommit, and so fails there as an allocation would.
    void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, bytes);
    return true;
}

std::optional<std::uint64_t> memory_headroom() {
    rlimit address_space{};
    rlimit data{};
    if (::getrlimit(RLIMIT_AS, &address_space) != 0 || ::getrlimit(RLIMIT_DATA, &data) != 0)
        return std::nullopt;
    if (address_space.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // The sizes, in pages, of all that is mapped and of its data and stacks:
    // what the two limits count.
    unsigned long long mapped = 0;
    unsigned long long data_and_stack = 0;
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return std::nullopt;
    const int read = std::fscanf(statm, "%llu %*u %*u %*u %*u %llu", &mapped, &data_and_stack);
    std::fclose(statm);
    if (read != 2)
        return std::nullopt;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto left = [](rlim_t limit, std::uint64_t used) -> std::uint64_t {
        if (limit == RLIM_INFINITY)
            return UINT64_MAX;
        return limit > used ? limit - used : 0;
    };
    return std::min(left(address_space.rlim_cur, mapped * page),
                    left(data.rlim_cur, data_and_stack * page));
}

std::uint64_t thread_stack_bytes() {
    std::size_t bytes = 8u << 20;
#ifdef __GLIBC__
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) == 0) {
        (void)::pthread_attr_getstacksize(&defaults, &bytes);
        ::pthread_attr_destroy(&defaults);
    }
#endif
    return bytes;
}

bool interrupted() {
    return caught_signal != 0;
}

bool interrupted_by_keyboard() {
    return caught_signal == SIGINT;
}

void end_by_interrupt() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    std::fflush(stdout);
    const int signal_number = caught_signal.load();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

} // namespace bgm::host