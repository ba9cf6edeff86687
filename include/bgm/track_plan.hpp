// The settings as render and the listing read them, worked out once after the
// command line's checks, so that nothing downstream decodes a sign or an
// offset by one again.
#pragma once

#include "bgm/audio.hpp"
#include "bgm/run_settings.hpp"

#include <cstdint>

namespace bgm {

// inside: over the last seconds of the last repetition; after: that many
// seconds more of the loop section.
enum class fade_kind { none, inside, after };

struct fade_plan {
    fade_kind kind = fade_kind::none;
    std::int32_t seconds = 0; // 1 to 30 where there is a fade
    std::int32_t curve = 0;
};

struct track_plan {
    // Catalogue rows [first_row, end_row).
    std::int32_t first_row = 0;
    std::int32_t end_row = track_count;
    std::int32_t repeat_count = 2;
    fade_plan fade;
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
