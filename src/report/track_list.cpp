#include "report/track_list.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "encode/containers.hpp"
#include "render/track_writer.hpp"
#include "tags/track_metadata.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <cstdio>

namespace bgm {

std::string clock_time(std::int64_t audio_bytes) {
    // Multiplied before the division by the rate, so the milliseconds survive integer arithmetic.
    // 83456 ms gives 83456 / 60000 = 1, 83 % 60 = 23 and 456, so "1:23.456". Minutes do not roll
    // over into hours: an hour is "60:00.000".
    const std::int64_t ms = audio_bytes / bytes_per_frame * 1000 / sample_rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

void print_track_list(std::span<const planned_file> files, std::span<const chosen_format> formats,
                      bool loop_points) {
    // Right-aligned times: every column stays at least two blanks from the next.
    // With loop points, the loop's first frame and its length as the file
    // marks them, in the frames of its decoded stream, for code that sets them.
    const char* row_format = "%5s  %9s  %9s  %9s  %s\n";
    const char* loop_format = "%5s  %9s  %9s  %9s  %10s  %11s  %s\n";
    if (loop_points)
        say(loop_format, "track", "intro", "loop", "length", "loop start", "loop length", "file");
    else
        say(row_format, "track", "intro", "loop", "length", "file");
    for (const planned_file& file : files)
        for (std::size_t k = 0; k < formats.size(); ++k) {
            const std::int64_t rate = formats[k].row->stream_rate;
            const track_entry& entry = *file.entry;
            const std::string number = std::to_string(file.row + 1);
            const std::string intro = clock_time(entry.loop_offset - entry.start_offset);
            const std::string loop = clock_time(entry.end_offset - entry.loop_offset);
            const std::string length = clock_time(file.data_bytes);
            // A name from --name may hold what would move the table's text.
            const std::string name = shown(file.names[k]);
            if (!loop_points) {
                say(row_format, number.c_str(), intro.c_str(), loop.c_str(), length.c_str(),
                    name.c_str());
                continue;
            }
            const track_metadata& metadata = file.metadata;
            // An intro file marks no loop.
            const loop_tags marked = loop_tags_at(metadata, rate);
            const std::string start = metadata.loop_points ? std::to_string(marked.start) : "-";
            const std::string marked_length =
                metadata.loop_points ? std::to_string(marked.length) : "-";
            say(loop_format, number.c_str(), intro.c_str(), loop.c_str(), length.c_str(),
                start.c_str(), marked_length.c_str(), name.c_str());
        }
}

} // namespace bgm
