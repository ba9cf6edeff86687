// What a file may carry besides the audio, whatever its container.
#pragma once

#include "bgm/run_options.hpp"
#include "bgm/track_entry.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

struct loop_tags {
    std::int64_t start;  // LOOPSTART, LOOP_START
    std::int64_t length; // LOOPLENGTH
    std::int64_t end;    // LOOP_END, the first frame after the loop
};

// The marked loop in frames of a stream at `rate`: the file's own 44100, or
// Opus's 48000, each end rounded to the nearest frame of that rate.
loop_tags loop_tags_at(const track_metadata& metadata, std::int64_t rate);

using comment_list = std::vector<std::pair<std::string, std::string>>;

// The comments of a container that carries Vorbis comments: the loop's four
// first where they are asked for, as readers that scan only the first 255
// bytes of an Ogg comment header want them, then the title and numbers.
comment_list comments_for(const track_metadata& metadata, std::int64_t rate);

} // namespace bgm
