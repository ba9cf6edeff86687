// Everything that differs between operating systems: names and their encoding,
// files, the console and interruption. Each host's own files implement it
// (posix*.cpp, windows*.cpp), and common.cpp what they share.
#pragma once

#include "host/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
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

struct data_file;
void close_data(data_file& file);

// The data file, open for reading, and closed on every path the run takes.
struct data_file {
    std::intptr_t handle = -1;
    std::int64_t size = 0;
    // Which file it is: the device and inode, or on Windows the volume's serial
    // number and the file index.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    data_file() = default;
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;
    ~data_file() { close_data(*this); }
};

// Whether standard output or standard error is the file of that name, or the
// data file opened: the same device and inode, or volume serial number and
// file index. False where either cannot be told. A run must not write into
// what it reads, a message neither.
enum class standard_stream { output, error_output };
bool stream_is(standard_stream stream, const char* name);
bool stream_is(standard_stream stream, const data_file& file);

// A folder is refused with EISDIR, anything else but a regular file with
// failure::not_a_regular_file.
error open_data(const char* name, data_file& file);
// Fills all of the n bytes or fails; a short file gives failure::end_of_data.
error read_at(const data_file& file, std::int64_t offset, std::byte* bytes, std::size_t n);
void close_data(data_file& file);

// Where bytes are appended in order: standard output, borrowed, and never
// named, closed or removed, as it is not the run's own; or a temporary's
// handle, lent for its appends.
struct output_stream {
    std::intptr_t handle = -1;
};
output_stream standard_output();
error write_all(const output_stream& out, const std::byte* bytes, std::size_t n);

// A track is written to a temporary file beside its final name and only takes
// that name once all of it is written and closed, so a failure never leaves a
// half-written file or harms an earlier one.
struct output_file {
    std::intptr_t handle = -1;
    // Paths, with the folder.
    std::string final_name;
    std::string temp_name;
    // A file of the final name was there before: it is flushed before the
    // rename, and keeps the earlier file's mode and owner.
    bool replaces = false;
    // A temporary that could not be removed, for the message.
    std::string left_behind;

    // Its appends go through the stream functions, as standard output's do.
    output_stream stream() const { return {handle}; }
};

// Whether standard output is a terminal (or on Windows a console).
bool output_is_terminal();

// From now on print() goes to standard error, as standard output carries a file.
void messages_to_error();
// From now on nothing is written to standard error, as it is a file the run
// must not write into (the data file).
void keep_off_standard_error();

// Why a name made from the user's words (--name) cannot be a file's name in
// a folder here: empty where it can. It must be one name, not a path, with
// no control character (which would break a playlist's lines), and on
// Windows none of the characters or device names that Windows refuses.
std::string unfit_file_name(std::string_view name);

// The current folder's path, for a message; empty where it cannot be had.
std::string current_folder();

// name in folder; an empty folder is the current one.
std::string path_in(std::string_view folder, std::string_view name);

// The folder as the host reads it, worked out once for the run: on Windows a
// drive-relative "T:" is the current folder of drive T. Empty stays empty,
// the current folder.
std::string resolve_folder(std::string_view folder);

// None when folder is an existing folder; an empty one is the current one.
error check_folder(std::string_view folder);

// Starts the file name in folder. Refuses an earlier file of that name that this
// user may not write or that is the data file itself (a hard link, or the
// path given to --data). The temporary takes the earlier file's permissions and
// access list, and its owner and group where the process may set them; a new
// name gets those of a plain create.
error begin_output(std::string_view folder, std::string_view name, const data_file& data,
                   output_file& file);
// Writes at the offset given, for a container that goes back to fill in its
// header, without moving the position that write_all and copy_at append at.
error write_at(output_file& file, std::int64_t offset, const std::byte* bytes, std::size_t n);

struct copy_result {
    error reason;
    // Tells a failure of the data file from one of the output file.
    bool while_reading = false;
};

// Appends the buffer's length of bytes from `offset` of the data file to out:
// inside the kernel where the host can, so they are copied once, else through
// the buffer.
copy_result copy_at(const output_stream& out, const data_file& data, std::int64_t offset,
                    std::span<std::byte> buffer);
// Closes the temporary, flushing it to disk first when it replaces a file, so
// that only the rename is left; on failure the temporary is removed.
error seal_output(output_file& file);
// Moves the sealed temporary over the final name; on failure the temporary is
// removed and the final name is as it was.
error place_output(output_file& file);
// Whether the reason is a lack of something that other tracks written at the
// same time may have taken: space, quota, descriptors, memory.
bool is_scarcity(error code);
// Closes and removes the temporary. Where it cannot be removed, its path stays
// in left_behind and the reason is returned.
error abandon_output(output_file& file);

// What runs of this user that were stopped before they ended (killed, or the
// machine went down) left beside the names a run is about to write: the
// temporaries whose process is no longer running here and that no process
// holds, each removed. The data file is never one of them.
struct cleared_temporaries {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
};
cleared_temporaries remove_dead_temporaries(std::string_view folder,
                                            std::span<const std::string> names,
                                            const data_file& data);

// The processors this process may run on (taskset, a container's share), at
// least 1.
unsigned usable_cpus();

// What the process may still map under a limit set on it (ulimit -v or -d, a
// job's memory limit), less what it holds now; nothing where no such limit is
// set or the host cannot tell.
std::optional<std::uint64_t> memory_headroom();

// Whether that many bytes could be had now, where no limit says: reserved
// with the system's commit charge and given back untouched, so that the
// process holds none of it afterwards (memory a C allocator is given back
// may stay with the thread that freed it).
bool can_commit(std::size_t bytes);

// What a thread started with the defaults takes of the memory such a limit
// counts: its stack.
std::uint64_t thread_stack_bytes();

// After watch_interrupts, an interruption only raises a flag; the run notices it
// between chunks, cleans up, and then ends the process as the interruption would.
void watch_interrupts();
bool interrupted();
// Called first in every thread but the main one: interruptions reach the main
// thread alone, which may be blocked writing to a reader that has stopped
// reading, while the others notice the flag between chunks.
void leave_interrupts_to_main_thread();
[[noreturn]] void end_by_interrupt();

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

// Whether the interruption was Ctrl-C at the terminal, which a run that plays
// answers with a short fade, rather than a hang-up or a termination.
bool interrupted_by_keyboard();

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
