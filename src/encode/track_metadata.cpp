/*
 * Gathers a track's tags and works out its lengths and loop points at an output rate.
 * metadata_for() fills the record from the catalogue entry and the run's options; comments_for()
 * later turns it into name and value pairs, taking the loop from loop_tags_at(). That function and
 * stream_frames() share one rounding, so that tags and stream lengths are reckoned alike.
 */
#include "encode/track_metadata.hpp"

#include "bgm/audio.hpp"
#include "bgm/version.hpp"
#include "play/catalogue.hpp"

#include <algorithm>
#include <cctype>

namespace bgm {

// The sizes are compared first, as std::equal is given no end for b and would read past a shorter
// one.
bool same_name(std::string_view a, std::string_view b) {
    // Vorbis comment names are ASCII, and case does not count.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast is needed because toupper is undefined for a negative char.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

track_metadata metadata_for(const track_entry& entry, const run_options& options, track_part part) {
    track_metadata metadata;
    metadata.part = part;
    // An intro on its own never carries loop points; a loop on its own starts at frame 0.
    metadata.loop_points = options.loop_points && part != track_part::intro;
    metadata.loop_start = part == track_part::loop ? 0 : loop_start_frame(entry);
    metadata.loop_frames = loop_frame_count(entry);
    metadata.tags = options.tags;
    metadata.title = track_title(entry);
    // Added before the options are read, so a TITLE given there replaces the suffix too.
    if (part != track_part::whole)
        metadata.title += part == track_part::intro ? " (intro)" : " (loop)";
    metadata.track_number = track_number(entry);
    // Only this text can be replaced by a given TRACKNUMBER; the number itself stays the
    // catalogue's.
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
            // Kept out of `added`, or comments_for() would write the name twice.
            continue;
        }
        const std::string_view wanted = name;
        // A name given again, in whatever case, takes the last value but keeps its first place and
        // spelling.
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

namespace {

// round(frames * rate / 44100), in integers: 160/147 for 48 kHz.
std::int64_t rounded_to(std::int64_t rate, std::int64_t frames) {
    // Doubling both sides lets half a frame be added without fractions: 5 frames at 48 kHz give
    // 524100 / 88200 = 5, and 10 give 11.
    return (2 * frames * rate + sample_rate) / (2 * sample_rate);
}

std::int64_t rounded_up_to(std::int64_t rate, std::int64_t frames) {
    return (frames * rate + sample_rate - 1) / sample_rate;
}

} // namespace

std::int64_t stream_frames(const track_metadata& metadata, std::int64_t rate,
                           std::int64_t source_frames) {
    switch (metadata.part) {
    case track_part::loop:
        return rounded_to(rate, metadata.loop_frames);
    case track_part::intro:
        // The intro gets what is left of a whole track with two passes of the loop once both
        // rounded loops are taken off, so the parts add up to it. At 48 kHz, 100 frames before a
        // loop of 1 give 112 - 2 = 110, where rounding up alone gives 109.
        return rounded_up_to(rate, source_frames + 2 * std::int64_t{metadata.loop_frames}) -
               2 * rounded_to(rate, metadata.loop_frames);
    case track_part::whole:
        break;
    }
    return rounded_up_to(rate, source_frames);
}

// The length is the difference of the rounded ends, so start + length is exactly end. A loop of 5
// frames from frame 5 runs from 5 to 11 at 48 kHz, a length of 6, though 5 frames alone round to
// 5.
loop_tags loop_tags_at(const track_metadata& metadata, std::int64_t rate) {
    const auto scaled = [rate](std::int64_t frames) { return rounded_to(rate, frames); };
    const std::int64_t start = scaled(metadata.loop_start);
    const std::int64_t end = scaled(std::int64_t{metadata.loop_start} + metadata.loop_frames);
    return {start, end - start, end};
}

comment_list comments_for(const track_metadata& metadata, std::int64_t rate) {
    comment_list comments;
    if (metadata.loop_points) {
        const loop_tags loop = loop_tags_at(metadata, rate);
        // Each value is followed by the 4-byte length of the next comment,
        // whose first byte a reader that takes digits up to a non-digit must
        // not take for one: these are all shorter than 48 bytes ('0').
        comments = {{"LOOPSTART", std::to_string(loop.start)},
                    {"LOOPLENGTH", std::to_string(loop.length)},
                    {"LOOP_START", std::to_string(loop.start)},
                    {"LOOP_END", std::to_string(loop.end)}};
    }
    comments.push_back({"TITLE", metadata.title});
    comments.push_back({"TRACKNUMBER", metadata.number_text});
    comments.push_back({"TRACKTOTAL", metadata.total_text});
    // The added tags come last, in the order their names were first given.
    comments.insert(comments.end(), metadata.added.begin(), metadata.added.end());
    return comments;
}

} // namespace bgm
