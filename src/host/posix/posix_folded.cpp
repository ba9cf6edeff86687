// One file under two spellings, on POSIX hosts: a file system that folds case
// (FAT through FUSE, say) may give each spelling of a name an inode of its
// own, so that the device and inode no longer tell that two paths are one.
#include "host/common.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bgm::host {

namespace {

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

bool same_folder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// How many entries of the folder are the name, as case folds it.
int spellings_in(const std::string& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        count += same_folded(entry->d_name, name) ? 1 : 0;
    ::closedir(dir);
    return count;
}

} // namespace

std::string path_of_descriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 && static_cast<std::size_t>(length) < sizeof target
               ? std::string(target, static_cast<std::size_t>(length))
               : std::string{};
}

std::string real_path(const char* name) {
    char* resolved = ::realpath(name, nullptr);
    if (resolved == nullptr)
        return {};
    std::string path(resolved);
    std::free(resolved);
    return path;
}

bool one_file_spelled_twice(const std::string& a, const std::string& b) {
    const std::size_t slash_a = a.rfind('/');
    const std::size_t slash_b = b.rfind('/');
    if (a.empty() || b.empty() || a == b || slash_a == std::string::npos ||
        slash_b == std::string::npos)
        return false;
    const std::string_view name_a = std::string_view(a).substr(slash_a + 1);
    const std::string_view name_b = std::string_view(b).substr(slash_b + 1);
    const std::string folder_a = slash_a == 0 ? "/" : a.substr(0, slash_a);
    const std::string folder_b = slash_b == 0 ? "/" : b.substr(0, slash_b);
    // Two files whose names differ only in case are both listed where the
    // file system keeps case apart; one that folds it lists one entry.
    return same_folded(name_a, name_b) && same_folder(folder_a, folder_b) &&
           spellings_in(folder_a, name_a) == 1;
}

} // namespace bgm::host
