#include "catalogue/catalogue.hpp"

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

const std::array<std::string_view, track_count> track_names_utf8 = {
    "01 harbor lights (slow take).wav",
    "02 harbor lights.wav",
    "03 Copper Kettle.wav",
    "04 Night Market Parade.wav",
    "05 over the Ridge.wav",
    "06 雨あがりの港町.wav",
    "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav",
};

catalogue_view game_catalogue() {
    return {track_catalogue, track_names_utf8};
}

} // namespace bgm
