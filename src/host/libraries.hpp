// Libraries loaded while the run goes, and what they print.
#pragma once

#include <cstdint>
#include <string>

namespace bgm::host {

// A shared library loaded while the run goes, for what only some runs use (the
// audio output of --play), so that no other run maps it and all it needs:
// null, with the loader's reason, where it cannot be loaded. A symbol of it,
// or null.
void* load_library(const char* name, std::string& reason);
void* library_symbol(void* library, const char* name);

// While it lives, what a library prints to standard error goes nowhere: the
// ALSA library prints lines of its own as SDL looks for a device, before the
// run's one line says why it cannot play. Where the host has no such
// library, nothing changes.
class standard_error_muted {
  public:
    standard_error_muted();
    ~standard_error_muted();
    standard_error_muted(const standard_error_muted&) = delete;
    standard_error_muted& operator=(const standard_error_muted&) = delete;

  private:
    std::intptr_t saved_ = -1;
};

} // namespace bgm::host
