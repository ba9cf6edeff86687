#include "tags/id3_text.hpp"

#include "tags/track_metadata.hpp"

#include <algorithm>
#include <utility>

namespace bgm {

namespace {

constexpr std::pair<std::string_view, std::string_view> id3_frames[] = {
    {"ALBUM", "TALB"}, {"ARTIST", "TPE1"},  {"ALBUMARTIST", "TPE2"}, {"DATE", "TYER"},
    {"GENRE", "TCON"}, {"COMMENT", "COMM"}, {"COMPOSER", "TCOM"},    {"DISCNUMBER", "TPOS"}};

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What follows the blanks and a sign that a number read as C reads one may
// begin with; empty where nothing does.
std::string_view after_blanks_and_sign(std::string_view text) {
    const std::size_t blanks = text.find_first_not_of(" \t");
    if (blanks == text.npos)
        return {};
    text.remove_prefix(blanks);
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    return text;
}

// As LAME reads a genre: a whole number, after blanks and a sign, stands for
// an entry of the list.
bool genre_number(std::string_view text) {
    return digits(after_blanks_and_sign(text));
}

// A number up to 255, after blanks and a sign, at the text's start: ffmpeg
// reads a genre so begun (sscanf's "%d") as an entry of ID3's genre list,
// whose entries fit ID3v1's one byte; "1980s" it keeps.
bool begins_with_listed_number(std::string_view text) {
    text = after_blanks_and_sign(text);
    int value = 0;
    std::size_t length = 0;
    for (; length < text.size() && text[length] >= '0' && text[length] <= '9'; ++length)
        value = std::min(value * 10 + (text[length] - '0'), 256);
    return length > 0 && value <= 255;
}

// ID3v2.3's references to the list, which readers show in the text's place:
// "(13)" is Pop, "(13)Rock" Pop and Rock, "(RX)" Remix, "(CR)" Cover, and
// "(300)" Unknown to mutagen; ffmpeg takes "(13" and "( 13)" for Pop too.
bool begins_with_reference(std::string_view text) {
    if (!text.starts_with('('))
        return false;
    text.remove_prefix(1);
    const std::size_t close = text.find(')');
    return text.starts_with("RX)") || text.starts_with("CR)") ||
           (close != text.npos && digits(text.substr(0, close))) || begins_with_listed_number(text);
}

bool number_of_total(std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash == text.npos ? digits(text)
                              : digits(text.substr(0, slash)) && digits(text.substr(slash + 1));
}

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
    if (same_name(name, "GENRE") && (value == "RX" || value == "CR"))
        return "MP3 reads RX as Remix and CR as Cover: give the word";
    if (same_name(name, "GENRE") && begins_with_reference(value))
        return "MP3 reads (NUMBER), (RX) or (CR) at a genre's start as an entry of ID3's genre "
               "list, Remix or Cover";
    if (same_name(name, "GENRE") && value.starts_with("(("))
        return "MP3 reads a genre's leading \"((\" as \"(\"";
    if (same_name(name, "GENRE") && begins_with_listed_number(value))
        return "MP3 readers take a genre that begins with a number up to 255 for an entry of "
               "ID3's genre list";
    if ((same_name(name, "TRACKNUMBER") || same_name(name, "DISCNUMBER")) &&
        !number_of_total(value))
        return "MP3 holds a number, or NUMBER/TOTAL, there";
    if (same_name(name, "TRACKTOTAL") && !digits(value))
        return "MP3 holds a number there";
    if (same_name(name, "DATE") && !year_or_day(value))
        return "MP3 holds a date as YYYY or YYYY-MM-DD";
    return {};
}

id3_date id3_date_of(std::string_view date) {
    if (date.size() != 10)
        return {std::string(date), {}};
    return {std::string(date.substr(0, 4)),
            std::string(date.substr(8, 2)) + std::string(date.substr(5, 2))};
}

} // namespace bgm
