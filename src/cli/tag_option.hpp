#pragma once

#include "cli/run_options.hpp"

namespace bgm {

// --tag=NAME=VALUE: adds the tag, or prints why not and gives false. A name is
// printable ASCII; a value is UTF-8 without control characters; all the tags
// together hold at most 64 KiB.
bool read_tag(run_options& options, const char* value);

} // namespace bgm
