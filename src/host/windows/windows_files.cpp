// The files of a run on Windows: the data file, and the temporaries that take
// their names once whole.
#include "host/windows/windows_shared.hpp"

#include <cerrno>

namespace bgm::host {

using namespace win;

namespace {

// A file's volume serial number and index, the pair that tells it from any other.
bool identify(HANDLE handle, std::uint64_t& volume, std::uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information))
        return false;
    volume = information.dwVolumeSerialNumber;
    index =
        static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return true;
}

} // namespace

bool stream_is(standard_stream stream, const char* name) {
    // No access asked for, so that even a file this user may not read is told.
    const HANDLE handle = CreateFileW(long_path(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    data_file file;
    const bool known = identify(handle, file.volume, file.index);
    CloseHandle(handle);
    return known && stream_is(stream, file);
}

bool stream_is(standard_stream stream, const data_file& file) {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    const DWORD which = stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return identify(GetStdHandle(which), volume, index) && volume == file.volume &&
           index == file.index;
}

error open_data(const char* name, data_file& file) {
    const HANDLE handle =
        CreateFileW(long_path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(long_path(name).c_str());
        // A folder cannot be opened so, and says only "access denied".
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? from_errno(EISDIR)
                   : from_windows(code);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return failure::not_a_regular_file;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.size = size.QuadPart;
    file.volume = information.dwVolumeSerialNumber;
    file.index =
        static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return {};
}

error read_at(const data_file& file, std::int64_t offset, std::byte* bytes, std::size_t n) {
    while (n > 0) {
        OVERLAPPED at = at_offset(offset);
        DWORD got = 0;
        if (!ReadFile(handle_of(file.handle), bytes, static_cast<DWORD>(n), &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED && interrupted())
                return failure::interrupted_by_user;
            return code == ERROR_HANDLE_EOF ? failure::end_of_data : from_windows(code);
        }
        if (got == 0)
            return failure::end_of_data;
        bytes += got;
        n -= got;
        offset += got;
    }
    return {};
}

void close_data(data_file& file) {
    if (file.handle != -1)
        CloseHandle(handle_of(file.handle));
    file.handle = -1;
}

std::string resolve_folder(std::string_view folder) {
    return folder.empty() ? std::string() : utf8_of(full_path(wide_name(folder)));
}

error check_folder(std::string_view folder) {
    const DWORD attributes =
        GetFileAttributesW(long_path(folder.empty() ? std::string_view(".") : folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return from_windows(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? error{} : from_errno(ENOTDIR);
}

namespace {

// Whether the file at path is the data file, by volume and file index; hard
// links share both.
bool is_data_file(const std::wstring& path, const data_file& data) {
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool same = GetFileInformationByHandle(handle, &information) &&
                      information.dwVolumeSerialNumber == data.volume &&
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                       information.nFileIndexLow) == data.index;
    CloseHandle(handle);
    return same;
}

} // namespace

unsigned long process_number() {
    return GetCurrentProcessId();
}

error look_at_earlier(std::string_view, const output_file& file, const data_file& data,
                      bool& exists, earlier_file&) {
    const std::wstring final_name = long_path(file.final_name);
    const DWORD attributes = GetFileAttributesW(final_name.c_str());
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists)
        return {};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return from_errno(EISDIR);
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return failure::not_a_regular_file;
    if (is_data_file(final_name, data))
        return failure::is_the_data_file;
    // The replace would go ahead regardless; a plain create would not.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return from_errno(EACCES);
    return {};
}

// What a successor keeps of the earlier file, ReplaceFileW gives it in the end.
error create_temporary(output_file& file, const earlier_file&) {
    // Hidden, as its name is on other hosts.
    const HANDLE handle = CreateFileW(long_path(file.temp_name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return from_windows(GetLastError());
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return {};
}

namespace {

// Writes at the offset, or at the file's own place where there is none.
error put_all(HANDLE handle, const std::byte* bytes, std::size_t n, const std::int64_t* offset) {
    for (std::size_t done = 0; done < n;) {
        if (done > 0 && interrupted())
            return failure::interrupted_by_user;
        OVERLAPPED at =
            offset != nullptr ? at_offset(*offset + static_cast<std::int64_t>(done)) : OVERLAPPED{};
        DWORD put = 0;
        if (!WriteFile(handle, bytes + done, static_cast<DWORD>(n - done), &put,
                       offset != nullptr ? &at : nullptr)) {
            const DWORD code = GetLastError();
            return code == ERROR_OPERATION_ABORTED && interrupted() ? failure::interrupted_by_user
                                                                    : from_windows(code);
        }
        done += put;
    }
    return {};
}

} // namespace

error write_all(const output_stream& out, const std::byte* bytes, std::size_t n) {
    return put_all(handle_of(out.handle), bytes, n, nullptr);
}

error write_at(output_file& file, std::int64_t offset, const std::byte* bytes, std::size_t n) {
    // A write at an offset moves a file's own position on Windows, as pwrite
    // does not elsewhere: it is put back, for the appends that follow.
    const HANDLE handle = handle_of(file.handle);
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return from_windows(GetLastError());
    const error reason = put_all(handle, bytes, n, &offset);
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && !reason)
        return from_windows(GetLastError());
    return reason;
}

copy_result copy_at(const output_stream& out, const data_file& data, std::int64_t offset,
                    std::span<std::byte> buffer) {
    return copy_through(out, data, offset, buffer);
}

error seal_output(output_file& file) {
    const HANDLE handle = handle_of(file.handle);
    file.handle = -1;
    // The data reaches the disk before the name does, so a crash cannot leave an
    // empty file where the earlier one was; a new name is not made to wait.
    error reason =
        file.replaces && !FlushFileBuffers(handle) ? from_windows(GetLastError()) : error{};
    if (!CloseHandle(handle) && !reason)
        reason = from_windows(GetLastError());
    if (reason)
        (void)abandon_output(file);
    return reason;
}

error place_output(output_file& file) {
    const std::wstring temp = long_path(file.temp_name);
    const std::wstring final_name = long_path(file.final_name);
    // ReplaceFile keeps the earlier file's attributes and security descriptor,
    // as a rename over it would not; a new name takes the temporary's, less
    // its hidden mark. The attributes are also set on the temporary first, for
    // the file systems and emulations whose ReplaceFile is a plain rename.
    constexpr DWORD kept_marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    error reason;
    if (const DWORD earlier = GetFileAttributesW(final_name.c_str());
        file.replaces && earlier != INVALID_FILE_ATTRIBUTES &&
        !SetFileAttributesW(temp.c_str(), (earlier & kept_marks) != 0 ? earlier & kept_marks
                                                                      : FILE_ATTRIBUTE_NORMAL))
        reason = from_windows(GetLastError());
    if (!reason && file.replaces &&
        !ReplaceFileW(final_name.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr))
        reason = from_windows(GetLastError());
    if (!reason && !file.replaces &&
        !(SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL) &&
          MoveFileExW(temp.c_str(), final_name.c_str(), 0)))
        reason = from_windows(GetLastError());
    if (reason && !DeleteFileW(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        file.left_behind = file.temp_name;
    file.temp_name.clear();
    return reason;
}

bool is_scarcity(error code) {
    return code == std::errc::no_space_on_device || code == std::errc::too_many_files_open ||
           code == std::errc::too_many_files_open_in_system || code == std::errc::not_enough_memory;
}

error abandon_output(output_file& file) {
    if (file.handle != -1)
        CloseHandle(handle_of(file.handle));
    file.handle = -1;
    error reason;
    if (!file.temp_name.empty() && !DeleteFileW(long_path(file.temp_name).c_str())) {
        reason = from_windows(GetLastError());
        file.left_behind = file.temp_name;
    }
    file.temp_name.clear();
    return reason;
}

} // namespace bgm::host
