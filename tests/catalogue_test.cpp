/*
 * Checks the built-in track table in two ways: against a second copy typed in by hand, and against
 * rules that its numbers must keep among themselves. The copy catches a changed value; the rules
 * catch a value that was wrong in both places. Each test only reads the shared constant tables, so
 * they can run in any order. Rows count from 0 and tracks from 1, hence the shifts by one.
 */
#include "support.hpp"

#include "catalogue/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using bgm::track_catalogue;

// Offsets are in bytes, and the end is exclusive: one track's end is the next one's start in the
// data.
struct expected_row {
    std::int32_t start, loop, end;
    const char* utf8_name;
};

// Copied by hand from the track list the tool is built for.
const std::array<expected_row, 7> expected_rows = {{
    {86987548, 87376840, 92476188, "01 harbor lights (slow take).wav"},
    {16, 487300, 7752152, "02 harbor lights.wav"},
    {45834776, 47923916, 66306460, "03 Copper Kettle.wav"},
    {37028652, 37912300, 45834776, "04 Night Market Parade.wav"},
    {7752152, 8226188, 16425260, "05 over the Ridge.wav"},
    {16425260, 17563036, 37028652, "06 雨あがりの港町.wav"},
    {66306460, 69902076, 86987548, "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav"},
}};

TEST(catalogue, holds_the_hand_copied_offsets_and_names) {
    for (std::size_t row = 0; row < track_catalogue.size(); ++row) {
        SCOPED_TRACE(row + 1);
        const auto& entry = track_catalogue[row];
        EXPECT_EQ(entry.start_offset, expected_rows[row].start);
        EXPECT_EQ(entry.loop_offset, expected_rows[row].loop);
        EXPECT_EQ(entry.end_offset, expected_rows[row].end);
        EXPECT_EQ(bgm::track_names_utf8[row], expected_rows[row].utf8_name);
    }
}

// The names the files get are built in, in UTF-8; they must be what the stored
// code page 932 bytes say, read through the host's own table.
TEST(catalogue, built_in_utf8_names_agree_with_the_code_page_932_table) {
    for (std::size_t row = 0; row < track_catalogue.size(); ++row) {
        SCOPED_TRACE(bgm::track_names_utf8[row]);
        const auto converted = test::utf8_from_cp932(bgm::stored_name(track_catalogue[row]));
        // Must be ASSERT, not EXPECT: the next line dereferences the optional, so the test has to
        // stop when it is empty.
        ASSERT_TRUE(converted.has_value()) << "this host has no code page 932 converter";
        EXPECT_EQ(*converted, bgm::track_names_utf8[row]);
    }
}

TEST(catalogue, rows_are_whole_frames_with_the_loop_inside_the_track) {
    for (const auto& entry : track_catalogue) {
        SCOPED_TRACE(bgm::stored_name(entry));
        // The loop may begin right at the start, but it must begin before the end, so the looped
        // part is never empty.
        EXPECT_LE(entry.start_offset, entry.loop_offset);
        EXPECT_LT(entry.loop_offset, entry.end_offset);
        // A frame is 4 bytes, two 16-bit samples; an offset off that grid would swap channels or
        // split samples.
        EXPECT_EQ(entry.start_offset % 4, 0);
        EXPECT_EQ(entry.loop_offset % 4, 0);
        EXPECT_EQ(entry.end_offset % 4, 0);
    }
}

TEST(catalogue, tracks_lie_back_to_back_in_the_order_2_5_6_4_3_7_1) {
    const std::array<std::size_t, 7> file_order = {2, 5, 6, 4, 3, 7, 1};
    EXPECT_EQ(track_catalogue[1].start_offset, 16);
    // Neighbours must meet exactly, as track 2 ends at 7752152 where track 5 starts. With both
    // outer ends pinned, this leaves no gap or overlap from 16 to 92476188.
    for (std::size_t i = 0; i + 1 < file_order.size(); ++i)
        EXPECT_EQ(track_catalogue[file_order[i] - 1].end_offset,
                  track_catalogue[file_order[i + 1] - 1].start_offset)
            << "track " << file_order[i] << " then " << file_order[i + 1];
    EXPECT_EQ(track_catalogue[0].end_offset, 92476188);
}

TEST(catalogue, names_fill_their_slots_with_nul_after_the_track_number) {
    for (std::size_t row = 0; row < track_catalogue.size(); ++row) {
        const auto& slot = track_catalogue[row].file_name;
        // The bound keeps the scan inside the slot even if it holds no NUL.
        const std::size_t length = strnlen(slot, sizeof slot);
        SCOPED_TRACE(row + 1);
        EXPECT_LE(length, 59u);
        EXPECT_TRUE(std::all_of(slot + length, slot + sizeof slot, [](char c) { return c == 0; }));
        const std::string name(slot, length);
        EXPECT_EQ(name.substr(0, 3), "0" + std::to_string(row + 1) + " ");
        EXPECT_EQ(name.substr(length - 4), ".wav");
    }
    // Bytes, not characters: 3 for "07 ", 22 characters of 2 bytes each, and 4 for ".wav".
    EXPECT_EQ(bgm::stored_name(track_catalogue[6]).size(), 51u);
}

TEST(catalogue, only_track_1_loops_in_under_30_seconds) {
    const std::int32_t thirty_seconds = 30 * 176400;
    // At 176400 bytes a second, 5099348 bytes last about 28.9 seconds.
    EXPECT_LT(track_catalogue[0].end_offset - track_catalogue[0].loop_offset, thirty_seconds);
    for (std::size_t row = 0; row < track_catalogue.size(); ++row) {
        const auto& entry = track_catalogue[row];
        EXPECT_GT(entry.end_offset - entry.start_offset, thirty_seconds) << row + 1;
        if (row != 0) {
            // The tightest is track 2: 7264852 bytes, about 41.2 seconds.
            EXPECT_GT(entry.end_offset - entry.loop_offset, 40 * 176400) << row + 1;
        }
    }
}

} // namespace
