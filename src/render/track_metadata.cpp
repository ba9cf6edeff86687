/*
 * Collects what a track's file may carry from its catalogue entry and the run's options. The loop
 * frames are filled in even when loop_points is false, so a sink must test the flag first.
 */
#include "render/track_metadata.hpp"

#include "bgm/version.hpp"
#include "render/catalogue.hpp"

namespace bgm {

track_metadata metadata_for(const track_entry& entry, const run_options& options) {
    track_metadata metadata;
    metadata.loop_points = options.loop_points;
    metadata.loop_start = loop_start_frame(entry);
    metadata.loop_frames = loop_frame_count(entry);
    metadata.tags = options.tags;
    metadata.title = track_title(entry);
    metadata.track_number = track_number(entry);
    metadata.software = program_version;
    return metadata;
}

} // namespace bgm
