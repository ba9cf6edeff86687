#pragma once

#include "bgm/catalogue_view.hpp"
#include "bgm/exit_status.hpp"

#include <span>

namespace bgm {

// The whole program, from the argument vector (the program's name first) to the
// exit status, over the tracks of `catalogue`.
int run_extraction(std::span<const char* const> arguments, catalogue_view catalogue);

} // namespace bgm
