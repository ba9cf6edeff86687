// Other processes for the tests: the real executable run with arguments,
// started and left running, and interrupted at the moment a track is written.
#include "support.hpp"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

// execv's argument vector: the program's name, then the arguments.
std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    // The pointers borrow the strings in arguments, so those must outlive the vector; the
    // const_casts only satisfy execv's signature.
    std::vector<char*> argv = {const_cast<char*>("bgm_extract")};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

// Reads the child's output to its end before reaping it. A failed pipe gives a wait status of -1.
// prepare runs in the child alone, after the redirection, so limits or user ids it changes leave
// the test process as it was.
process_result run_executable(const char* program, const std::vector<std::string>& arguments,
                              const std::function<void()>& prepare) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {-1, "", ""};
    std::vector<char*> argv = argv_of(arguments);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        prepare();
        execv(program, argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    // While the parent held a write end, the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    process_result result{};
    char bytes[4096];
    for (ssize_t got; (got = read(out_pipe[0], bytes, sizeof bytes)) > 0;)
        result.out.append(bytes, static_cast<std::size_t>(got));
    for (ssize_t got; (got = read(err_pipe[0], bytes, sizeof bytes)) > 0;)
        result.err.append(bytes, static_cast<std::size_t>(got));
    close(out_pipe[0]);
    close(err_pipe[0]);
    waitpid(child, &result.wait_status, 0);
    return result;
}

// The caller gets the running child and the pipe's read end, and so has to reap the one and close
// the other. Standard error stays shared with the tests.
started_program start_executable(const char* program, const std::vector<std::string>& arguments) {
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return {-1, -1};
    std::vector<char*> argv = argv_of(arguments);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        close(out_pipe[1]);
        execv(program, argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    return {child, out_pipe[0]};
}

bool exited_with(int wait_status, int status) {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == status;
}

namespace {

// Waits for the child sent the signal. ThreadSanitizer's runtime holds a
// signal that reaches a thread outside a call it watches until that thread
// next makes one, and now and then never hands it to the program at all
// (1 run in 10 on two processors, the run then going on to its end): there
// the signal is sent again each second until the child ends.
void wait_for_the_end(pid_t child, int signal_number, int& status) {
#if defined(__SANITIZE_THREAD__)
    for (int waited_ms = 0; waitpid(child, &status, WNOHANG) == 0; waited_ms += 10) {
        if (waited_ms > 0 && waited_ms % 1000 == 0)
            kill(child, signal_number);
        usleep(10000);
    }
#else
    (void)signal_number;
    waitpid(child, &status, 0);
#endif
}

} // namespace

bool interrupt_a_run(const char* program, const std::vector<std::string>& arguments,
                     int signal_number, int& status, bool ignored) {
    std::vector<char*> argv = argv_of(arguments);
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        if (ignored)
            std::signal(signal_number, SIG_IGN);
        execv(program, argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    // The summary line: the run has begun.
    char first;
    bool caught = false;
    if (read(out_pipe[0], &first, 1) != 1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    for (int attempt = 0; attempt < 100000 && !caught; ++attempt) {
        kill(child, SIGSTOP);
        waitpid(child, &status, WUNTRACED);
        if (!WIFSTOPPED(status))
            break;
        caught = has_temporary();
        if (caught)
            kill(child, signal_number);
        kill(child, SIGCONT);
        if (!caught)
            usleep(100);
    }
    if (caught)
        wait_for_the_end(child, signal_number, status);
    close(out_pipe[0]);
    return caught;
}

} // namespace test

#endif
