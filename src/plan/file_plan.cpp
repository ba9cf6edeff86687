#include "plan/file_plan.hpp"

#include "bgm/audio.hpp"
#include "bgm/version.hpp"
#include "render/catalogue.hpp"
#include "render/track_writer.hpp"

#include <algorithm>
#include <string_view>

namespace bgm {

namespace {

// What a part's name and title add, as players show it.
std::string_view part_suffix(track_part part) {
    return part == track_part::intro ? " (intro)" : part == track_part::loop ? " (loop)" : "";
}

// What the options ask the track's file to carry.
track_metadata metadata_for(const track_entry& entry, const run_options& options, track_part part) {
    track_metadata metadata;
    metadata.part = part;
    metadata.loop_points = options.loop_points && part != track_part::intro;
    metadata.loop_start = part == track_part::loop ? 0 : loop_start_frame(entry);
    metadata.loop_frames = loop_frame_count(entry);
    metadata.tags = options.tags;
    metadata.title = track_title(entry) + std::string(part_suffix(part));
    metadata.track_number = track_number(entry);
    metadata.number_text = std::to_string(metadata.track_number);
    metadata.total_text = std::to_string(track_count);
    // The tool's own three may be given another value, never taken away.
    for (const auto& [name, value] : options.added_tags) {
        std::string* own = same_name(name, "TITLE")         ? &metadata.title
                           : same_name(name, "TRACKNUMBER") ? &metadata.number_text
                           : same_name(name, "TRACKTOTAL")  ? &metadata.total_text
                                                            : nullptr;
        if (own != nullptr) {
            *own = value;
            continue;
        }
        const std::string_view wanted = name;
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

} // namespace

std::vector<planned_file> plan_files(catalogue_view catalogue, const track_plan& plan,
                                     const run_options& options,
                                     std::span<const chosen_format> formats) {
    std::vector<planned_file> files;
    for (const track_file& file : files_of(plan)) {
        planned_file planned;
        planned.index = files.size();
        planned.entry = &catalogue[static_cast<std::size_t>(file.row)];
        planned.row = file.row;
        planned.part = file.part;
        planned.data_bytes = file_data_length(*planned.entry, plan, file.part);
        planned.stem = output_name(*planned.entry, part_suffix(file.part));
        for (const chosen_format& format : formats)
            planned.names.push_back(planned.stem + std::string(format.row->extension));
        planned.metadata = metadata_for(*planned.entry, options, file.part);
        files.push_back(std::move(planned));
    }
    return files;
}

std::string announced(const std::string& name, bool to_stdout) {
    return to_stdout ? name + " (standard output)" : name;
}

} // namespace bgm
