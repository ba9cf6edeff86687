#include "short_tracks.hpp"

#include "bgm/audio.hpp"
#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace test {

namespace {

std::array<bgm::track_entry, bgm::track_count> made_short() {
    std::array<bgm::track_entry, bgm::track_count> rows{};
    // In the order the tracks lie in the data file, back to back from its
    // start, each part a sixteenth of the game's in whole frames (the first
    // track's 16 bytes of lead-in kept).
    std::array<std::size_t, bgm::track_count> in_file{};
    std::iota(in_file.begin(), in_file.end(), std::size_t{0});
    std::sort(in_file.begin(), in_file.end(), [](std::size_t a, std::size_t b) {
        return bgm::track_catalogue[a].start_offset < bgm::track_catalogue[b].start_offset;
    });
    std::int32_t at = bgm::track_catalogue[in_file.front()].start_offset;
    const auto shortened = [](std::int32_t bytes) {
        return bytes / bgm::bytes_per_frame / 16 * bgm::bytes_per_frame;
    };
    for (const std::size_t row : in_file) {
        const bgm::track_entry& game = bgm::track_catalogue[row];
        bgm::track_entry& entry = rows[row];
        entry.start_offset = at;
        entry.loop_offset = at + shortened(game.loop_offset - game.start_offset);
        entry.end_offset = entry.loop_offset + shortened(game.end_offset - game.loop_offset);
        std::memcpy(entry.file_name, game.file_name, sizeof entry.file_name);
        at = entry.end_offset;
    }
    return rows;
}

} // namespace

const std::array<bgm::track_entry, bgm::track_count>& short_tracks() {
    static const std::array<bgm::track_entry, bgm::track_count> rows = made_short();
    return rows;
}

bgm::catalogue_view short_catalogue() {
    return {short_tracks(), bgm::track_names_utf8};
}

} // namespace test
