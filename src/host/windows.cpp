#include "host/common.hpp"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

namespace bgm::host {

namespace {

std::atomic<int> interruption{0};

// Windows errors with no C library counterpart are kept above this, so that
// describe() can still put them in words.
constexpr error windows_error_base = 1 << 20;

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// The messages stay the same as on other hosts where the C library has words
// for the reason.
error from_windows(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A name Windows cannot hold (a control character, say) names nothing.
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_OPERATION_ABORTED:
        return EINTR;
    default:
        return windows_error_base + static_cast<error>(code);
    }
}

std::wstring wide(std::string_view text, UINT code_page, DWORD flags) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, flags, text.data(), size, out.data(), length);
    return out;
}

std::string utf8_of(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring wide_name(std::string_view utf8) {
    return wide(utf8, CP_UTF8, 0);
}

// The path from the drive's root, as the current folder of its drive makes it:
// "T:" is drive T's current folder, not its root.
std::wstring full_path(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return path;
    full.resize(written);
    return full;
}

// A path for the file functions: whole, and marked so that Windows takes it as
// it is, beyond the 260 characters of MAX_PATH.
std::wstring long_path(std::string_view utf8) {
    std::wstring full = full_path(wide_name(utf8));
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The thread that watches for interruptions, and may be blocked writing to a
// reader that has stopped reading.
std::atomic<HANDLE> main_thread{nullptr};

BOOL WINAPI note_console_event(DWORD event) {
    interruption = 1;
    // A write blocked in the main thread is cancelled, and again for a while,
    // in case it was entered just after the first cancel: the run then sees
    // the flag, cleans up and ends.
    for (int i = 0; i < 40; ++i) {
        if (const HANDLE thread = main_thread.load())
            CancelSynchronousIo(thread);
        Sleep(25);
    }
    // For these Windows ends the process as soon as the handler returns; wait
    // instead, so the run removes its temporary and ends the process itself.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::string system_reason(error code) {
    if (code < windows_error_base)
        return std::strerror(code);
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code - windows_error_base), 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 ? utf8_of({text, length})
                                   : "Windows error " + std::to_string(code - windows_error_base);
    LocalFree(text);
    // One line: without the message's own full stop and line end.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words;
}

namespace {

// A console shows UTF-16; files and pipes get the same UTF-8 bytes as
// elsewhere. False where the stream is no console.
bool written_to_console(DWORD stream, std::string_view utf8) {
    HANDLE console = GetStdHandle(stream);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return false;
    const std::wstring text = wide_name(utf8);
    DWORD written = 0;
    WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return true;
}

} // namespace

void print(std::string_view utf8) {
    if (messages_on_error())
        return print_error(utf8);
    if (written_to_console(STD_OUTPUT_HANDLE, utf8))
        return;
    // Binary, so that a line ends in the same single byte as elsewhere; set each
    // time, as standard output may have been redirected since.
    _setmode(_fileno(stdout), _O_BINARY);
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
    if ((std::fflush(stdout) != 0 || !written) && errno != 0) {
        note_output_error(errno);
        std::clearerr(stdout);
    }
}

void print_error(std::string_view utf8) {
    if (written_to_console(STD_ERROR_HANDLE, utf8))
        return;
    _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

output_file standard_output() {
    output_file out;
    out.handle = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
    return out;
}

bool output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A Windows process opens no file on a standard stream's number, so there is
// nothing to guard; a standard output that is missing is still a failure.
void guard_standard_streams() {
    forget_output_errors();
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr || _fileno(stdout) < 0)
        note_output_error(EBADF);
}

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

bool output_is(const char* name) {
    // No access asked for, so that even a file this user may not read is told.
    const HANDLE handle = CreateFileW(long_path(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    data_file file;
    const bool known = identify(handle, file.volume, file.index);
    CloseHandle(handle);
    return known && output_is(file);
}

bool output_is(const data_file& file) {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    return identify(GetStdHandle(STD_OUTPUT_HANDLE), volume, index) && volume == file.volume &&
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
                   ? EISDIR
                   : from_windows(code);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return not_a_regular_file;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.size = size.QuadPart;
    file.volume = information.dwVolumeSerialNumber;
    file.index =
        static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return no_error;
}

error read_at(const data_file& file, std::int64_t offset, std::byte* bytes, std::size_t n) {
    while (n > 0) {
        OVERLAPPED at = at_offset(offset);
        DWORD got = 0;
        if (!ReadFile(handle_of(file.handle), bytes, static_cast<DWORD>(n), &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED && interrupted())
                return interrupted_by_user;
            return code == ERROR_HANDLE_EOF ? end_of_data : from_windows(code);
        }
        if (got == 0)
            return end_of_data;
        bytes += got;
        n -= got;
        offset += got;
    }
    return no_error;
}

void close_data(data_file& file) {
    if (file.handle != -1)
        CloseHandle(handle_of(file.handle));
    file.handle = -1;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // The narrow arguments are in the ANSI code page, which cannot hold every
    // name; the wide ones can.
    int count = 0;
    wchar_t** wide_words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_words == nullptr)
        return {argv, argv + argc};
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i)
        words.push_back(utf8_of(wide_words[i]));
    LocalFree(wide_words);
    return words;
}

std::string resolve_folder(std::string_view folder) {
    return folder.empty() ? std::string() : utf8_of(full_path(wide_name(folder)));
}

error check_folder(std::string_view folder) {
    const DWORD attributes =
        GetFileAttributesW(long_path(folder.empty() ? std::string_view(".") : folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return from_windows(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? no_error : ENOTDIR;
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
        return no_error;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return not_a_regular_file;
    if (is_data_file(final_name, data))
        return is_the_data_file;
    // The replace would go ahead regardless; a plain create would not.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return EACCES;
    return no_error;
}

// What a successor keeps of the earlier file, ReplaceFileW gives it in the end.
error create_temporary(output_file& file, const earlier_file&) {
    // Hidden, as its name is on other hosts.
    const HANDLE handle = CreateFileW(long_path(file.temp_name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return from_windows(GetLastError());
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return no_error;
}

namespace {

// Writes at the offset, or at the file's own place where there is none.
error put_all(HANDLE handle, const std::byte* bytes, std::size_t n, const std::int64_t* offset) {
    for (std::size_t done = 0; done < n;) {
        if (done > 0 && interrupted())
            return interrupted_by_user;
        OVERLAPPED at =
            offset != nullptr ? at_offset(*offset + static_cast<std::int64_t>(done)) : OVERLAPPED{};
        DWORD put = 0;
        if (!WriteFile(handle, bytes + done, static_cast<DWORD>(n - done), &put,
                       offset != nullptr ? &at : nullptr)) {
            const DWORD code = GetLastError();
            return code == ERROR_OPERATION_ABORTED && interrupted() ? interrupted_by_user
                                                                    : from_windows(code);
        }
        done += put;
    }
    return no_error;
}

} // namespace

error write_all(output_file& file, const std::byte* bytes, std::size_t n) {
    return put_all(handle_of(file.handle), bytes, n, nullptr);
}

error write_at(output_file& file, std::int64_t offset, const std::byte* bytes, std::size_t n) {
    // A write at an offset moves a file's own position on Windows, as pwrite
    // does not elsewhere: it is put back, for the appends that follow.
    const HANDLE handle = handle_of(file.handle);
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return from_windows(GetLastError());
    const error reason = put_all(handle, bytes, n, &offset);
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && reason == no_error)
        return from_windows(GetLastError());
    return reason;
}

copy_result copy_at(output_file& out, const data_file& data, std::int64_t offset,
                    std::span<std::byte> buffer) {
    return copy_through(out, data, offset, buffer);
}

error seal_output(output_file& file) {
    const HANDLE handle = handle_of(file.handle);
    file.handle = -1;
    // The data reaches the disk before the name does, so a crash cannot leave an
    // empty file where the earlier one was; a new name is not made to wait.
    error reason =
        file.replaces && !FlushFileBuffers(handle) ? from_windows(GetLastError()) : no_error;
    if (!CloseHandle(handle) && reason == no_error)
        reason = from_windows(GetLastError());
    if (reason != no_error)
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
    error reason = no_error;
    if (const DWORD earlier = GetFileAttributesW(final_name.c_str());
        file.replaces && earlier != INVALID_FILE_ATTRIBUTES &&
        !SetFileAttributesW(temp.c_str(), (earlier & kept_marks) != 0 ? earlier & kept_marks
                                                                      : FILE_ATTRIBUTE_NORMAL))
        reason = from_windows(GetLastError());
    if (reason == no_error && file.replaces &&
        !ReplaceFileW(final_name.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr))
        reason = from_windows(GetLastError());
    if (reason == no_error && !file.replaces &&
        !(SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL) &&
          MoveFileExW(temp.c_str(), final_name.c_str(), 0)))
        reason = from_windows(GetLastError());
    if (reason != no_error && !DeleteFileW(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        file.left_behind = file.temp_name;
    file.temp_name.clear();
    return reason;
}

bool is_scarcity(error code) {
    return code == ENOSPC || code == EMFILE || code == ENFILE || code == ENOMEM;
}

error abandon_output(output_file& file) {
    if (file.handle != -1)
        CloseHandle(handle_of(file.handle));
    file.handle = -1;
    error reason = no_error;
    if (!file.temp_name.empty() && !DeleteFileW(long_path(file.temp_name).c_str())) {
        reason = from_windows(GetLastError());
        file.left_behind = file.temp_name;
    }
    file.temp_name.clear();
    return reason;
}

void watch_interrupts() {
    HANDLE thread = nullptr;
    if (main_thread.load() == nullptr &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0,
                        FALSE, DUPLICATE_SAME_ACCESS))
        main_thread = thread;
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

bool interrupted() {
    return interruption != 0;
}

// Console events come on a thread of their own, and the handler cancels the
// main thread's writes: no signal mask to set.
void leave_interrupts_to_main_thread() {}

void hold_window() {
    DWORD processes[2];
    DWORD mode = 0;
    const bool output_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    const char* ci = std::getenv("CI");
    if (!window_needs_holding(GetConsoleProcessList(processes, 2), output_is_console,
                              ci != nullptr && *ci != '\0'))
        return;
    print("Press Enter to close this window.");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t typed[64];
    DWORD got = 0;
    // Read until the line ends, or the console goes away.
    while (ReadConsoleW(input, typed, 64, &got, nullptr) && got > 0 &&
           std::wmemchr(typed, L'\n', got) == nullptr &&
           std::wmemchr(typed, L'\r', got) == nullptr) {
    }
}

unsigned usable_cpus() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1u;
}

std::optional<std::uint64_t> memory_headroom() {
    // A process's own limit on Windows is that of the job it runs in.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                   nullptr) ||
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX used{};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                                 reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&used), sizeof used))
        return std::nullopt;
    const std::uint64_t limit = job.ProcessMemoryLimit;
    return limit > used.PrivateUsage ? limit - used.PrivateUsage : 0;
}

std::uint64_t thread_stack_bytes() {
    // Reserved, not committed, and a job's limit counts what is committed; the
    // reservation is the bound.
    return 1u << 20;
}

void end_by_interrupt() {
    std::fflush(stdout);
    // What a console program ended by Ctrl-C reports.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace bgm::host
