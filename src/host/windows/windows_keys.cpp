// What --play needs of a Windows host: keys at the console, from its input
// events, which come unechoed and one at a time without a change of mode
// (Ctrl-C stays the console's), and a library loaded when it plays.
#include "host/host.hpp"

#include "host/windows/windows_shared.hpp"

#include <windows.h>

namespace bgm::host {

key_reader::key_reader() {
    DWORD mode = 0;
    active_ = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

key_reader::~key_reader() = default;

int key_reader::next_key(int milliseconds) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!active_) {
        Sleep(static_cast<DWORD>(milliseconds));
        return -1;
    }
    // Key presses only; what else the console reports (releases, the mouse, a
    // resize) is read and let go.
    for (DWORD waited = 0;; waited = static_cast<DWORD>(milliseconds)) {
        if (WaitForSingleObject(input, static_cast<DWORD>(milliseconds) - waited) != WAIT_OBJECT_0)
            return -1;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got) || got != 1)
            return -1;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0)
            return record.Event.KeyEvent.uChar.UnicodeChar;
    }
}

// Windows' audio libraries print nothing of their own.
standard_error_muted::standard_error_muted() = default;
standard_error_muted::~standard_error_muted() = default;

void* load_library(const char* name, std::string& reason) {
    HMODULE library = LoadLibraryA(name);
    if (library == nullptr)
        reason = describe(win::windows_error(GetLastError()));
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace bgm::host
