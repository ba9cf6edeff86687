// The listing of the settings themselves, from the tables the command line
// reads them by.
#include "report/settings_list.hpp"

#include "cli/run_settings.hpp"
#include "encode/containers.hpp"
#include "render/fade.hpp"
#include "text/say.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>

namespace bgm {

namespace {

using json = nlohmann::ordered_json;

// A whole level as an integer, as the option is written: 5, not 5.0.
json number(double value) {
    // Only a level with no fraction takes the integer path: 5.0 equals its floor and is listed as
    // 5, while 0.5 has floor 0 and stays 0.5.
    if (std::floor(value) == value)
        return static_cast<std::int64_t>(value);
    return value;
}

// The ordered json type keeps keys as inserted, so the level, added last, closes each entry.
json format_entry(const container& row) {
    json entry = {
        {"format", std::string(row.name)},
        {"option", row.option.empty() ? json(nullptr) : json(std::string("--").append(row.option))},
        {"extension", std::string(row.extension)},
        {"rate", row.stream_rate},
        {"built", row.built()},
    };
    // An empty level name marks a format without a level; the key stays, as null, so a reader
    // finds the same keys in every entry.
    if (row.level_name.empty()) {
        entry["level"] = nullptr;
        return entry;
    }
    entry["level"] = {
        {"name", std::string(row.level_name)},  {"lowest", number(row.lowest_level)},
        {"highest", number(row.highest_level)}, {"default", number(row.default_level)},
        {"fractions", row.fractional_level},
    };
    return entry;
}

} // namespace

void print_settings_json() {
    // Its own shape, with its own version (docs/list-json.md).
    constexpr int shape_version = 1;
    // Default-constructed, so the defaults listed below follow the struct's own initial values.
    const run_settings defaults;
    json curves = json::array();
    // A curve's place in the table is its number and its setting: the first is 0 and "p0", so
    // reordering the names changes what is listed.
    for (std::size_t n = 0; n < curve_names.size(); ++n)
        curves.push_back({{"setting", std::string("p").append(std::to_string(n))},
                          {"number", n},
                          {"name", std::string(curve_names[n])}});
    json formats = json::array();
    // Rows that are not built are listed too, with "built" false.
    for (const container& row : containers())
        formats.push_back(format_entry(row));
    // A braced list of pairs that each start with a string becomes an object; "kinds" holds two
    // such objects, so it becomes an array.
    const json document = {
        {"version", shape_version},
        {"repeat",
         {{"lowest", fewest_repeats},
          {"highest", most_repeats},
          {"default", defaults.repeat_count}}},
        {"fade",
         {{"lowest", 0},
          {"highest", longest_fade},
          {"default", defaults.fade_seconds},
          {"kinds",
           {{{"setting", "f"}, {"name", "inside"}}, {{"setting", "F"}, {"name", "after"}}}}}},
        {"curves", curves},
        {"default_curve", defaults.fade_pattern},
        {"formats", formats},
    };
    say("%s\n", document.dump(2).c_str());
}

} // namespace bgm
