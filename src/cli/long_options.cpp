// The long options: each name, whether it takes a value, and what it does.
#include "cli/long_options.hpp"

#include "cli/command_line.hpp"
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
#ifndef BGM_HAVE_JSON
    if (form == "json") {
        say("--list=json is not built in (it needs nlohmann-json3-dev)\n");
        return false;
    }
#endif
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
     [](run_options& o, const char*) {
#ifndef BGM_HAVE_PLAY
         (void)o;
         say("--play is not built in (it needs libsdl2-dev)\n");
         return false;
#else
         return o.play = true;
#endif
     }},
    {"playlist", value_use::none, [](run_options& o, const char*) { return o.playlist = true; }},
    {"replaygain", value_use::none,
     [](run_options& o, const char*) {
#ifndef BGM_HAVE_LOUDNESS
         (void)o;
         say("--replaygain is not built in (it needs libebur128-dev)\n");
         return false;
#else
         return o.replaygain = true;
#endif
     }},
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
