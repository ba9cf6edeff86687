#pragma once

#include "cli/run_options.hpp"

#include <span>
#include <string_view>

namespace bgm {

// An optional value can only be joined with "=": "--flac 3" is FLAC and a
// repeat count of 3.
enum class value_use { none, required, optional };

struct long_option {
    std::string_view name;
    value_use value;
    // False, with its message printed, when the value is refused.
    bool (*apply)(run_options& options, const char* value);
};

// The options that are not a container's, by name.
std::span<const long_option> long_options();

} // namespace bgm
