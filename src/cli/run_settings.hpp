#pragma once

#include "bgm/audio.hpp"
#include "bgm/track_plan.hpp"

#include <cstdint>

namespace bgm {

// The settings' ranges, as check_settings holds them and --list=settings
// gives them; a fade's sign is its kind, and so its range is the seconds'.
inline constexpr std::int32_t fewest_repeats = 1;
inline constexpr std::int32_t most_repeats = 10;
inline constexpr std::int32_t longest_fade = 30;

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

// For settings that passed the checks: a track number from the command line
// is 1-based, 0 the first row; a fade's sign is its kind.
inline track_plan plan_of(const run_settings& settings) {
    track_plan plan;
    plan.first_row = settings.first_track == 0 ? 0 : settings.first_track - 1;
    plan.end_row = settings.last_track;
    plan.repeat_count = settings.repeat_count;
    if (settings.fade_seconds != 0) {
        plan.fade.kind = settings.fade_seconds > 0 ? fade_kind::inside : fade_kind::after;
        plan.fade.seconds =
            settings.fade_seconds > 0 ? settings.fade_seconds : -settings.fade_seconds;
        plan.fade.curve = settings.fade_pattern;
    }
    return plan;
}

} // namespace bgm
