#pragma once

#include <span>

namespace bgm {

// Exit statuses.
inline constexpr int status_success = 0;
inline constexpr int status_failure = 1; // data file unusable, or a track not written
inline constexpr int status_usage = 2;   // a setting refused

// The whole program, from the argument vector (the program's name first) to the
// exit status.
int run_extraction(std::span<const char* const> arguments);

} // namespace bgm
