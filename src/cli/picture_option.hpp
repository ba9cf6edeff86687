#pragma once

#include "cli/run_options.hpp"
#include "tags/cover_picture.hpp"

namespace bgm {

// The cover that --picture names, read whole and checked before anything is
// opened; false, with the reason said, where there is none to be had.
// Without --picture: true, and no picture.
bool load_picture(const run_options& options, cover_picture& picture);

} // namespace bgm
