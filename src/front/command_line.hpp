#pragma once

#include "bgm/run_settings.hpp"

#include <cstdint>
#include <span>

namespace bgm {

enum class command_line_request { extract, show_help };

// Reads the arguments after the program's name into settings; a later argument
// overrides an earlier one. Every argument sets something, except that one
// asking for help anywhere makes the rest not matter.
command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings);

// True when every setting is in range; otherwise prints the message of the first
// failing check and returns false.
bool check_settings(const run_settings& settings);

// Decimal, as the C library reads a long in base 10, clamped to 32 bits the same
// on every host: blanks, a sign, digits; whatever follows is ignored.
std::int32_t read_number(const char* text);

void print_usage();

} // namespace bgm
