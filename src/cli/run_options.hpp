// The choices beyond the settings, all given as long options: where the files
// go, where the data comes from, and what the files carry besides the audio.
#pragma once

#include "encode/containers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bgm {

// What --list prints instead of writing the tracks: nothing (the tracks are
// written), a table, or one JSON document for code; or the settings
// themselves, as JSON.
enum class listing { none, text, json, settings };

struct run_options {
    // Empty: the current folder.
    std::string output_dir;
    // Empty: data_file_name in the current folder.
    std::string data_path;
    // A smpl chunk marking the first whole loop section.
    bool loop_points = false;
    // A LIST INFO chunk with the title and track number.
    bool tags = false;
    // The user's own tags (--tag=NAME=VALUE), checked, in the order given.
    std::vector<std::pair<std::string, std::string>> added_tags;
    // A JPEG or PNG file to embed as every file's front cover; empty: none.
    std::string picture_path;
    // Loudness tags: each file's gain and peak, and the album's.
    bool replaygain = false;
    // Print the tracks and their lengths instead of writing them.
    listing list = listing::none;
    // The containers, in the order first chosen, each by the name of its row
    // and with the level its latest option gave; none: WAV alone.
    std::vector<format_choice> formats;
    // Write the one track chosen to standard output, and the messages to
    // standard error.
    bool to_stdout = false;
    // Play the tracks on the default audio output instead of writing them.
    bool play = false;
    // "playlist.m3u8" beside the files written.
    bool playlist = false;
    // Each track as two files, "NN title (intro)" and "NN title (loop)".
    bool split = false;
    // How many tracks are encoded side by side; 0: one for each core, at most
    // one for each track.
    int jobs = 0;
    // The catalogue rows chosen (--tracks=1,3-5), 0-based, each once, in
    // catalogue order; empty: as the settings say.
    std::vector<std::int32_t> tracks;
    // How the files are named (--name='{nn} - {title}'); empty: "NN title".
    std::string name_template;
};

} // namespace bgm
