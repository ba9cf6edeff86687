// The long options: each name, whether it takes a value, and what it does.
#include "cli/long_options.hpp"

#include "cli/command_line.hpp"
#include "cli/features.hpp"
#include "cli/tag_option.hpp"
#include "text/say.hpp"

#include "bgm/audio.hpp"

#include <string_view>
#include <vector>

namespace bgm {

namespace {

// The digits are counted here because read_number alone would skip blanks, take a sign and ignore
// whatever follows the number. So "+4", " 4" and "4x" are refused, while "04" is 4.
bool read_jobs(run_options& options, const char* value) {
    std::size_t digits = 0;
    while (value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    const std::int32_t jobs = read_number(value);
    // A number too long for 32 bits comes back clamped, not wrapped, so it still fails the upper
    // bound.
    if (digits == 0 || value[digits] != '\0' || jobs < 1 || jobs > 64) {
        say("jobs must be 1-64\n");
        return false;
    }
    options.jobs = jobs;
    return true;
}

bool read_list(run_options& options, const char* value) {
    const std::string_view form = value == nullptr ? "text" : value;
    // (settings, for code, goes unnamed in the refusal, whose words stay.)
    if (form != "text" && form != "json" && form != "settings") {
        say("list must be text or json\n");
        return false;
    }
    if (form != "text" && !feature_built(json_feature()))
        return false;
    options.list = form == "json"       ? listing::json
                   : form == "settings" ? listing::settings
                                        : listing::text;
    return true;
}

// "1,3-5": numbers and ranges of 1 to 7, each range from low to high.
bool read_tracks(run_options& options, const char* value) {
    // One flag for each track: repeated or overlapping items such as "2,1-3" collapse, and the
    // order they were typed in is lost.
    std::vector<bool> chosen(track_count, false);
    const std::string_view text = value;
    std::size_t at = 0;
    // Takes one digit and moves past it, then insists on an end, a comma or a dash, so "12" is
    // refused and not read as 1 and 2. One digit is enough only while track_count is below 10.
    const auto number = [&](std::int32_t& n) {
        if (at == text.size() || text[at] < '1' || text[at] > '0' + track_count)
            return false;
        n = text[at++] - '0';
        return at == text.size() || text[at] == ',' || text[at] == '-';
    };
    for (;;) {
        std::int32_t low = 0;
        std::int32_t high = 0;
        bool read = number(low);
        high = low;
        if (read && at < text.size() && text[at] == '-') {
            ++at;
            // A dash may not follow the upper end, so "1-3-5" is refused, and so is "5-3".
            read = number(high) && (at == text.size() || text[at] == ',') && low <= high;
        }
        if (!read) {
            say("tracks must be a list of tracks 1-%d and ranges, as 1,3-5\n", track_count);
            return false;
        }
        for (std::int32_t t = low; t <= high; ++t)
            chosen[static_cast<std::size_t>(t - 1)] = true;
        if (at == text.size())
            break;
        // Steps over the comma. After a trailing one, as in "1,", the next number finds the end of
        // the text and the list is refused.
        ++at;
    }
    // Reached only when the whole list was read, and then it replaces an earlier --tracks. "1,3-5"
    // gives the rows 0, 2, 3, 4.
    options.tracks.clear();
    for (std::int32_t row = 0; row < track_count; ++row)
        if (chosen[static_cast<std::size_t>(row)])
            options.tracks.push_back(row);
    return true;
}

// Names are compared whole, so "tag" and "tags" do not clash. The value is null for options that
// take none, and read_option refuses an empty one where a value is required, so those functions
// need not check for either.
constexpr long_option table[] = {
    {"data", value_use::required,
     [](run_options& o, const char* v) {
         o.data_path = v;
         return true;
     }},
    {"jobs", value_use::required, read_jobs},
    {"list", value_use::optional, read_list},
    {"name", value_use::required,
     [](run_options& o, const char* v) {
         o.name_template = v;
         return true;
     }},
    {"loop-points", value_use::none,
     [](run_options& o, const char*) { return o.loop_points = true; }},
    {"output-dir", value_use::required,
     [](run_options& o, const char* v) {
         o.output_dir = v;
         return true;
     }},
    {"picture", value_use::required,
     [](run_options& o, const char* v) {
         o.picture_path = v;
         return true;
     }},
    {"play", value_use::none,
     [](run_options& o, const char*) { return o.play = feature_built(play_feature()); }},
    {"playlist", value_use::none, [](run_options& o, const char*) { return o.playlist = true; }},
    {"replaygain", value_use::none,
     [](run_options& o, const char*) { return o.replaygain = feature_built(loudness_feature()); }},
    {"split", value_use::none, [](run_options& o, const char*) { return o.split = true; }},
    {"stdout", value_use::none, [](run_options& o, const char*) { return o.to_stdout = true; }},
    {"tag", value_use::required, read_tag},
    {"tags", value_use::none, [](run_options& o, const char*) { return o.tags = true; }},
    {"tracks", value_use::required, read_tracks},
};

} // namespace

std::span<const long_option> long_options() {
    return table;
}

} // namespace bgm
