/*
 * Converts between the host's portable types and those of the Windows API: integers to handles and
 * offsets, error codes to reasons, UTF-8 to UTF-16 and back. A file name goes through wide_name,
 * then full_path, then long_path's prefix before it reaches a file function. A failed call's code
 * goes through from_windows, which falls back on windows_error and the system's own message text.
 */
#include "host/windows/windows_shared.hpp"

#include <cerrno>

namespace bgm::host::win {

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    // The offset is split in two: 4294967301 gives Offset 5 and OffsetHigh 1. The event handle
    // stays null.
    at.Offset = static_cast<DWORD>(offset & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Callers such as is_scarcity compare the result with std::errc values. A code left to the default
// carries the category below, which maps to none of them, so it would no longer match there.
error from_windows(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A name Windows cannot hold (a control character, say) names nothing.
    case ERROR_INVALID_NAME:
        return from_errno(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return from_errno(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return from_errno(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return from_errno(ENOSPC);
    case ERROR_TOO_MANY_OPEN_FILES:
        return from_errno(EMFILE);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return from_errno(ENOMEM);
    case ERROR_WRITE_PROTECT:
        return from_errno(EROFS);
    case ERROR_FILENAME_EXCED_RANGE:
        return from_errno(ENAMETOOLONG);
    // A cancelled read or write ends with this; read_at and put_all test interrupted() first, so
    // it comes here only when no interruption was noted.
    case ERROR_OPERATION_ABORTED:
        return from_errno(EINTR);
    default:
        return windows_error(code);
    }
}

namespace {

class windows_reasons final : public std::error_category {
  public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        wchar_t* text = nullptr;
        // The system allocates the buffer and stores its address in text, hence the cast and the
        // LocalFree. Inserts such as %1 are left alone, as there are no arguments to fill them.
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string words =
            length > 0 ? utf8_of({text, length}) : "Windows error " + std::to_string(code);
        LocalFree(text);
        // One line: without the message's own full stop and line end.
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                                  words.back() == ' ' || words.back() == '.'))
            words.pop_back();
        return words;
    }
};

} // namespace

error windows_error(DWORD code) {
    // Static, because an error keeps a pointer to its category, and categories are compared by
    // address.
    static const windows_reasons category;
    return {static_cast<int>(code), category};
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

std::wstring full_path(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    // The first call counts the terminating null, this one does not: for C:\a they return 5 and 4.
    // A result that no longer fits means the current folder changed in between.
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return path;
    full.resize(written);
    return full;
}

std::wstring long_path(std::string_view utf8) {
    // Made whole first, because after the prefix Windows no longer resolves dots or forward
    // slashes.
    std::wstring full = full_path(wide_name(utf8));
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    // Tested after the two prefixes above, which also begin with two backslashes. \\server\share\a
    // becomes \\?\UNC\server\share\a.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace bgm::host::win
