// The temporaries that stopped runs left, on Windows.
#include "host/windows/windows_shared.hpp"

#include <string>

namespace bgm::host {

using namespace win;

namespace {

// Gone: no process of that number runs. One that runs, or that cannot be
// asked about, keeps its temporary; a live run's is open, shared with no
// one, and could not be removed in any case.
bool process_gone(unsigned long process_id) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // A process object outlives its process while a handle to it is open, so a successful open
    // proves nothing; the exit code decides. A process that exited with 259, the value of
    // STILL_ACTIVE, counts as running, and its temporary stays.
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

struct folder_search {
    HANDLE search;
    ~folder_search() {
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
    }
};

} // namespace

cleared_temporaries remove_dead_temporaries(std::string_view folder,
                                            std::span<const std::string> names,
                                            const data_file& data) {
    cleared_temporaries cleared;
    WIN32_FIND_DATAW found{};
    const folder_search listing{
        FindFirstFileExW(long_path(path_in(folder.empty() ? "." : folder, ".*.part")).c_str(),
                         FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0)};
    if (listing.search == INVALID_HANDLE_VALUE)
        return cleared;
    do {
        unsigned long process_id = 0;
        // temporary_of has to come before process_gone, as it fills in the number asked about. A
        // continue still runs FindNextFileW in the loop's condition, so a skipped entry does not
        // stall the loop.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                       FILE_ATTRIBUTE_READONLY)) != 0 ||
            !temporary_of(utf8_of(found.cFileName), names, process_id) || !process_gone(process_id))
            continue;
        const std::wstring temporary = long_path(path_in(folder, utf8_of(found.cFileName)));
        // Reading identity and size needs no access rights. A link put under this name since the
        // listing is opened itself, not followed to its target.
        const HANDLE file = CreateFileW(
            temporary.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = GetFileInformationByHandle(file, &information);
        CloseHandle(file);
        const std::uint64_t index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                                    information.nFileIndexLow;
        // The data file stays even if its name fits the pattern, and so does a file whose identity
        // could not be read.
        if (!known || (information.dwVolumeSerialNumber == data.volume && index == data.index))
            continue;
        if (DeleteFileW(temporary.c_str())) {
            ++cleared.count;
            // The halves make one 64-bit size: high 1 and low 5 add 4294967301 bytes. A failed
            // deletion is passed over and not counted.
            cleared.bytes += static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
                             information.nFileSizeLow;
        }
    } while (FindNextFileW(listing.search, &found));
    return cleared;
}

} // namespace bgm::host
