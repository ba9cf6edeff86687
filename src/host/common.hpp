// What the host source files share; nothing outside src/host includes this.
#pragma once

#include "host/host.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bgm::host {

// Whether c ends a folder's part of a path: '/' everywhere, and '\\' on Windows.
bool is_separator(char c);
// The earlier file's access list, where it says more than its mode, on the
// temporary: read by path, as this user may write the file without reading it.
// One that cannot be carried over refuses the track, as the new file would
// otherwise let in whom the old one kept out, or shut out whom it let in.
// Where the file's group is not the old one's (`other_group`), its group
// entry lets in no more than the others' did. POSIX hosts only.
error keep_access_list(const char* earlier_path, int fd, bool other_group);
// The path the host has for an open descriptor, where it tells (Linux's
// /proc), else empty; a name made whole, links resolved, or empty. POSIX
// hosts only.
std::string path_of_descriptor(int fd);
std::string real_path(const char* name);
// Whether two whole paths of one device that name two inodes are still one
// file, as a file system that folds case gives each spelling of a name its
// own: in one folder, their names alike but for ASCII case, and the folder
// listing only one of them. POSIX hosts only.
bool one_file_spelled_twice(const std::string& a, const std::string& b);
// Where the program's own lines to standard error go while the libraries'
// are muted (standard_error_muted): that descriptor; -1, standard error again.
// POSIX hosts only.
void mute_standard_error(int real);
// What only this host refuses in a file's name, beyond a separator and a
// control character: empty where it takes the name.
std::string refused_here(std::string_view name);

// The most a name in a folder may hold, as name_units counts it: 255 bytes
// on the file systems of POSIX hosts (NAME_MAX), 255 UTF-16 units on
// Windows'.
constexpr std::size_t longest_name = 255;
// The length of a UTF-8 name as this host's file systems count it, and what
// they count, for a message: bytes, or on Windows UTF-16 units.
std::size_t name_units(std::string_view utf8);
extern const char* const name_unit_word;

// The first failure of standard output, kept for the exit status whichever
// thread met it; and whether messages go to standard error instead.
void note_output_error(error code);
// The message on standard error, each host its own way: none, or why it did
// not all get there.
error put_error(std::string_view utf8);
// Whether the message went to standard error, as messages do while standard
// output carries a file (--stdout); a failure to take it is noted there.
bool sent_to_standard_error(std::string_view utf8);
void forget_output_errors();
// Standard error was closed at the start: a run whose messages go there
// loses them all.
void note_error_closed(error code);
bool messages_on_error();
bool standard_error_kept_off();

// Which lines the messages left open ("rkbgm.dat not found." ends none), so
// that standard error's next line, and the key prompt, start lines of their
// own: a text shown on a terminal or console, from either stream, is noted;
// and a text about to go to standard error needs a line end first where that
// stream's own last text, or on a terminal that which the terminal shows
// last, left its line open. (It is noted as it is asked about.)
void note_shown(std::string_view text);
bool shown_line_open();
bool error_needs_line_end(std::string_view text, bool error_on_terminal);

// Reads the buffer's length of bytes at `offset` into it and appends them to out.
copy_result copy_through(const output_stream& out, const data_file& data, std::int64_t offset,
                         std::span<std::byte> buffer);

// What the temporaries of name begin with, the same in every run: ".NAME"
// where the whole temporary fits in longest_name bytes, else the name's
// first characters and a hash of all of it, ".FIRST~1a2b3c4d".
std::string temporary_stem(std::string_view name);

// A hidden name beside name in folder, so that the rename stays within one file
// system, unique to this process and attempt, so that two runs never share one:
// STEM.PID.part, or STEM.PID-ATTEMPT.part after a name that was taken, where
// STEM is temporary_stem(name). A run can tell the temporaries of a name by
// the stem and find in them the process that made each.
std::string temp_name(std::string_view folder, std::string_view name, unsigned long process_id,
                      int attempt);
// Whether the entry of a folder is a temporary that temp_name made for one of
// the names, and the process it names.
bool temporary_of(std::string_view entry, std::span<const std::string> names,
                  unsigned long& process_id);

// What the successor of an earlier file takes from it: its permission bits,
// owner and group, where the host has them.
struct earlier_file {
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// The two steps of begin_output that differ between hosts. Whether a file of
// the final name is there, and none where it may be replaced by this
// user, or why not: a folder (EISDIR), anything but a plain file
// (not_a_regular_file), the data file itself (is_the_data_file), a file this
// user may not write, or one that a sticky folder keeps for its owner.
error look_at_earlier(std::string_view folder, const output_file& file, const data_file& data,
                      bool& exists, earlier_file& earlier);
// Creates file.temp_name, which must not exist (EEXIST where it does), with
// what it takes from the earlier file where it replaces one, before anything
// is written; on failure nothing of it stays.
error create_temporary(output_file& file, const earlier_file& earlier);
// This process's number, which the temporaries' names carry.
unsigned long process_number();

// The process's arguments, each host reading them its own way.
std::vector<std::string> utf8_arguments(int argc, char** argv);

} // namespace bgm::host
