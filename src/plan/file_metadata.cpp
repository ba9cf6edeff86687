/*
 * Builds the tags and loop points for one file from its catalogue entry, the options and the part
 * it holds. The tool's own values are set first, and then the added tags are applied over them in
 * the order given.
 */
#include "plan/file_metadata.hpp"

#include "bgm/audio.hpp"
#include "bgm/version.hpp"
#include "render/catalogue.hpp"

#include <algorithm>

namespace bgm {

track_metadata metadata_for(const track_entry& entry, const run_options& options, track_part part) {
    track_metadata metadata;
    metadata.part = part;
    // An intro gets no loop points, even when the options ask for them.
    metadata.loop_points = options.loop_points && part != track_part::intro;
    // A loop's file begins at the loop itself, so there the start is frame 0.
    metadata.loop_start = part == track_part::loop ? 0 : loop_start_frame(entry);
    metadata.loop_frames = loop_frame_count(entry);
    metadata.tags = options.tags;
    metadata.title = track_title(entry);
    if (part != track_part::whole)
        metadata.title += part == track_part::intro ? " (intro)" : " (loop)";
    metadata.track_number = track_number(entry);
    metadata.number_text = std::to_string(metadata.track_number);
    metadata.total_text = std::to_string(track_count);
    // The tool's own three may be given another value, never taken away.
    for (const auto& [name, value] : options.added_tags) {
        // Because the part's suffix is already in the title, a given TITLE replaces that too.
        std::string* own = same_name(name, "TITLE")         ? &metadata.title
                           : same_name(name, "TRACKNUMBER") ? &metadata.number_text
                           : same_name(name, "TRACKTOTAL")  ? &metadata.total_text
                                                            : nullptr;
        if (own != nullptr) {
            *own = value;
            continue;
        }
        const std::string_view wanted = name;
        // A repeated name keeps its first place and takes the last value: A=1, B=2, A=3 leaves
        // A=3, B=2.
        const auto earlier =
            std::find_if(metadata.added.begin(), metadata.added.end(),
                         [wanted](const auto& tag) { return same_name(tag.first, wanted); });
        if (earlier != metadata.added.end())
            earlier->second = value;
        else
            metadata.added.emplace_back(name, value);
    }
    metadata.software = program_version;
    return metadata;
}

} // namespace bgm
