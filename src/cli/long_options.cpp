// The long options: each name, whether it takes a value, and what it does.
#include "cli/long_options.hpp"

#include "cli/command_line.hpp"
#include "cli/features.hpp"
#include "cli/tag_option.hpp"
#include "text/say.hpp"

#include <string_view>

namespace bgm {

namespace {

bool read_jobs(run_options& options, const char* value) {
    std::size_t digits = 0;
    while (value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    const std::int32_t jobs = read_number(value);
    if (digits == 0 || value[digits] != '\0' || jobs < 1 || jobs > 64) {
        say("jobs must be 1-64\n");
        return false;
    }
    options.jobs = jobs;
    return true;
}

bool read_list(run_options& options, const char* value) {
    const std::string_view form = value == nullptr ? "text" : value;
    if (form != "text" && form != "json") {
        say("list must be text or json\n");
        return false;
    }
    if (form == "json" && !feature_built(json_feature()))
        return false;
    options.list = form == "json" ? listing::json : listing::text;
    return true;
}

constexpr long_option table[] = {
    {"data", value_use::required,
     [](run_options& o, const char* v) {
         o.data_path = v;
         return true;
     }},
    {"jobs", value_use::required, read_jobs},
    {"list", value_use::optional, read_list},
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
};

} // namespace

std::span<const long_option> long_options() {
    return table;
}

} // namespace bgm
