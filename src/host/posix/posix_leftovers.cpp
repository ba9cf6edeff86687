// The temporaries that stopped runs left, on POSIX hosts.
#include "host/common.hpp"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bgm::host {

namespace {

// Gone: no process of that number runs here. One that runs, whoever's, or a
// number that cannot be asked about, keeps its temporary.
bool process_gone(unsigned long process_id) {
    if (process_id == 0 ||
        process_id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(process_id), 0) != 0 && errno == ESRCH;
}

// Whether a process holds the file's lock, as a live run does its temporary.
bool held_by_a_run(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

struct folder_listing {
    DIR* dir;
    ~folder_listing() {
        if (dir != nullptr)
            ::closedir(dir);
    }
};

} // namespace

cleared_temporaries remove_dead_temporaries(std::string_view folder,
                                            std::span<const std::string> names,
                                            const data_file& data) {
    cleared_temporaries cleared;
    const std::string path = folder.empty() ? "." : std::string(folder);
    const folder_listing listing{::opendir(path.c_str())};
    if (listing.dir == nullptr)
        return cleared;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(listing.dir)) {
        unsigned long process_id = 0;
        if (!temporary_of(entry->d_name, names, process_id) || !process_gone(process_id))
            continue;
        const std::string temporary = path_in(folder, entry->d_name);
        // Opened without following a link, and never waiting on a device.
        const int fd =
            ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat status {};
        const bool ours = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          status.st_uid == user &&
                          !(static_cast<std::uint64_t>(status.st_dev) == data.volume &&
                            static_cast<std::uint64_t>(status.st_ino) == data.index) &&
                          !held_by_a_run(fd);
        ::close(fd);
        if (ours && ::unlink(temporary.c_str()) == 0) {
            ++cleared.count;
            cleared.bytes += static_cast<std::uint64_t>(status.st_size);
        }
    }
    return cleared;
}

} // namespace bgm::host
