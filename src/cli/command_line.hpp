#pragma once

#include "cli/run_options.hpp"
#include "cli/run_settings.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bgm {

// refused: an option was refused and its message printed.
enum class command_line_request { extract, show_help, show_version, refused };

// Reads the arguments after the program's name into settings; a later argument
// overrides an earlier one. Every argument sets something, except that one
// asking for help anywhere makes the rest not matter. This is the grammar of
// the settings alone, in which every argument is a setting.
command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings);

// The same, and arguments that begin with "--" and a letter are long options
// ("--name", "--name=VALUE" or "--name VALUE") read into options, in any order
// among the settings; "--version" anywhere but after help wins as help does.
command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings, run_options& options);

// What must be known before the first message is printed: whether standard
// output carries a file, and so the messages go to standard error, and which
// data file the run reads (empty: the default). Read from the words alone,
// skipping option values as the help scan does; nothing is printed.
struct command_line_outline {
    bool to_stdout = false;
    std::string data_path;
};
command_line_outline outline_of(std::span<const char* const> arguments);

// True when every setting is in range; otherwise prints the message of the first
// failing check and returns false.
bool check_settings(const run_settings& settings);

// Decimal, as the C library reads a long in base 10, clamped to 32 bits the same
// on every host: blanks, a sign, digits; whatever follows is ignored.
std::int32_t read_number(const char* text);

void print_usage();

// Every long option the command line reads, without its "--": the table's,
// the containers' and --version; for the texts that must name them all.
std::vector<std::string> long_option_names();

} // namespace bgm
