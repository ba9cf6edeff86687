// The process on Windows: its console, its arguments, interruptions, and the
// processors and memory it may use.
#include "host/windows/windows_shared.hpp"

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

using namespace win;

namespace {

std::atomic<int> interruption{0};

// The thread that watches for interruptions, and may be blocked writing to a
// reader that has stopped reading.
std::atomic<HANDLE> main_thread{nullptr};

BOOL WINAPI note_console_event(DWORD event) {
    // The first event is the one the run answers; 0 is none.
    int none = 0;
    interruption.compare_exchange_strong(none, static_cast<int>(event) + 1);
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

std::string refused_here(std::string_view name) {
    if (name.find_first_of("<>:\"|?*") != name.npos)
        return "it holds a character that Windows refuses in names: < > : \" | ? *";
    if (name.back() == '.' || name.back() == ' ')
        return "Windows drops a name's last dot or blank";
    // CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, with any extension;
    // so do COM and LPT with a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3,
    // two bytes in UTF-8), which Windows counts among the digits.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const bool port = stem.starts_with("COM") || stem.starts_with("LPT");
    const std::string_view number = port ? std::string_view(stem).substr(3) : "";
    const bool numbered = (number.size() == 1 && number[0] >= '1' && number[0] <= '9') ||
                          number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
    if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return "it is a device's name on Windows";
    return {};
}

std::size_t name_units(std::string_view utf8) {
    return wide_name(utf8).size();
}

const char* const name_unit_word = "UTF-16 units";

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

error put_error(std::string_view message) {
    if (standard_error_kept_off())
        return {};
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    std::string text(error_needs_line_end(message, console) ? 1 : 0, '\n');
    text.append(message);
    if (written_to_console(STD_ERROR_HANDLE, text))
        return {};
    _setmode(_fileno(stderr), _O_BINARY);
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
    if (std::fflush(stderr) == 0 && written)
        return {};
    const error reason = errno != 0 ? last_errno() : from_errno(EIO);
    std::clearerr(stderr);
    return reason;
}

void print(std::string_view utf8) {
    if (sent_to_standard_error(utf8))
        return;
    if (written_to_console(STD_OUTPUT_HANDLE, utf8)) {
        note_shown(utf8);
        return;
    }
    // Binary, so that a line ends in the same single byte as elsewhere; set each
    // time, as standard output may have been redirected since.
    _setmode(_fileno(stdout), _O_BINARY);
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
    if ((std::fflush(stdout) != 0 || !written) && errno != 0) {
        note_output_error(last_errno());
        std::clearerr(stdout);
    }
}

output_stream standard_output() {
    return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))};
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
        note_output_error(from_errno(EBADF));
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr || _fileno(stderr) < 0)
        note_error_closed(from_errno(EBADF));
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

bool interrupted_by_keyboard() {
    return interruption == CTRL_C_EVENT + 1 || interruption == CTRL_BREAK_EVENT + 1;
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
    // "rkbgm.dat not found." leaves its line open.
    print(shown_line_open() ? "\nPress a key to close\n" : "Press a key to close\n");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // A key typed while the run went on is not the answer.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD got = 0;
    // Until a key goes down, or the console goes away.
    while (ReadConsoleInputW(input, &record, 1, &got) && got == 1 &&
           !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
    }
}

std::string current_folder() {
    return utf8_of(full_path(L"."));
}

const char* quoted_name_example() {
    return "\"--name={nn} - {title}\"";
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

bool can_commit(std::size_t bytes) {
    // Committed memory is charged against the commit limit at once.
    void* room = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (room == nullptr)
        return false;
    VirtualFree(room, 0, MEM_RELEASE);
    return true;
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
