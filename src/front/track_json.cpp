// The listing for code: what an engine that is given the loop by hand (in
// frames or in seconds) needs of each file, in one JSON document.
#include "front/track_list.hpp"

#include "bgm/audio.hpp"
#include "encode/track_metadata.hpp"
#include "front/output_names.hpp"
#include "front/say.hpp"
#include "play/catalogue.hpp"
#include "play/track_writer.hpp"

#include <nlohmann/json.hpp>

namespace bgm {

void print_track_json(const track_plan& plan, const run_options& options, const container& format) {
    using json = nlohmann::ordered_json;
    const std::int64_t rate = format.stream_rate;
    // In the frames of the decoded stream: a whole length rounds up, as the
    // resampled stream's does, and the loop's ends to the nearest frame, as
    // the loop tags do.
    const auto frames_of = [rate](std::int64_t source_frames) {
        return (source_frames * rate + sample_rate - 1) / sample_rate;
    };
    const auto seconds = [rate](std::int64_t frames) {
        return static_cast<double>(frames) / static_cast<double>(rate);
    };
    json tracks = json::array();
    for (std::int32_t row = plan.first_row; row < plan.end_row; ++row) {
        const track_entry& entry = track_catalogue[static_cast<std::size_t>(row)];
        const std::int64_t frames = frames_of(track_data_length(entry, plan) / bytes_per_frame);
        const loop_tags loop = loop_tags_at(metadata_for(entry, options), rate);
        tracks.push_back({
            {"track", track_number(entry)},
            {"title", track_title(entry)},
            {"file", file_name_for(entry, format)},
            {"frames", frames},
            {"intro_frames", loop.start},
            {"loop_frames", loop.length},
            {"loop_start", loop.start},
            {"loop_length", loop.length},
            {"length_seconds", seconds(frames)},
            {"loop_start_seconds", seconds(loop.start)},
            {"loop_length_seconds", seconds(loop.length)},
        });
    }
    const json document = {
        {"format", std::string(format.name)},
        {"rate", rate},
        {"tracks", tracks},
    };
    // Titles are UTF-8, and stay so: the document is for code, not a terminal.
    say("%s\n", document.dump(2).c_str());
}

} // namespace bgm
