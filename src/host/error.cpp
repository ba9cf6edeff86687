/*
 * Gives the program's own failure codes their words through a standard error category, so that
 * they travel in the same type as errno values.
 */
#include "host/error.hpp"

#include <cerrno>

namespace bgm::host {

namespace {

class program_reasons final : public std::error_category {
  public:
    const char* name() const noexcept override { return "bgm_extract"; }
    std::string message(int code) const override {
        switch (static_cast<failure>(code)) {
        case failure::end_of_data:
            return "unexpected end of file";
        case failure::interrupted_by_user:
            return "interrupted";
        case failure::not_a_regular_file:
            return "not a regular file";
        case failure::is_the_data_file:
            return "it is the data file being read";
        case failure::library:
            return "the encoder failed";
        case failure::stopped:
            return "stopped";
        }
        // Reached by a code that is no enumerator: 9 gives "unknown reason 9".
        return "unknown reason " + std::to_string(code);
    }
};

} // namespace

// Error categories compare by address, so every code has to refer to this one instance.
const std::error_category& program_category() {
    static const program_reasons category;
    return category;
}

// Call it straight after the failing call, before another can change errno.
error last_errno() {
    return from_errno(errno);
}

std::string describe(const error& code) {
    return code.message();
}

} // namespace bgm::host
