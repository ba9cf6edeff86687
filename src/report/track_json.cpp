// The listing for code: what an engine that is given the loop by hand (in
// frames or in seconds) needs of each file, in one JSON document.
#include "report/track_list.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "tags/track_metadata.hpp"
#include "text/say.hpp"

#include <nlohmann/json.hpp>

namespace bgm {

namespace {

using json = nlohmann::ordered_json;

json document_for(std::span<const planned_file> files, std::size_t k, const container& format) {
    const std::int64_t rate = format.stream_rate;
    const auto seconds = [rate](std::int64_t frames) {
        return static_cast<double>(frames) / static_cast<double>(rate);
    };
    // In the frames of the decoded stream, as each file holds them.
    const auto frames_of = [rate](const planned_file& file) {
        return stream_frames(file.metadata, rate, file.data_bytes / bytes_per_frame);
    };
    json tracks = json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const planned_file& file = files[i];
        const track_entry& entry = *file.entry;
        json track = {{"track", track_number(entry)}, {"title", file.title}};
        std::int64_t frames = 0;
        loop_tags loop{};
        if (file.part == track_part::intro && i + 1 < files.size()) {
            // The two files played one after the other, the second looped:
            // the loop begins where the intro file ends.
            const planned_file& loop_file = files[++i];
            track["intro_file"] = file.names[k];
            track["loop_file"] = loop_file.names[k];
            loop.start = frames_of(file);
            loop.length = frames_of(loop_file);
            loop.end = frames = loop.start + loop.length;
        } else {
            track["file"] = file.names[k];
            frames = frames_of(file);
            loop = loop_tags_at(file.metadata, rate);
        }
        track["frames"] = frames;
        track["intro_frames"] = loop.start;
        track["loop_frames"] = loop.length;
        track["loop_start"] = loop.start;
        track["loop_length"] = loop.length;
        track["length_seconds"] = seconds(frames);
        track["loop_start_seconds"] = seconds(loop.start);
        track["loop_length_seconds"] = seconds(loop.length);
        // What the data file must hold for the track: a page or a script can
        // tell a file too short before asking for any track of it.
        track["data_end"] = entry.end_offset;
        tracks.push_back(track);
    }
    return {
        {"format", std::string(format.name)},
        {"rate", rate},
        {"tracks", tracks},
    };
}

} // namespace

void print_track_json(std::span<const planned_file> files, std::span<const chosen_format> formats) {
    // One shape, whatever the number of formats; a change to it that code
    // reading it would notice takes the next version (docs/list-json.md).
    // 1.3's documents, which had no version, were version 1.
    constexpr int shape_version = 2;
    json each_format = json::array();
    for (std::size_t k = 0; k < formats.size(); ++k)
        each_format.push_back(document_for(files, k, *formats[k].row));
    const json document = {{"version", shape_version}, {"formats", each_format}};
    // Titles are UTF-8, and stay so: the document is for code, not a terminal.
    say("%s\n", document.dump(2).c_str());
}

} // namespace bgm
