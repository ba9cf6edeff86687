// What ID3v2.3's frames hold of the user's tags (--tag=NAME=VALUE): the
// common names' own frames, and which values a frame cannot carry as given.
#pragma once

#include <string>
#include <string_view>

namespace bgm {

// The frame of a common tag name, "TALB" for ALBUM; "TXXX" for any other.
std::string_view id3_frame_of(std::string_view name);

// Why MP3 cannot carry the value as the other formats do, for a refusal
// before anything is written; empty where it can. ID3's readers take a
// genre that is or begins with a number, (NUMBER), (RX) or (CR), and RX or CR
// alone, for its genre list's entries, and a leading "((" for "("; ID3 keeps
// a year and a day in two frames, and a track or disc as a number with its
// total.
std::string_view id3_refusal(std::string_view name, std::string_view value);

// A DATE of YYYY-MM-DD as ID3v2.3 splits it: TYER's "YYYY" and TDAT's
// "DDMM"; a DATE of YYYY gives no TDAT.
struct id3_date {
    std::string year;
    std::string day_and_month;
};
id3_date id3_date_of(std::string_view date);

} // namespace bgm
