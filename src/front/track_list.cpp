/*
 * Prints the listing for people: byte offsets from the catalogue become times, one row of columns
 * for each track in the plan's half-open range.
 */
#include "front/track_list.hpp"

#include "bgm/audio.hpp"
#include "front/output_names.hpp"
#include "front/say.hpp"
#include "render/catalogue.hpp"
#include "render/track_writer.hpp"

#include <cstdio>

namespace bgm {

// Whole frames are counted first, so a partial frame is dropped. Minutes are not split into hours:
// 61234 ms gives "1:01.234" and 3600000 ms gives "60:00.000".
std::string clock_time(std::int64_t audio_bytes) {
    const std::int64_t ms = audio_bytes / bytes_per_frame * 1000 / sample_rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

// Rows count from 0 and the printed numbers from 1, so row 0 is listed as track 1.
void print_track_list(const track_plan& plan, const run_options& options) {
    // Right-aligned times: every column stays at least two blanks from the next.
    const char* row_format = "%5s  %9s  %9s  %9s  %s\n";
    say(row_format, "track", "intro", "loop", "length", "file");
    for (std::int32_t row = plan.first_row; row < plan.end_row; ++row) {
        const track_entry& entry = track_catalogue[static_cast<std::size_t>(row)];
        say(row_format, std::to_string(row + 1).c_str(),
            clock_time(entry.loop_offset - entry.start_offset).c_str(),
            clock_time(entry.end_offset - entry.loop_offset).c_str(),
            clock_time(track_data_length(entry, plan)).c_str(),
            file_name_for(entry, options).c_str());
    }
}

} // namespace bgm
