#pragma once

#include "bgm/audio.hpp"

#include <cstdint>

namespace bgm {

struct run_settings {
    // How many times the loop section is played in all.
    std::int32_t repeat_count = 2;
    // Above 0: a fade inside the last repetition; below 0: a fade after it.
    std::int32_t fade_seconds = 0;
    std::int32_t fade_pattern = 0;
    // 0 means from the first row; otherwise a 1-based track number (plan_of
    // gives the rows as 0-based indices).
    std::int32_t first_track = 0;
    // The 1-based number of the last track, which is also the exclusive end of the
    // row range.
    std::int32_t last_track = track_count;
    // Whether a repeat count, or a fade (fN, FN), stood on the command line.
    bool repeat_given = false;
    bool fade_given = false;
};

} // namespace bgm
