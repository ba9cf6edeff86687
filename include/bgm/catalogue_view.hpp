// A catalogue as a run reads it, handed over by its caller: the game's own,
// which only the program's entry holds, or in the tests one of shorter
// tracks. Nothing else looks a row up.
#pragma once

#include "bgm/audio.hpp"
#include "bgm/track_entry.hpp"

#include <span>
#include <string>
#include <string_view>

namespace bgm {

struct catalogue_view {
    std::span<const track_entry, track_count> rows;
    // Each row's file name in UTF-8, row for row, as the rows hold code page 932.
    std::span<const std::string_view, track_count> utf8_names;
};

// The name of the file a run writes, from the row's UTF-8 name, with
// extension in place of ".wav".
inline std::string output_name(std::string_view utf8_name, std::string_view extension = ".wav") {
    std::string name(utf8_name.substr(0, utf8_name.size() - 4));
    return name.append(extension);
}

// The name without its two-digit number, the blank and ".wav".
inline std::string track_title(std::string_view utf8_name) {
    return std::string(utf8_name.substr(3, utf8_name.size() - 3 - 4));
}

} // namespace bgm
