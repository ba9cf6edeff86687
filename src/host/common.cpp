#include "host/common.hpp"

#include <atomic>
#include <mutex>

namespace bgm::host {

namespace {

// Any thread may meet a failure of standard output, and the first one is kept.
std::mutex output_error_lock;
error output_error;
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

void forget_output_errors() {
    {
        const std::lock_guard held(output_error_lock);
        output_error.clear();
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

std::string unfit_file_name(std::string_view name) {
    if (name.empty())
        return "it is empty";
    if (name == "." || name == "..")
        return "it names a folder";
    for (const char c : name) {
        if (is_separator(c))
            return "it holds a path separator";
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            return "it holds a control character";
    }
    return refused_here(name);
}

std::string path_in(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !is_separator(path.back()))
        path.push_back('/');
    return path.append(name);
}

std::string temp_name(std::string_view folder, std::string_view name, unsigned long process_id,
                      int attempt) {
    std::string hidden = ".";
    hidden.append(name).append(".").append(std::to_string(process_id));
    if (attempt > 0)
        hidden.append("-").append(std::to_string(attempt));
    return path_in(folder, hidden.append(".part"));
}

copy_result copy_through(const output_stream& out, const data_file& data, std::int64_t offset,
                         std::span<std::byte> buffer) {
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
        if (reason != std::errc::file_exists || attempt == 100) {
            if (reason)
                file.temp_name.clear();
            return reason;
        }
    }
}

argument_list::argument_list(int argc, char** argv) : words_(utf8_arguments(argc, argv)) {
    for (const auto& word : words_)
        pointers_.push_back(word.c_str());
}

bool window_needs_holding(unsigned long processes_on_console, bool output_is_console,
                          bool under_ci) {
    return processes_on_console == 1 && output_is_console && !under_ci;
}

} // namespace bgm::host
