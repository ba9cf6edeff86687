// --m4a's files as a game engine's mobile build finds their length and loop,
// in every build (the Windows one under Wine too, where the Python readers do
// not run): the movie's timescale where that reader takes it, an edit list
// of exactly the track's frames after the AAC encoder's priming, and the loop
// items as plain digits 16 bytes after their names. The lengths are worked
// out by hand from the short tracks (lossy_test.cpp says how).
#include "decoders.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace test;

constexpr std::int64_t short_intro_2 = 7613, short_loop_2 = 113513;
// What FFmpeg's AAC encoder puts before the first frame: one frame of 1024.
constexpr std::int64_t priming = 1024;

std::uint64_t big_endian(const std::string& file, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<unsigned char>(file.at(at + static_cast<std::size_t>(i)));
    return value;
}

struct box {
    std::size_t start = 0, body = 0, end = 0;
};

// The box of that type among the boxes in [from, to), by the sizes in their
// headers, as the engine's reader walks them.
std::optional<box> find_box(const std::string& file, std::size_t from, std::size_t to,
                            const std::string& type) {
    while (from + 8 <= to) {
        std::uint64_t size = big_endian(file, from, 4);
        std::size_t header = 8;
        if (size == 1) {
            size = big_endian(file, from + 8, 8);
            header = 16;
        }
        if (size < header || size > to - from)
            return std::nullopt;
        if (file.compare(from + 4, 4, type) == 0)
            return box{from, from + header, from + static_cast<std::size_t>(size)};
        from += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

// The box at the end of the path from the top of the file; a full box's
// children (meta's) begin after its version and flags.
std::optional<box> find_path(const std::string& file, const std::vector<std::string>& path) {
    std::optional<box> found = box{0, 0, file.size()};
    for (const std::string& type : path) {
        const std::size_t children =
            found->body + (file.compare(found->start + 4, 4, "meta") == 0 ? 4 : 0);
        found = find_box(file, children, found->end, type);
        if (!found)
            return std::nullopt;
    }
    return found;
}

// The engine's way with an item: the name anywhere in udta, the value the
// digits 16 bytes after it.
std::string item_digits(const std::string& file, const box& udta, const std::string& name) {
    const std::size_t at = file.find(name, udta.start);
    if (at == std::string::npos || at + name.size() + 16 > udta.end)
        return "(none)";
    std::string digits;
    for (std::size_t i = at + name.size() + 16;
         i < udta.end && std::isdigit(static_cast<unsigned char>(file[i])); ++i)
        digits += file[i];
    return digits;
}

struct m4a_case {
    std::vector<std::string> settings;
    std::int64_t frames;
};

TEST(m4a_boxes, the_movie_counts_in_samples_and_its_edit_and_loop_items_are_exact) {
    case_skips skipped;
    if (!writes("m4a", skipped))
        GTEST_SKIP() << "this build has no m4a";
    scratch_folder folder;
    make_counting_data(short_tracks()[0].end_offset);
    const m4a_case cases[] = {
        {{"t2", "--m4a", "--loop-points"}, short_intro_2 + 2 * short_loop_2},
        {{"t2", "1", "F3", "--m4a=96", "--loop-points"}, short_intro_2 + short_loop_2 + 3 * 44100},
        {{"t2", "3", "f2", "--m4a=320", "--loop-points"}, short_intro_2 + 3 * short_loop_2},
    };
    for (const m4a_case& c : cases) {
        SCOPED_TRACE(c.settings[2]);
        ASSERT_EQ(run_tool(c.settings, short_catalogue()).status, 0);
        const std::string file = read_file("02 harbor lights.m4a");

        const auto ftyp = find_path(file, {"ftyp"});
        ASSERT_TRUE(ftyp);
        const std::string brands = file.substr(ftyp->body, ftyp->end - ftyp->body);
        for (const char* brand : {"M4A ", "isom", "mp42"})
            EXPECT_NE(brands.find(brand), std::string::npos) << brand;

        // Version 0, its timescale at byte 20 of the box, as the engine reads it.
        const auto mvhd = find_path(file, {"moov", "mvhd"});
        ASSERT_TRUE(mvhd);
        EXPECT_EQ(big_endian(file, mvhd->body, 1), 0u);
        EXPECT_EQ(big_endian(file, mvhd->start + 20, 4), 44100u);
        const auto mdhd = find_path(file, {"moov", "trak", "mdia", "mdhd"});
        ASSERT_TRUE(mdhd);
        EXPECT_EQ(big_endian(file, mdhd->start + (file[mdhd->body] == 0 ? 20 : 28), 4), 44100u);

        // One edit: the track's frames, from the end of the priming.
        const auto elst = find_path(file, {"moov", "trak", "edts", "elst"});
        ASSERT_TRUE(elst);
        const bool wide = file[elst->body] == 1;
        const int field = wide ? 8 : 4;
        ASSERT_EQ(big_endian(file, elst->body + 4, 4), 1u);
        EXPECT_EQ(big_endian(file, elst->body + 8, field), static_cast<std::uint64_t>(c.frames));
        EXPECT_EQ(big_endian(file, elst->body + 8 + static_cast<std::size_t>(field), field),
                  static_cast<std::uint64_t>(priming));

        const auto udta = find_path(file, {"moov", "udta"});
        ASSERT_TRUE(udta);
        EXPECT_EQ(item_digits(file, *udta, "LOOPSTART"), std::to_string(short_intro_2));
        EXPECT_EQ(item_digits(file, *udta, "LOOPLENGTH"), std::to_string(short_loop_2));
    }
}

} // namespace
