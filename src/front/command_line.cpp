/*
 * Turns the argument list into run settings, checks their ranges and prints the usage text.
 * Parsing refuses nothing: each argument is told apart by its first letter, and its number is
 * clamped to 32 bits. An unusable value is therefore stored as it is, and check_settings has to
 * run afterwards to turn it down. The sign of fade_seconds carries the kind of fade: positive lies
 * within the last repetition, negative comes after it.
 */
#include "front/command_line.hpp"

#include "front/say.hpp"

#include <cstring>
#include <limits>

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
    // The result is far outside the fade's range, so check_settings still refuses it.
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
        // Checked after each digit, so the 64-bit value never goes beyond about ten times the
        // 32-bit range, however long the text is.
        if (value < smallest)
            return negative ? smallest : largest;
    }
    // "2147483648" gathers to -2147483648, which is below -largest and gives 2147483647;
    // "-2147483648" is returned exactly. Text without digits gives 0.
    if (!negative)
        return value < -largest ? largest : static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value);
}

command_line_request parse_command_line(std::span<const char* const> arguments,
                                        run_settings& settings) {
    // Skips the program's name; an empty list stays empty.
    const auto options = arguments.subspan(arguments.empty() ? 0 : 1);
    // A pass of its own, so that help wins even after other arguments, and settings is then left
    // untouched.
    for (const char* argument : options)
        if (asks_for_help(argument))
            return command_line_request::show_help;

    for (const char* argument : options) {
        switch (argument[0]) {
        case 'F':
            // "F10" is stored as -10, "f10" as 10.
            settings.fade_seconds = negated(read_number(argument + 1));
            break;
        case 'f':
            settings.fade_seconds = read_number(argument + 1);
            break;
        case 'P':
        case 'p':
            settings.fade_pattern = read_number(argument + 1);
            break;
        case 'T':
        case 't':
            // Both ends get the number, so "t3" chooses track 3 alone.
            settings.first_track = settings.last_track = read_number(argument + 1);
            break;
        default:
            // The whole argument is read, having no letter to skip. An unknown word such as "abc"
            // reads as 0, which check_settings refuses as a repeat count.
            settings.repeat_count = read_number(argument);
            break;
        }
    }
    return command_line_request::extract;
}

bool check_settings(const run_settings& settings) {
    if (settings.repeat_count < 1 || settings.repeat_count > 10) {
        say("repeat must be 1-10\n");
        return false;
    }
    if (settings.fade_seconds < -30 || settings.fade_seconds > 30) {
        say("fade must be 0-30\n");
        return false;
    }
    if (settings.fade_pattern < 0 || settings.fade_pattern > 3) {
        say("fade pattern must be 0-3\n");
        return false;
    }
    // A first track of 0 passes, as it stands for no choice made; "t0" is still refused, because
    // it sets the last track to 0 too.
    if (settings.first_track < 0 || settings.last_track < 1 || settings.last_track > track_count) {
        say("track number must be 1-%d\n", track_count);
        return false;
    }
    return true;
}

void print_usage() {
    // The ranges are written out in the text, so they have to be changed together with
    // check_settings. The two %s take the data file's name, in the order of the arguments at the
    // end.
    say("Usage: bgm_extract [REPEAT] [tTRACK] [fSECONDS | FSECONDS] [pCURVE]\n"
        "\n"
        "Writes the seven tracks of background music held in \"%s\", looked for\n"
        "in the current folder only, as WAV files into the current folder, each named\n"
        "after its track (\"01 harbor lights (slow take).wav\" and so on): the track's\n"
        "intro once, then its loop section REPEAT times. Files of the same name are\n"
        "replaced, but only once the new file is complete.\n"
        "\n"
        "  REPEAT    1-10  times the loop section is played (default 2)\n"
        "  tTRACK    1-7   write this track only (default: all seven)\n"
        "  fSECONDS  0-30  fade out over the last SECONDS of the last repetition\n"
        "  FSECONDS  0-30  fade out over SECONDS more, after the last repetition\n"
        "                  (default: no fade; a later setting overrides an earlier one)\n"
        "  pCURVE    0-3   fade curve: 0 exponential, 1 linear, 2 blend, 3 cosine\n"
        "                  (default 0)\n"
        "  --help, -h, /?  show this text and do nothing else\n"
        "\n"
        "Exit status: 0 every chosen track was written; 1 %s is missing or\n"
        "unusable, or a track could not be written; 2 a setting was refused.\n"
        "\n"
        "Examples:\n"
        "  bgm_extract              all seven tracks, the loop section played twice\n"
        "  bgm_extract t2 3 F10 p3  track 2, the loop section three times, then\n"
        "                           10 seconds more fading out along a cosine\n",
        data_file_name, data_file_name);
}

} // namespace bgm
