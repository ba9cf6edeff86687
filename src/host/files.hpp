// The files: the data file, read, and the temporaries that take their names
// once whole; names and folders as this host takes them.
#pragma once

#include "host/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bgm::host {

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

} // namespace bgm::host
