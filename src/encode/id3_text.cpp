/*
 * Decides which ID3v2.3 frame a user's tag goes into and whether its value fits there. id3_refusal
 * checks a value's form first; id3_date_of then splits a date by position alone, relying on that
 * check. All of it is plain text work with no shared state.
 */
#include "encode/id3_text.hpp"

#include "encode/track_metadata.hpp"

#include <algorithm>
#include <utility>

namespace bgm {

namespace {

constexpr std::pair<std::string_view, std::string_view> id3_frames[] = {
    {"ALBUM", "TALB"}, {"ARTIST", "TPE1"},  {"ALBUMARTIST", "TPE2"}, {"DATE", "TYER"},
    {"GENRE", "TCON"}, {"COMMENT", "COMM"}, {"COMPOSER", "TCOM"},    {"DISCNUMBER", "TPOS"}};

// False for empty text, which the callers rely on to turn away a lone sign or a missing total.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// As LAME reads a genre: a whole number, after blanks and a sign, stands for
// an entry of the list.
bool genre_number(std::string_view text) {
    const std::size_t blanks = text.find_first_not_of(" \t");
    if (blanks == text.npos)
        return false;
    text.remove_prefix(blanks);
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    return digits(text);
}

// Takes "3" and "3/12"; "3/" fails on its empty total, and "1/2/3" because "2/3" is not all
// digits.
bool number_of_total(std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash == text.npos ? digits(text)
                              : digits(text.substr(0, slash)) && digits(text.substr(slash + 1));
}

// The text must be two characters long, as the caller's cuts from a ten-character date are.
bool in_range(std::string_view two_digits, int lowest, int highest) {
    if (!digits(two_digits))
        return false;
    const int value = (two_digits[0] - '0') * 10 + (two_digits[1] - '0');
    return value >= lowest && value <= highest;
}

bool year_or_day(std::string_view date) {
    return date.size() == 4 ? digits(date)
           : date.size() == 10
               ? digits(date.substr(0, 4)) && date[4] == '-' && date[7] == '-' &&
                     in_range(date.substr(5, 2), 1, 12) && in_range(date.substr(8, 2), 1, 31)
               : false;
}

} // namespace

// The view returned points at static text, so it outlives the name passed in.
std::string_view id3_frame_of(std::string_view name) {
    const auto common =
        std::find_if(std::begin(id3_frames), std::end(id3_frames),
                     [name](const auto& frame) { return same_name(name, frame.first); });
    return common != std::end(id3_frames) ? common->second : "TXXX";
}

std::string_view id3_refusal(std::string_view name, std::string_view value) {
    if (value.empty())
        return "MP3 keeps no empty text";
    if (same_name(name, "GENRE") && genre_number(value))
        return "MP3 reads a number as an entry of ID3's genre list: give the genre's name";
    if ((same_name(name, "TRACKNUMBER") || same_name(name, "DISCNUMBER")) &&
        !number_of_total(value))
        return "MP3 holds a number, or NUMBER/TOTAL, there";
    if (same_name(name, "TRACKTOTAL") && !digits(value))
        return "MP3 holds a number there";
    if (same_name(name, "DATE") && !year_or_day(value))
        return "MP3 holds a date as YYYY or YYYY-MM-DD";
    return {};
}

// "2024-03-09" gives "2024" and "0903", the day before the month. Text of any length but ten goes
// whole into the year. set_id3_frames calls this for every tag, and uses the result only for TYER.
id3_date id3_date_of(std::string_view date) {
    if (date.size() != 10)
        return {std::string(date), {}};
    return {std::string(date.substr(0, 4)),
            std::string(date.substr(8, 2)) + std::string(date.substr(5, 2))};
}

} // namespace bgm
