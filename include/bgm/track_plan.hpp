// The settings as render and the listing read them, worked out once after the
// command line's checks, so that nothing downstream decodes a sign or an
// offset by one again.
#pragma once

#include "bgm/audio.hpp"

#include <cstdint>
#include <vector>

namespace bgm {

// inside: over the last seconds of the last repetition; after: that many
// seconds more of the loop section.
enum class fade_kind { none, inside, after };

struct fade_plan {
    fade_kind kind = fade_kind::none;
    std::int32_t seconds = 0; // 1 to 30 where there is a fade
    std::int32_t curve = 0;
};

// What a file of a track holds: all that is played, or (--split) the intro
// alone or one loop section alone, for engines that play the two themselves.
enum class track_part { whole, intro, loop };

struct track_plan {
    // Catalogue rows [first_row, end_row), or where `rows` holds any, those,
    // in catalogue order.
    std::int32_t first_row = 0;
    std::int32_t end_row = track_count;
    std::vector<std::int32_t> rows;
    std::int32_t repeat_count = 2;
    fade_plan fade;
    // Two files a track, its intro and its loop section, in place of one.
    bool split = false;
};

// One file of a run: the catalogue row whose music it holds, and which part.
struct track_file {
    std::int32_t row;
    track_part part;
};

// The files of the plan, in the order they are announced: each track's in
// catalogue order, its intro before its loop.
inline std::vector<track_file> files_of(const track_plan& plan) {
    std::vector<std::int32_t> rows = plan.rows;
    for (std::int32_t row = plan.first_row; row < plan.end_row && plan.rows.empty(); ++row)
        rows.push_back(row);
    std::vector<track_file> files;
    for (const std::int32_t row : rows) {
        if (!plan.split) {
            files.push_back({row, track_part::whole});
            continue;
        }
        files.push_back({row, track_part::intro});
        files.push_back({row, track_part::loop});
    }
    return files;
}

} // namespace bgm
