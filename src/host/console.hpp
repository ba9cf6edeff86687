// The console: the messages and where they go, the process's arguments, the
// keys typed while a track plays, and the window a double-click opens.
#pragma once

#include "host/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bgm::host {

// Writes to standard output at once, so progress shows while a track is written.
// A failed write is remembered, for the exit status, and the run goes on.
void print(std::string_view utf8);
// Standard error, for what cannot go to standard output; on a terminal or
// console where standard output's last text left its line open, on a line of
// its own.
void print_error(std::string_view utf8);
// The first reason standard output failed, since the process began, or
// none; a standard output that was closed at the start counts too.
error output_failure();
// The first reason a message failed to reach standard error while the
// messages go there (--stdout), or none: they are then the run's only report.
error message_failure();

// Run first, as it forgets earlier failures: a standard stream closed at the
// start is noted and opened on the null device, so that no file the run opens
// can take its number and get the messages.
void guard_standard_streams();

// The process's arguments in UTF-8, whatever the host's code page.
class argument_list {
  public:
    argument_list(int argc, char** argv);
    std::span<const char* const> view() const { return pointers_; }

  private:
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

// Whether standard output is a terminal (or on Windows a console).
bool output_is_terminal();

// From now on print() goes to standard error, as standard output carries a file.
void messages_to_error();
// From now on nothing is written to standard error, as it is a file the run
// must not write into (the data file).
void keep_off_standard_error();

// The keys typed at the terminal while the object lives, one at a time, not
// echoed and without waiting for Enter, where standard input is a terminal
// (or a console); Ctrl-C still interrupts. The terminal's modes are given back
// as they were when it goes.
class key_reader {
  public:
    key_reader();
    ~key_reader();
    key_reader(const key_reader&) = delete;
    key_reader& operator=(const key_reader&) = delete;

    // Whether keys are read: standard input is a terminal.
    bool active() const { return active_; }
    // The next key typed, waiting at most `milliseconds` for it; -1 for none.
    int next_key(int milliseconds);

  private:
    bool active_ = false;
    // The host's saved terminal modes.
    std::vector<unsigned char> saved_;
};

// Whether a console window should wait for a key before it closes: only when it
// was opened for this process alone (started from Explorer, not from a prompt),
// shows the output itself, and no CI is running the program.
bool window_needs_holding(unsigned long processes_on_console, bool output_is_console,
                          bool under_ci);
// Says "Press a key to close", on a line of its own, and waits for a key,
// where window_needs_holding says so; on other hosts nothing.
void hold_window();

// --name's example for --help, quoted as this host's usual prompt takes a
// word with blanks: sh's single quotes, or for cmd.exe, which takes no single
// quotes, double quotes around the whole word.
const char* quoted_name_example();

} // namespace bgm::host
