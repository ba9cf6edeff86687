// Several tracks chosen (--tracks) and files named from a template (--name):
// what each writes, lists and says, and every refusal before anything is
// written.
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace test;

// The short tracks lie back to back: the one that ends last ends the data.
std::int64_t short_data_size() {
    std::int64_t end = 0;
    // Takes the largest end and not that of the last entry, since catalogue order need not be the
    // order in the data.
    for (const bgm::track_entry& entry : short_tracks())
        end = std::max<std::int64_t>(end, entry.end_offset);
    return end;
}

// What the folder should list after a run: the expected files and the data file, which lies there
// as well. The comparison with the listing depends on order, so the names are sorted, by their
// bytes: "harbor lights (2).flac" comes before "rkbgm.dat", and a name that starts with 雨 comes
// after both.
std::vector<std::string> with_data(std::vector<std::string> names) {
    names.push_back("rkbgm.dat");
    std::sort(names.begin(), names.end());
    return names;
}

// Each case runs the tool on the short tracks and checks the summary, which must be the first line
// printed, and then the exact set of files in the folder. A file too many fails as surely as one
// missing. The plain number in the second case is the repeat count, which is 2 where no case gives
// it.
TEST(choosing, tracks_and_names_choose_and_name_the_files) {
    const struct {
        std::vector<std::string> arguments;
        std::string summary;
        std::vector<std::string> files;
    } cases[] = {
        {{"--tracks=1,3-4"},
         "track=1,3-4 , repeat=2 , fade=0 , fade pattern=0",
         {"01 harbor lights (slow take).wav", "03 Copper Kettle.wav",
          "04 Night Market Parade.wav"}},
        // In catalogue order, each once, whatever the order given.
        {{"--tracks=4,2-2,4", "1"},
         "track=2,4 , repeat=1 , fade=0 , fade pattern=0",
         {"02 harbor lights.wav", "04 Night Market Parade.wav"}},
        {{"--tracks=1-7"},
         "track=1-7 , repeat=2 , fade=0 , fade pattern=0",
         {"01 harbor lights (slow take).wav", "02 harbor lights.wav", "03 Copper Kettle.wav",
          "04 Night Market Parade.wav", "05 over the Ridge.wav", "06 雨あがりの港町.wav",
          "07 ひとりで歩く帰り道は、いつもより少しだけ長い.wav"}},
        {{"t2", "--name={nn} - {title}"},
         "track=2-2 , repeat=2 , fade=0 , fade pattern=0",
         {"02 - harbor lights.wav"}},
        {{"--tracks=6,2", "--name={title} ({number})", "--flac"},
         "track=2,6 , repeat=2 , fade=0 , fade pattern=0",
         {"harbor lights (2).flac", "雨あがりの港町 (6).flac"}},
        {{"t5", "--split", "--name={number}.{part} {title}"},
         "track=5-5 , repeat=2 , fade=0 , fade pattern=0",
         {"5.intro over the Ridge.wav", "5.loop over the Ridge.wav"}},
        // Unchanged: the later of two t settings wins.
        {{"t1", "t2"}, "track=2-2 , repeat=2 , fade=0 , fade pattern=0", {"02 harbor lights.wav"}},
    };
    case_skips skipped;
    for (const auto& c : cases) {
        const std::string what = c.arguments.front() + " " + c.arguments.back();
        SCOPED_TRACE(what);
        // Passed over before a folder or any data is made, so that a build without FLAC still runs
        // the other cases.
        if (std::find(c.arguments.begin(), c.arguments.end(), "--flac") != c.arguments.end() &&
            !bgm::container_named("flac").built()) {
            skipped.skip(what + ": this build writes no FLAC");
            continue;
        }
        // Made anew for every case, ahead of the data and the run, so that no file of an earlier
        // case can turn up in the listing.
        scratch_folder folder;
        make_counting_data(short_data_size());
        const run_result run = run_tool(c.arguments, short_tracks());
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(lines_of(run.out).front(), c.summary);
        EXPECT_EQ(listing(), with_data(c.files));
    }
    // Comes after the loop, so that a skipped case does not keep the later ones from running.
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(choosing, the_listing_and_the_playlist_follow_the_choice) {
    scratch_folder folder;
    make_counting_data(short_data_size());
    // The tracks are given as 7,3 but must be listed as 3 and then 7, under the names the template
    // makes.
    const run_result listed =
        run_tool({"--list", "--tracks=7,3", "--name={title}"}, short_tracks());
    ASSERT_EQ(listed.status, 0) << listed.out;
    const std::vector<std::string> lines = lines_of(listed.out);
    // One line ahead of the tracks and one for each of the two. The test stops here on any other
    // count, as the lines are read by index below.
    ASSERT_EQ(lines.size(), 3u) << listed.out;
    EXPECT_TRUE(lines[1].starts_with("    3 ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  Copper Kettle.wav")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("    7 ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("  ひとりで歩く帰り道は、いつもより少しだけ長い.wav"))
        << lines[2];

    ASSERT_EQ(run_tool({"--tracks=3,7", "--name={title}", "--playlist"}, short_tracks()).status, 0);
    const std::string playlist = read_file("playlist.m3u8");
    // The line breaks on both sides make the name fill its line: "03 Copper Kettle.wav" would not
    // match, so this also shows that the template was followed.
    EXPECT_NE(playlist.find("\nCopper Kettle.wav\n"), std::string::npos) << playlist;
    EXPECT_NE(playlist.find("\nひとりで歩く帰り道は、いつもより少しだけ長い.wav\n"),
              std::string::npos)
        << playlist;
    // The titles of tracks 1 and 2 both hold this word, and neither was chosen.
    EXPECT_EQ(playlist.find("harbor"), std::string::npos) << playlist;
}

// Every case must end with status 2, print exactly the one line given, and leave nothing but the
// data in the folder. The names are checked for the whole choice, so a template such as {nn} that
// serves whole tracks is refused with --split, where the intro and the loop of track 1 would both
// become "01.wav".
TEST(choosing, what_cannot_choose_or_name_is_refused_before_anything_is_written) {
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        // First: a run with --stdout keeps the messages on standard error
        // until the next run begins, and a test after this one prints.
        {{"--tracks=2", "--stdout"},
         "--stdout has no meaning with --tracks: it writes one file, to standard output"},
        {{"--tracks=0"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=8"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=5-3"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=1,,2"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=1-"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=12"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks=two"}, "tracks must be a list of tracks 1-7 and ranges, as 1,3-5"},
        {{"--tracks="}, "option --tracks needs a value (see --help)"},
        {{"t2", "--tracks=3"}, "--tracks has no meaning with tN: choose the tracks one way"},
        {{"--name={year}"},
         "--name={year}: {year} is no field; the fields are {nn}, {number}, {title} and {part}"},
        {{"--name={nn} {part}"}, "--name={nn} {part}: {part} needs --split"},
        {{"--name={title"}, "--name={title: a brace with no partner"},
        {{"--name=title}"}, "--name=title}: a brace with no partner"},
        {{"--name=music/{nn}"},
         "--name=music/{nn} names track 1 \"music/01.wav\": it holds a path separator"},
        {{"--name=\x1b[2J{nn}"},
         "--name=\\e[2J{nn} names track 1 \"\\e[2J01.wav\": it holds a control character"},
        {{"--name=theme"}, "--name=theme names track 1 and track 2 alike, \"theme.wav\""},
        {{"--split", "--name={nn}"},
         "--name={nn} names track 1 (intro) and track 1 (loop) alike, \"01.wav\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        scratch_folder folder;
        make_counting_data(short_data_size());
        // With --stdout the message goes to standard error, otherwise to the output that run_tool
        // returns. Joining the two lets one comparison serve all cases, and it also fails on
        // anything extra printed to either.
        testing::internal::CaptureStderr();
        run_result run = run_tool(c.arguments, short_tracks());
        run.out += testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, c.line + "\n");
        // An empty list of expected files leaves only the data file.
        EXPECT_EQ(listing(), with_data({}));
    }
}

} // namespace
