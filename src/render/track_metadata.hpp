// What a file may carry besides the audio, whatever its container.
#pragma once

#include "bgm/run_options.hpp"
#include "bgm/track_entry.hpp"

#include <cstdint>
#include <string>

namespace bgm {

struct track_metadata {
    // The first whole loop section, in frames of the file's audio.
    bool loop_points = false;
    std::int32_t loop_start = 0;
    std::int32_t loop_frames = 0;

    bool tags = false;
    std::string title; // UTF-8
    int track_number = 0;
    std::string software;
};

// What the options ask the track's file to carry.
track_metadata metadata_for(const track_entry& entry, const run_options& options);

} // namespace bgm
