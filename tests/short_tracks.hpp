// A catalogue of short tracks, for the runs whose tracks' length is not what
// they test: the game's seven, named as theirs and lying in the data file in
// the same order, each intro and loop section a sixteenth as long.
#pragma once

#include "bgm/track_entry.hpp"

#include <array>

namespace test {

const std::array<bgm::track_entry, bgm::track_count>& short_tracks();

} // namespace test
