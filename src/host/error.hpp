// Why something failed, in one type for every layer: std::error_code. The
// host's reasons are errno values in std::generic_category (Windows maps its
// own codes onto them where the C library has words for them, and keeps the
// rest in a category of its own); the program's own reasons are a failure.
#pragma once

#include <string>
#include <system_error>

namespace bgm::host {

using error = std::error_code;

// From 1, as a code of 0 is no failure.
enum class failure {
    end_of_data = 1,
    interrupted_by_user,
    not_a_regular_file,
    is_the_data_file,
    // A container library failed, and its own words go with the result.
    library,
    // The listener stopped the playback.
    stopped,
};

const std::error_category& program_category();

inline error make_error_code(failure reason) {
    return {static_cast<int>(reason), program_category()};
}

inline error from_errno(int code) {
    return {code, std::generic_category()};
}
inline error out_of_memory() {
    return std::make_error_code(std::errc::not_enough_memory);
}
// This thread's errno, as it is now.
error last_errno();

// The reason in words, for a one-line message.
std::string describe(const error& code);

} // namespace bgm::host

template <> struct std::is_error_code_enum<bgm::host::failure> : std::true_type {};
