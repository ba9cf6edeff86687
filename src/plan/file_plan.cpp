/*
 * Works out what each file of a run is called, holds and carries, and words the refusals about it.
 * plan_files makes one planned_file for each file of the plan, and metadata_for fills in its tags.
 * names_refused then goes through the finished list, and too_short_for holds one planned file
 * against the data file's length. The planned files point into the catalogue's rows, which must
 * outlive them.
 */
#include "plan/file_plan.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "bgm/version.hpp"
#include "host/host.hpp"
#include "plan/name_template.hpp"
#include "render/track_writer.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <string_view>

namespace bgm {

namespace {

// What a part's name and title add, as players show it.
std::string_view part_suffix(track_part part) {
    return part == track_part::intro ? " (intro)" : part == track_part::loop ? " (loop)" : "";
}

// What a part is called in a template's {part}.
std::string_view part_word(track_part part) {
    return part == track_part::intro ? "intro" : part == track_part::loop ? "loop" : "";
}

// The file as a refusal names it: "track 3", "track 3 (intro)".
std::string file_words(const planned_file& file) {
    return "track " + std::to_string(track_number(*file.entry)) +
           std::string(part_suffix(file.part));
}

// What the options ask the track's file to carry.
track_metadata metadata_for(const track_entry& entry, const std::string& title,
                            const run_options& options, track_part part) {
    track_metadata metadata;
    metadata.part = part;
    // The intro's file ends where the loop begins, so it has no loop to mark.
    metadata.loop_points = options.loop_points && part != track_part::intro;
    // A loop's own file begins at the loop, hence 0; in a whole track the loop starts after the
    // intro's frames.
    metadata.loop_start = part == track_part::loop ? 0 : loop_start_frame(entry);
    metadata.loop_frames = loop_frame_count(entry);
    metadata.tags = options.tags;
    metadata.title = title + std::string(part_suffix(part));
    metadata.track_number = track_number(entry);
    // Split, a library shows the fourteen files in play order: intro 2k-1
    // and loop 2k of 14, where both numbered k would show two tracks k.
    const int number = part == track_part::whole   ? metadata.track_number
                       : part == track_part::intro ? 2 * metadata.track_number - 1
                                                   : 2 * metadata.track_number;
    // Split, track 3 gives "5" for its intro and "6" for its loop, while track_number stays 3 in
    // both.
    metadata.number_text = std::to_string(number);
    metadata.total_text = std::to_string(part == track_part::whole ? track_count : 2 * track_count);
    // The tool's own three may be given another value, never taken away.
    for (const auto& [name, value] : options.added_tags) {
        std::string* own = same_name(name, "TITLE")         ? &metadata.title
                           : same_name(name, "TRACKNUMBER") ? &metadata.number_text
                           : same_name(name, "TRACKTOTAL")  ? &metadata.total_text
                                                            : nullptr;
        // The value replaces the field whole, so a given TITLE also drops the part's suffix added
        // above, and an intro and its loop then share one title. File names do not change, as they
        // are made from the catalogue's title.
        if (own != nullptr) {
            *own = value;
            continue;
        }
        const std::string_view wanted = name;
        const auto earlier =
            std::find_if(metadata.added.begin(), metadata.added.end(),
                         [wanted](const auto& tag) { return same_name(tag.first, wanted); });
        // A tag given twice keeps its first place and takes its last value: A=1, B=2, A=3 leaves
        // A=3, B=2.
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
        // Read before the push below, so that it equals the file's position in the result.
        planned.index = files.size();
        const auto row = static_cast<std::size_t>(file.row);
        planned.entry = &catalogue.rows[row];
        planned.row = file.row;
        planned.part = file.part;
        planned.data_bytes = file_data_length(*planned.entry, plan, file.part);
        planned.title = track_title(catalogue.utf8_names[row]);
        // The default name has the part's suffix built in, but a template shows the part only
        // where it writes {part}. Split with a template of "{nn}", track 3 would give "03" for
        // both its files, which names_refused reports.
        planned.stem =
            options.name_template.empty()
                ? output_name(catalogue.utf8_names[row], part_suffix(file.part))
                : expand_template(options.name_template, {track_number(*planned.entry),
                                                          planned.title, part_word(file.part)});
        // The names keep the order of the formats: names[i] belongs to formats[i].
        for (const chosen_format& format : formats)
            planned.names.push_back(planned.stem + std::string(format.row->extension));
        planned.metadata = metadata_for(*planned.entry, planned.title, options, file.part);
        files.push_back(std::move(planned));
    }
    return files;
}

// Returns the first refusal found, as a whole line with its newline. Names that do not come from a
// template are not checked here.
std::string names_refused(std::span<const planned_file> files, const run_options& options) {
    if (options.name_template.empty())
        return {};
    const std::string given = "--name=" + shown(options.name_template);
    const auto quoted = [](const std::string& name) {
        return std::string(1, '"').append(shown(name)).append(1, '"');
    };
    // The template comes first: expansion stops at a brace with no partner, so names made from a
    // refused template may be cut short, and complaints about them would mislead.
    if (const std::string why = template_refused(options.name_template, options.split);
        !why.empty())
        return given + ": " + why + "\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const std::string& name : files[i].names) {
            if (const std::string why = host::unfit_file_name(name); !why.empty())
                return given + " names " + file_words(files[i]) + " " + quoted(name) + ": " + why +
                       "\n";
            // Looking only at earlier files meets each pair once and names the earlier file first
            // in the message. A name is held against the other file's names in all formats.
            for (std::size_t j = 0; j < i; ++j)
                if (std::find(files[j].names.begin(), files[j].names.end(), name) !=
                    files[j].names.end())
                    return given + " names " + file_words(files[j]) + " and " +
                           file_words(files[i]) + " alike, " + quoted(name) + "\n";
        }
    }
    return {};
}

std::string too_short_for(const planned_file& file, const host::data_file& data,
                          const std::string& data_name) {
    // end_offset lies just past the music's last byte, so a file of exactly that size is long
    // enough. With 900 bytes against an end_offset of 1000 the text is "NAME has 900 bytes, needs
    // 1000", with no newline, unlike names_refused.
    if (data.size >= file.entry->end_offset)
        return {};
    return shown(data_name) + " has " + std::to_string(data.size) + " bytes, needs " +
           std::to_string(file.entry->end_offset);
}

std::string announced(const std::string& name, bool to_stdout) {
    return to_stdout ? name + " (standard output)" : name;
}

} // namespace bgm
