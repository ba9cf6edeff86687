// The game's catalogue: where each of its seven tracks lies in the data file,
// and its file's name. Only the program's entry (and the tests, tools and
// benchmarks) hold it; a run takes the catalogue it is handed.
#pragma once

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"
#include "bgm/track_entry.hpp"

#include <array>
#include <string_view>

namespace bgm {

extern const std::array<track_entry, track_count> track_catalogue;

// The same names in UTF-8, row for row, built in so that they never depend on
// a converter being there (a static build, a stripped image); a test holds
// them against the host's code page 932 table.
extern const std::array<std::string_view, track_count> track_names_utf8;

// The two together, as a run reads them.
catalogue_view game_catalogue();

} // namespace bgm
