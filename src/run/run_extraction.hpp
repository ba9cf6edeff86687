#pragma once

#include "bgm/exit_status.hpp"

#include <span>

namespace bgm {

// The whole program, from the argument vector (the program's name first) to the
// exit status.
int run_extraction(std::span<const char* const> arguments);

} // namespace bgm
