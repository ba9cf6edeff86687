// What the Windows host's source files share: handles, offsets, the reasons
// of Windows errors, and UTF-16 names; nothing outside src/host includes this.
#pragma once

#include "host/common.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

namespace bgm::host::win {

HANDLE handle_of(std::intptr_t handle);
OVERLAPPED at_offset(std::int64_t offset);
// The messages stay the same as on other hosts where the C library has words
// for the reason.
error from_windows(DWORD code);
// A Windows error as it is, with Windows' own words for it.
error windows_error(DWORD code);
std::wstring wide(std::string_view text, UINT code_page, DWORD flags);
std::string utf8_of(std::wstring_view text);
std::wstring wide_name(std::string_view utf8);
// The path from the drive's root, as the current folder of its drive makes it:
// "T:" is drive T's current folder, not its root.
std::wstring full_path(const std::wstring& path);
// A path for the file functions: whole, and marked so that Windows takes it as
// it is, beyond the 260 characters of MAX_PATH.
std::wstring long_path(std::string_view utf8);

} // namespace bgm::host::win
