#include "cli/command_line.hpp"

#include "cli/long_options.hpp"
#include "encode/containers.hpp"
#include "render/fade.hpp"
#include "text/say.hpp"
#include "text/shown.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace bgm {

namespace {

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool asks_for_help(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "/?") == 0;
}

// -(-2147483648) does not fit; it stays out of range instead of wrapping.
std::int32_t negated(std::int32_t value) {
    return value == smallest ? largest : -value;
}

} // namespace

std::int32_t read_number(const char* text) {
    while (is_blank(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    // Gathered as a negative number, whose range reaches one further.
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 - (*text - '0');
        if (value < smallest)
            return negative ? smallest : largest;
    }
    if (!negative)
        return value < -largest ? largest : static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value);
}

namespace {

void read_setting(const char* argument, run_settings& settings) {
    switch (argument[0]) {
    case 'F':
        settings.fade_seconds = negated(read_number(argument + 1));
        settings.fade_given = true;
        break;
    case 'f':
        settings.fade_seconds = read_number(argument + 1);
        settings.fade_given = true;
        break;
    case 'P':
    case 'p':
        settings.fade_pattern = read_number(argument + 1);
        break;
    case 'T':
    case 't':
        settings.first_track = settings.last_track = read_number(argument + 1);
        break;
    default:
        settings.repeat_count = read_number(argument);
        settings.repeat_given = true;
        break;
    }
}

// "--" and a letter: no setting begins so, as a repeat count it is always 0 and
// refused, so giving these a meaning changes no command line that works.
bool is_long_option(const char* argument) {
    const char c = argument[0] == '-' && argument[1] == '-' ? argument[2] : '\0';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A container's own option, "--flac[=LEVEL]": the row says what it takes.
bool read_container(const container& row, run_options& options, const char* value) {
    if (!row.built()) {
        say("%s\n", std::string(row.not_built).c_str());
        return false;
    }
    // Each container is written once, where it was first named; its later
    // option wins whole: "--flac=0 --flac" is the default level.
    auto chosen =
        std::find_if(options.formats.begin(), options.formats.end(),
                     [&](const format_choice& format) { return format.container == row.name; });
    if (chosen == options.formats.end())
        chosen = options.formats.insert(chosen, {std::string(row.name), std::nullopt});
    chosen->level.reset();
    if (value == nullptr)
        return true;
    double level = 0;
    if (!row.read_level(value, level)) {
        say("%s\n", std::string(row.level_refused).c_str());
        return false;
    }
    chosen->level = level;
    return true;
}

// The name of "--name" or "--name=VALUE".
std::string_view name_of(std::string_view word) {
    const std::size_t equals = word.find('=');
    return word.substr(2, equals == word.npos ? word.npos : equals - 2);
}

// The value an option needs: joined with "=", or the word after it, which at
// then moves onto; empty where there is none.
const char* required_value(std::span<const char* const> words, std::size_t& at) {
    const char* equals = std::strchr(words[at], '=');
    return equals != nullptr ? equals + 1 : at + 1 < words.size() ? words[++at] : "";
}

const long_option* option_named(std::string_view word) {
    const std::string_view name = name_of(word);
    for (const long_option& option : long_options())
        if (option.name == name)
            return &option;
    return nullptr;
}

// Whether the word after words[at] is its value, as in "--output-dir -h".
bool takes_next_word(std::span<const char* const> words, std::size_t at) {
    if (!is_long_option(words[at]) || std::strchr(words[at], '=') != nullptr)
        return false;
    const long_option* option = option_named(words[at]);
    return option != nullptr && option->value == value_use::required;
}

// Reads words[at] and, for "--name VALUE", the word after it; false, with the
// message printed, when the option is refused.
bool read_option(std::span<const char* const> words, std::size_t& at, run_options& options) {
    const std::string_view word = words[at];
    const std::size_t equals = word.find('=');
    const std::string_view name = name_of(word);
    if (const long_option* found = option_named(word)) {
        const long_option& option = *found;
        if (option.value != value_use::required) {
            if (equals != word.npos && option.value == value_use::none) {
                say("option --%s takes no value (see --help)\n", shown(name).c_str());
                return false;
            }
            return option.apply(options, equals == word.npos ? nullptr : words[at] + equals + 1);
        }
        const char* value = required_value(words, at);
        if (*value == '\0') {
            say("option --%s needs a value (see --help)\n", shown(name).c_str());
            return false;
        }
        return option.apply(options, value);
    }
    for (const container& row : containers()) {
        if (row.option.empty() || row.option != name)
            continue;
        return read_container(row, options, equals == word.npos ? nullptr : words[at] + equals + 1);
    }
    say("unknown option %s (see --help)\n", shown(words[at]).c_str());
    return false;
}

command_line_request parse(std::span<const char* const> arguments, run_settings& settings,
                           run_options* options) {
    const auto words = arguments.subspan(arguments.empty() ? 0 : 1);
    // An option's value is no argument of its own: "--output-dir -h" names a
    // folder. The settings alone have no values to skip.
    const auto scan = [&](const auto& wanted) {
        for (std::size_t at = 0; at < words.size(); ++at) {
            if (wanted(words[at]))
                return true;
            if (options != nullptr && takes_next_word(words, at))
                ++at;
        }
        return false;
    };
    if (scan(asks_for_help))
        return command_line_request::show_help;
    if (options != nullptr &&
        scan([](const char* argument) { return std::strcmp(argument, "--version") == 0; }))
        return command_line_request::show_version;
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (options == nullptr || !is_long_option(words[at]))
            read_setting(words[at], settings);
        else if (!read_option(words, at, *options))
            return command_line_request::refused;
    }
    return command_line_request::extract;
}

} // namespace

command_line_outline outline_of(std::span<const char* const> arguments) {
    command_line_outline outline;
    const auto words = arguments.subspan(arguments.empty() ? 0 : 1);
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (!is_long_option(words[at]))
            continue;
        const std::string_view name = name_of(words[at]);
        // "--stdout=x" is refused, and its refusal must not go into the stream.
        if (name == "stdout")
            outline.to_stdout = true;
        if (name == "data")
            outline.data_path = required_value(words, at);
        else if (takes_next_word(words, at))
            ++at;
    }
    return outline;
}

command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings) {
    return parse(arguments, settings, nullptr);
}

command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings, run_options& options) {
    return parse(arguments, settings, &options);
}

bool check_settings(const run_settings& settings) {
    if (settings.repeat_count < fewest_repeats || settings.repeat_count > most_repeats) {
        say("repeat must be %d-%d\n", fewest_repeats, most_repeats);
        return false;
    }
    if (settings.fade_seconds < -longest_fade || settings.fade_seconds > longest_fade) {
        say("fade must be 0-%d\n", longest_fade);
        return false;
    }
    constexpr auto last_curve = static_cast<std::int32_t>(curve_names.size()) - 1;
    if (settings.fade_pattern < 0 || settings.fade_pattern > last_curve) {
        say("fade pattern must be 0-%d\n", last_curve);
        return false;
    }
    if (settings.first_track < 0 || settings.last_track < 1 || settings.last_track > track_count) {
        say("track number must be 1-%d\n", track_count);
        return false;
    }
    return true;
}

std::vector<std::string> long_option_names() {
    std::vector<std::string> names;
    for (const long_option& option : long_options())
        names.emplace_back(option.name);
    for (const container& row : containers())
        if (!row.option.empty())
            names.emplace_back(row.option);
    names.emplace_back("version");
    return names;
}

} // namespace bgm
