#include "host/common.hpp"

#include "bgm/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace bgm::host {

namespace {

// Any thread may meet a failure of standard output, and the first one is kept.
std::mutex output_error_lock;
error output_error;
error message_error;
// A standard error closed at the start, which loses whatever it is given.
error error_closed;
std::atomic<bool> messages_to_standard_error{false};
std::atomic<bool> standard_error_forbidden{false};
std::atomic<bool> shown_left_open{false};
std::atomic<bool> error_left_open{false};

} // namespace

void note_output_error(error code) {
    const std::lock_guard held(output_error_lock);
    if (!output_error)
        output_error = code;
}

void print_error(std::string_view utf8) {
    (void)put_error(utf8);
}

bool sent_to_standard_error(std::string_view utf8) {
    if (!messages_on_error())
        return false;
    if (const error reason = put_error(utf8)) {
        const std::lock_guard held(output_error_lock);
        if (!message_error)
            message_error = reason;
    }
    return true;
}

void note_error_closed(error code) {
    const std::lock_guard held(output_error_lock);
    error_closed = code;
}

void forget_output_errors() {
    {
        const std::lock_guard held(output_error_lock);
        output_error.clear();
        message_error.clear();
        error_closed.clear();
    }
    messages_to_standard_error = false;
    standard_error_forbidden = false;
    shown_left_open = false;
    error_left_open = false;
}

void note_shown(std::string_view text) {
    if (!text.empty())
        shown_left_open = text.back() != '\n';
}

bool shown_line_open() {
    return shown_left_open;
}

bool error_needs_line_end(std::string_view text, bool error_on_terminal) {
    if (text.empty())
        return false;
    const bool open =
        error_left_open.exchange(text.back() != '\n') || (error_on_terminal && shown_left_open);
    if (error_on_terminal)
        note_shown(text);
    return open && text.front() != '\n';
}

bool messages_on_error() {
    return messages_to_standard_error;
}

void messages_to_error() {
    messages_to_standard_error = true;
    // Every message from now on is lost, as one written would be.
    const std::lock_guard held(output_error_lock);
    if (error_closed && !message_error)
        message_error = error_closed;
}

void keep_off_standard_error() {
    standard_error_forbidden = true;
}

bool standard_error_kept_off() {
    return standard_error_forbidden;
}

error output_failure() {
    const std::lock_guard held(output_error_lock);
    return output_error;
}

error message_failure() {
    const std::lock_guard held(output_error_lock);
    return message_error;
}

std::string unfit_file_name(std::string_view name) {
    if (name.empty())
        return "it is empty";
    if (name == "." || name == "..")
        return "it names a folder";
    // Read as characters: a C1 control is two bytes that are no control
    // each, and U+0085 ends a line for readers that split playlists on it.
    for (std::size_t at = 0; at < name.size();) {
        const utf8_point point = utf8_at(name, at);
        if (point.length == 0)
            return "it is not UTF-8";
        if (is_separator(name[at]))
            return "it holds a path separator";
        if (point.code < 0x20 || (point.code >= 0x7f && point.code < 0xa0))
            return "it holds a control character";
        at += point.length;
    }
    if (const std::size_t units = name_units(name); units > longest_name)
        return "it is " + std::to_string(units) + " " + name_unit_word +
               " long, and a file's name may have at most " + std::to_string(longest_name);
    return refused_here(name);
}

std::string path_in(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !is_separator(path.back()))
        path.push_back('/');
    return path.append(name);
}

namespace {

// The most a temporary adds after its stem: a dot and a process number of
// ten digits (a 32-bit one, which every host's is), "-100" for the last
// attempt, and ".part".
constexpr std::size_t longest_suffix = 1 + 10 + 4 + 5;
// "~" and eight hexadecimal digits.
constexpr std::size_t hash_bytes = 9;

// FNV-1a, 32 bits: two long names that begin alike get two stems, where the
// first characters alone would give one.
std::uint32_t name_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// Counted in UTF-8's bytes on every host: a Windows name may be stored on a
// file system that counts bytes (a Samba share, Wine's), and no character
// takes more UTF-16 units than bytes, so a temporary that fits in bytes fits
// in either count, wherever its name fits its own.
std::string temporary_stem(std::string_view name) {
    std::string stem = ".";
    if (1 + name.size() + longest_suffix <= longest_name)
        return stem.append(name);
    // Whole characters only, so that the stem stays UTF-8 (and on Windows,
    // UTF-16): a cut sequence would be refused there, and show as escapes.
    const std::size_t room = longest_name - 1 - hash_bytes - longest_suffix;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = std::max<std::size_t>(utf8_at(name, at).length, 1);
        if (at + length > room)
            break;
        stem.append(name.substr(at, length));
        at += length;
    }
    char hash[12];
    std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(name_hash(name)));
    return stem.append(hash);
}

std::string temp_name(std::string_view folder, std::string_view name, unsigned long process_id,
                      int attempt) {
    std::string hidden = temporary_stem(name);
    hidden.append(".").append(std::to_string(process_id));
    if (attempt > 0)
        hidden.append("-").append(std::to_string(attempt));
    return path_in(folder, hidden.append(".part"));
}

bool temporary_of(std::string_view entry, std::span<const std::string> names,
                  unsigned long& process_id) {
    constexpr std::string_view suffix = ".part";
    if (!entry.starts_with('.') || !entry.ends_with(suffix))
        return false;
    // "STEM.PID.part" or "STEM.PID-ATTEMPT.part": the number runs back to
    // the last dot before it, as a name may hold dots of its own.
    const std::string_view stem = entry.substr(1, entry.size() - 1 - suffix.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view number = stem.substr(dot + 1);
    if (const std::size_t dash = number.find('-'); dash != std::string_view::npos) {
        const std::string_view attempt = number.substr(dash + 1);
        if (attempt.empty() || attempt.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        number = number.substr(0, dash);
    }
    if (number.empty() || number.size() > 10 ||
        number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string_view made_for = entry.substr(0, 1 + dot);
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& name) { return temporary_stem(name) == made_for; }))
        return false;
    process_id = std::stoul(std::string(number));
    return true;
}

copy_result copy_through(const output_stream& out, const data_file& data, std::int64_t offset,
                         std::span<std::byte> buffer) {
    // The true marks a failure of the data file; nothing has been written to out then.
    if (const error reason = read_at(data, offset, buffer.data(), buffer.size()))
        return {reason, true};
    return {write_all(out, buffer.data(), buffer.size())};
}

error begin_output(std::string_view folder, std::string_view name, const data_file& data,
                   output_file& file) {
    file.final_name = path_in(folder, name);
    earlier_file earlier;
    if (const error refused = look_at_earlier(folder, file, data, file.replaces, earlier))
        return refused;
    for (int attempt = 0;; ++attempt) {
        file.temp_name = temp_name(folder, name, process_number(), attempt);
        const error reason = create_temporary(file, earlier);
        // Only a name already taken leads to another attempt, up to number 100. On failure
        // temp_name is cleared, as the last name tried may be a file that is not this run's.
        if (reason != std::errc::file_exists || attempt == 100) {
            if (reason)
                file.temp_name.clear();
            return reason;
        }
    }
}

// pointers_ point into the strings of words_, which therefore must be complete before the loop and
// stay unchanged after it.
argument_list::argument_list(int argc, char** argv) : words_(utf8_arguments(argc, argv)) {
    for (const auto& word : words_)
        pointers_.push_back(word.c_str());
}

bool window_needs_holding(unsigned long processes_on_console, bool output_is_console,
                          bool under_ci) {
    return processes_on_console == 1 && output_is_console && !under_ci;
}

} // namespace bgm::host
