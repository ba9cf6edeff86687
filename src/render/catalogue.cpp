#include "render/catalogue.hpp"

#include <cstring>

namespace bgm {

// Catalogue order; in the data file the tracks lie in the order 2, 5, 6, 4, 3, 7, 1.
// Names are code page 932: rows 6 and 7 are written as escapes so that the
// bytes do not depend on the encoding this source is read in.
const std::array<track_entry, track_count> track_catalogue = {{
    {86987548, 87376840, 92476188, "01 harbor lights (slow take).wav"},
    {16, 487300, 7752152, "02 harbor lights.wav"},
    {45834776, 47923916, 66306460, "03 Copper Kettle.wav"},
    {37028652, 37912300, 45834776, "04 Night Market Parade.wav"},
    {7752152, 8226188, 16425260, "05 over the Ridge.wav"},
    // "06 雨あがりの港町.wav"
    {16425260, 17563036, 37028652,
     "06 \x89\x4a\x82\xa0\x82\xaa\x82\xe8\x82\xcc\x8d\x60\x92\xac.wav"},
    // "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav"
    {66306460, 69902076, 86987548,
     "07 \x82\xd0\x82\xc6\x82\xe8\x82\xc5\x95\xe0\x82\xad\x8b\x41\x82\xe8\x93\xb9\x82\xcd"
     "\x81\x41\x82\xa2\x82\xc2\x82\xe0\x82\xe6\x82\xe8\x8f\xad\x82\xb5\x82\xbe\x82\xaf"
     "\x92\xb7\x82\xa2.wav"},
}};

std::string_view stored_name(const track_entry& entry) {
    return {entry.file_name, strnlen(entry.file_name, name_slot_bytes)};
}

namespace {

constexpr std::string_view stored_extension = ".wav";
constexpr std::size_t number_and_blank = 3;

// The same names in UTF-8, row for row, built in so that they never depend on
// a converter being there (a static build, a stripped image); a test holds
// them against the host's code page 932 table.
constexpr std::array<std::string_view, track_count> utf8_names = {
    "01 harbor lights (slow take).wav",
    "02 harbor lights.wav",
    "03 Copper Kettle.wav",
    "04 Night Market Parade.wav",
    "05 over the Ridge.wav",
    "06 雨あがりの港町.wav",
    "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav",
};

// A row that is no catalogue row (only tests make them) is ASCII, the same in
// either encoding.
std::string utf8_name(const track_entry& entry) {
    const std::string_view stored = stored_name(entry);
    for (std::size_t row = 0; row < track_catalogue.size(); ++row)
        if (stored_name(track_catalogue[row]) == stored)
            return std::string(utf8_names[row]);
    return std::string(stored);
}

} // namespace

std::string output_name(const track_entry& entry, std::string_view extension) {
    std::string name = utf8_name(entry);
    return name.replace(name.size() - stored_extension.size(), stored_extension.size(), extension);
}

std::string track_title(const track_entry& entry) {
    const std::string name = utf8_name(entry);
    return name.substr(number_and_blank, name.size() - number_and_blank - stored_extension.size());
}

int track_number(const track_entry& entry) {
    return (entry.file_name[0] - '0') * 10 + (entry.file_name[1] - '0');
}

std::int32_t loop_start_frame(const track_entry& entry) {
    return (entry.loop_offset - entry.start_offset) / bytes_per_frame;
}

std::int32_t loop_frame_count(const track_entry& entry) {
    return (entry.end_offset - entry.loop_offset) / bytes_per_frame;
}

} // namespace bgm
