// --play heard through SDL's disk driver, which writes what would have gone to
// the sound card into a file, without waiting; and the programs the tests
// start to play, kept from filling the disk or outliving their test.
#pragma once

#include "support.hpp"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

namespace test {

inline void set_variable(const char* name, const std::string& value) {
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
inline const std::string heard_name = "0heard.raw";

// What the disk driver is told before the program starts.
inline void hear_it() {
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
inline std::string heard_from_the_start(const std::string& name) {
    const std::string heard = read_file(name);
    std::size_t first = 0;
    while (first + 4 <= heard.size() && heard.compare(first, 4, std::string(4, '\0')) == 0)
        first += 4;
    return heard.substr(first);
}

#ifndef _WIN32

// A run that plays forever writes what it plays as fast as it can: one the
// test loses hold of must neither fill the disk nor outlive the test. Its
// files stop at 4 GiB, far beyond what any case hears, and a child the test
// has not waited for is ended when the test leaves, by a failed assertion
// too.
inline void cap_what_it_writes() {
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

#endif

} // namespace test
