// The listing for code: what an engine that is given the loop by hand (in
// frames or in seconds) needs of each file, in one JSON document.
#include "report/track_list.hpp"

#include "bgm/audio.hpp"
#include "encode/track_metadata.hpp"
#include "plan/file_metadata.hpp"
#include "plan/output_names.hpp"
#include "render/catalogue.hpp"
#include "render/track_writer.hpp"
#include "text/say.hpp"

#include <nlohmann/json.hpp>

namespace bgm {

namespace {

using json = nlohmann::ordered_json;

json document_for(const track_plan& plan, const run_options& options, const container& format) {
    const std::int64_t rate = format.stream_rate;
    const auto seconds = [rate](std::int64_t frames) {
        return static_cast<double>(frames) / static_cast<double>(rate);
    };
    json tracks = json::array();
    for (std::int32_t row = plan.first_row; row < plan.end_row; ++row) {
        const track_entry& entry = track_catalogue[static_cast<std::size_t>(row)];
        json track = {{"track", track_number(entry)}, {"title", track_title(entry)}};
        // In the frames of the decoded stream, as each file holds them.
        const auto file_frames = [&](track_part part) {
            return stream_frames(metadata_for(entry, options, part), rate,
                                 file_data_length(entry, plan, part) / bytes_per_frame);
        };
        std::int64_t frames = 0;
        loop_tags loop{};
        if (plan.split) {
            // The two files played one after the other, the second looped:
            // the loop begins where the intro file ends.
            track["intro_file"] = file_name_for(entry, format, track_part::intro);
            track["loop_file"] = file_name_for(entry, format, track_part::loop);
            loop.start = file_frames(track_part::intro);
            loop.length = file_frames(track_part::loop);
            loop.end = frames = loop.start + loop.length;
        } else {
            track["file"] = file_name_for(entry, format);
            frames = file_frames(track_part::whole);
            loop = loop_tags_at(metadata_for(entry, options), rate);
        }
        track["frames"] = frames;
        track["intro_frames"] = loop.start;
        track["loop_frames"] = loop.length;
        track["loop_start"] = loop.start;
        track["loop_length"] = loop.length;
        track["length_seconds"] = seconds(frames);
        track["loop_start_seconds"] = seconds(loop.start);
        track["loop_length_seconds"] = seconds(loop.length);
        tracks.push_back(track);
    }
    return {
        {"format", std::string(format.name)},
        {"rate", rate},
        {"tracks", tracks},
    };
}

} // namespace

void print_track_json(const track_plan& plan, const run_options& options,
                      std::span<const chosen_format> formats) {
    json document = json::array();
    for (const chosen_format& format : formats)
        document.push_back(document_for(plan, options, *format.row));
    // One format's document stands alone, as code reads it.
    if (document.size() == 1)
        document = document.front();
    // Titles are UTF-8, and stay so: the document is for code, not a terminal.
    say("%s\n", document.dump(2).c_str());
}

} // namespace bgm
