// The files of a run on POSIX hosts: the data file, and the temporaries that
// take their names once whole.
#include "host/common.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bgm::host {

namespace {

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

namespace {

int descriptor_of(standard_stream stream) {
    return stream == standard_stream::output ? 1 : 2;
}

} // namespace

bool stream_is(standard_stream stream, const char* name) {
    struct stat file {};
    struct stat out {};
    if (::stat(name, &file) != 0 || ::fstat(descriptor_of(stream), &out) != 0 ||
        file.st_dev != out.st_dev)
        return false;
    return file.st_ino == out.st_ino ||
           (S_ISREG(out.st_mode) &&
            one_file_spelled_twice(real_path(name), path_of_descriptor(descriptor_of(stream))));
}

bool stream_is(standard_stream stream, const data_file& file) {
    struct stat out {};
    if (::fstat(descriptor_of(stream), &out) != 0 ||
        static_cast<std::uint64_t>(out.st_dev) != file.volume)
        return false;
    return static_cast<std::uint64_t>(out.st_ino) == file.index ||
           (S_ISREG(out.st_mode) &&
            one_file_spelled_twice(path_of_descriptor(fd_of(file.handle)),
                                   path_of_descriptor(descriptor_of(stream))));
}

error open_data(const char* name, data_file& file) {
    // O_NONBLOCK keeps a FIFO of that name from hanging the run before it is refused.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return last_errno();
    struct stat status {};
    const error reason = ::fstat(fd, &status) != 0 ? last_errno()
                         : S_ISREG(status.st_mode) ? error{}
                         : S_ISDIR(status.st_mode) ? from_errno(EISDIR)
                                                   : failure::not_a_regular_file;
    if (reason) {
        ::close(fd);
        return reason;
    }
    file.handle = fd;
    file.size = status.st_size;
    file.volume = static_cast<std::uint64_t>(status.st_dev);
    file.index = static_cast<std::uint64_t>(status.st_ino);
    return {};
}

error read_at(const data_file& file, std::int64_t offset, std::byte* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::pread(fd_of(file.handle), bytes, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR && !interrupted())
                continue;
            return errno == EINTR ? failure::interrupted_by_user : last_errno();
        }
        if (got == 0)
            return failure::end_of_data;
        bytes += got;
        n -= static_cast<std::size_t>(got);
        offset += got;
    }
    return {};
}

copy_result copy_at(const output_stream& out, const data_file& data, std::int64_t offset,
                    std::span<std::byte> buffer) {
    std::size_t done = 0;
#ifdef __linux__
    // Cleared for good once a file system turns the kernel copy down; tracks
    // written side by side read it from their own threads.
    static std::atomic<bool> kernel_copies{true};
    while (kernel_copies && done < buffer.size()) {
        loff_t from = offset + static_cast<loff_t>(done);
        const ssize_t copied = ::copy_file_range(fd_of(data.handle), &from, fd_of(out.handle),
                                                 nullptr, buffer.size() - done, 0);
        if (copied > 0) {
            done += static_cast<std::size_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            if (interrupted())
                return {failure::interrupted_by_user};
            continue;
        }
        if (copied < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                           errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
            kernel_copies = false;
        // Whatever went wrong, the plain path below copies the rest or tells
        // which of the two files failed and why.
        break;
    }
#endif
    if (done == buffer.size())
        return {};
    return copy_through(out, data, offset + static_cast<std::int64_t>(done),
                        buffer.first(buffer.size() - done));
}

void close_data(data_file& file) {
    if (file.handle >= 0)
        ::close(fd_of(file.handle));
    file.handle = -1;
}

namespace {

// What the user set on the earlier file: its owner and group where this process
// may set them, its permission bits and its access list. The owner goes first,
// as a change of owner clears the set-user-ID and set-group-ID bits that the
// mode then restores; the access list goes last, as it holds the mode too.
// A group that could not be kept is the writer's own, which the earlier
// file's group permissions were never given: it has no more than the others.
error keep_owner_and_mode(int fd, const char* earlier_path, const earlier_file& earlier) {
    if (::fchown(fd, static_cast<uid_t>(earlier.owner), static_cast<gid_t>(earlier.group)) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(earlier.group));
    struct stat now {};
    const bool other_group = ::fstat(fd, &now) != 0 || now.st_gid != earlier.group;
    mode_t mode = static_cast<mode_t>(earlier.mode & 07777);
    if (other_group)
        mode &= ~static_cast<mode_t>(S_IRWXG) | static_cast<mode_t>((mode & S_IRWXO) << 3);
    if (::fchmod(fd, mode) != 0)
        return last_errno();
    return keep_access_list(earlier_path, fd, other_group);
}

// In a sticky folder (/tmp, 1777) only the file's or the folder's owner may
// replace a file: the rename at the end would be refused, so refuse before
// the track is written. Root may.
bool sticky_folder_keeps_it(const std::string& folder, const struct stat& earlier) {
    struct stat status {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0 ||
        (status.st_mode & S_ISVTX) == 0)
        return false;
    const uid_t me = ::geteuid();
    return me != 0 && earlier.st_uid != me && status.st_uid != me;
}

} // namespace

std::string resolve_folder(std::string_view folder) {
    return std::string(folder);
}

error check_folder(std::string_view folder) {
    struct stat status {};
    const std::string path = folder.empty() ? "." : std::string(folder);
    if (::stat(path.c_str(), &status) != 0)
        return last_errno();
    return S_ISDIR(status.st_mode) ? error{} : from_errno(ENOTDIR);
}

unsigned long process_number() {
    return static_cast<unsigned long>(::getpid());
}

error look_at_earlier(std::string_view folder, const output_file& file, const data_file& data,
                      bool& exists, earlier_file& earlier) {
    struct stat status {};
    exists = ::lstat(file.final_name.c_str(), &status) == 0;
    if (!exists)
        return {};
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? from_errno(EISDIR) : failure::not_a_regular_file;
    if (static_cast<std::uint64_t>(status.st_dev) == data.volume &&
        (static_cast<std::uint64_t>(status.st_ino) == data.index ||
         one_file_spelled_twice(real_path(file.final_name.c_str()),
                                path_of_descriptor(fd_of(data.handle)))))
        return failure::is_the_data_file;
    // A rename needs only a writable folder; a plain truncating create would
    // have been refused for a file this user may not write, and so is this.
    if (::faccessat(AT_FDCWD, file.final_name.c_str(), W_OK, AT_EACCESS) != 0)
        return last_errno();
    if (sticky_folder_keeps_it(std::string(folder), status))
        return from_errno(EPERM);
    earlier.mode = static_cast<std::uint32_t>(status.st_mode);
    earlier.owner = static_cast<std::uint32_t>(status.st_uid);
    earlier.group = static_cast<std::uint32_t>(status.st_gid);
    return {};
}

error create_temporary(output_file& file, const earlier_file& earlier) {
    // A new name gets 0666 less the umask, what a plain create gives. A
    // successor starts private, as a file that others could open before it
    // took the earlier file's mode would stay open to them after.
    const int fd = ::open(file.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          file.replaces ? 0600 : 0666);
    if (fd < 0)
        return last_errno();
    file.handle = fd;
    // Held while the run lives, so that another run, on this host or on
    // another that shares the folder, leaves the temporary alone; a file
    // system without locks has only the process's number to go by.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_SETLK, &whole);
    // Before anything is written, so the name never points at a file with
    // the wrong mode.
    const error reason =
        file.replaces ? keep_owner_and_mode(fd, file.final_name.c_str(), earlier) : error{};
    if (reason)
        (void)abandon_output(file);
    return reason;
}

namespace {

// Calls put(bytes, left, done) until all n bytes are out; a signal that is not
// an interruption only makes it try again. A write that an interruption cut
// short returns what it took, so the flag is looked at before each try.
template <typename put_some>
error put_all(const std::byte* bytes, std::size_t n, const put_some& put) {
    for (std::size_t done = 0; done < n;) {
        if (done > 0 && interrupted())
            return failure::interrupted_by_user;
        const ssize_t wrote = put(bytes + done, n - done, done);
        if (wrote < 0) {
            if (errno == EINTR && !interrupted())
                continue;
            return errno == EINTR ? failure::interrupted_by_user : last_errno();
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

} // namespace

error write_all(const output_stream& out, const std::byte* bytes, std::size_t n) {
    return put_all(bytes, n,
                   [fd = fd_of(out.handle)](const std::byte* at, std::size_t left, std::size_t) {
                       return ::write(fd, at, left);
                   });
}

error write_at(output_file& file, std::int64_t offset, const std::byte* bytes, std::size_t n) {
    return put_all(
        bytes, n,
        [fd = fd_of(file.handle), offset](const std::byte* at, std::size_t left, std::size_t done) {
            return ::pwrite(fd, at, left, static_cast<off_t>(offset) + static_cast<off_t>(done));
        });
}

error seal_output(output_file& file) {
    const int fd = fd_of(file.handle);
    file.handle = -1;
    // Some file systems may otherwise put the new name on disk before the data,
    // so a crash just after the rename would leave an empty file where the old
    // one was. A new name has nothing to lose, and is not made to wait.
    error reason = file.replaces && ::fdatasync(fd) != 0 ? last_errno() : error{};
    if (::close(fd) != 0 && !reason)
        reason = last_errno();
    if (reason)
        (void)abandon_output(file);
    return reason;
}

error place_output(output_file& file) {
    const error reason =
        ::rename(file.temp_name.c_str(), file.final_name.c_str()) == 0 ? error{} : last_errno();
    if (reason)
        (void)abandon_output(file);
    file.temp_name.clear();
    return reason;
}

bool is_scarcity(error code) {
    return code == std::errc::no_space_on_device || code == from_errno(EDQUOT) ||
           code == std::errc::too_many_files_open ||
           code == std::errc::too_many_files_open_in_system || code == std::errc::not_enough_memory;
}

error abandon_output(output_file& file) {
    if (file.handle >= 0)
        ::close(fd_of(file.handle));
    file.handle = -1;
    error reason;
    if (!file.temp_name.empty() && ::unlink(file.temp_name.c_str()) != 0) {
        reason = last_errno();
        file.left_behind = file.temp_name;
    }
    file.temp_name.clear();
    return reason;
}

} // namespace bgm::host
