// A catalogue of short tracks, for the runs whose tracks' length is not what
// they test: the game's seven, named as theirs and lying in the data file in
// the same order, each intro and loop section a sixteenth as long.
#pragma once

#include "bgm/catalogue_view.hpp"
#include "bgm/track_entry.hpp"

#include <array>

namespace test {

const std::array<bgm::track_entry, bgm::track_count>& short_tracks();
// The same, as a run reads it.
bgm::catalogue_view short_catalogue();

} // namespace test
