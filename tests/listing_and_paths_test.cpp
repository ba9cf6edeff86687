// The track listing, where the files go and where the data comes from.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace test;

// ---- The track listing.

TEST(options, list_prints_the_lengths_and_writes_nothing) {
    // Track 2: intro (487300 - 16) / 4 = 121821 frames = 2762.38 ms; loop 1816213
    // frames = 41183.97 ms; twice played: 3754247 frames = 85130.32 ms.
    // Track 1 at 10 F30: 97323 + 10 * 1274837 + 30 * 44100 frames = 14168693
    // frames = 321285.56 ms = 5:21.285.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--list", "t2"},
         "track      intro       loop     length  file\n"
         "    2   0:02.762   0:41.183   1:25.130  02 harbor lights.wav\n"},
        {{"t1", "10", "--list", "F30"},
         "track      intro       loop     length  file\n"
         "    1   0:02.206   0:28.907   5:21.285  01 harbor lights (slow take).wav\n"},
        // f keeps the length: track 5 once is (16425260 - 7752152) / 4 = 2168277
        // frames = 49167.28 ms.
        {{"--list", "1", "f30", "t5"},
         "track      intro       loop     length  file\n"
         "    5   0:02.687   0:46.480   0:49.167  05 over the Ridge.wav\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        scratch_folder folder; // no data file: the listing needs none
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(listing().empty());
    }
    // All seven, in catalogue order, each line's columns apart by two blanks or more.
    const run_result all = run_tool({"--list"});
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 8);
    EXPECT_NE(all.out.find("    7   0:20.383   1:36.856   3:34.096  07 ひとりで"),
              std::string::npos)
        << all.out;
}

// A name may hold what reorders a line's text (U+202E shows "a\u202eVAW.exe"
// as "aexe.WAV"); the file has it, but each line that repeats the name shows
// it escaped, as the lines show every control.
TEST(options, names_are_echoed_with_their_bidirectional_controls_escaped) {
    const std::string summary = "track=2-2 , repeat=1 , fade=0 , fade pattern=0\n";
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        bool folder_in_the_way;
        int status;
        std::string out;
    } cases[] = {
        {"\xe2\x80\xae{nn}",
         {"--list"},
         false,
         0,
         "track      intro       loop     length  file\n"
         "    2   0:02.762   0:41.183   0:43.946  \\u202e02.wav\n"},
        {"a\xe2\x81\xa6{nn}\xe2\x80\x8f\xd8\x9c",
         {},
         false,
         0,
         summary + "Create a\\u206602\\u200f\\u061c.wav ...\n"},
        {"\xe2\x80\xae{nn}",
         {},
         true,
         1,
         summary + "Create \\u202e02.wav ...\nCannot write \\u202e02.wav: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        scratch_folder folder;
        make_counting_data(7752152);
        std::string written = c.name;
        written.replace(written.find("{nn}"), 4, "02");
        written += ".wav";
        if (c.folder_in_the_way)
            fs::create_directory(path_of(written));
        std::vector<std::string> arguments = {"t2", "1", "--name=" + c.name};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const run_result result = run_tool(arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        if (c.status == 0 && c.arguments.empty()) {
            EXPECT_EQ(read_file(written).size(), 44u + 4u * 1938034u) << "named as asked";
        }
    }
}

// ---- Where the files go and where the data comes from.

TEST(options, output_dir_takes_the_files_and_their_temporaries) {
    for (const std::string dir : {"out", "出力/曲", "out/"}) {
        SCOPED_TRACE(dir);
        scratch_folder folder;
        make_counting_data(7752152);
        fs::create_directories(path_of(dir));
        const run_result result = run_tool({"t2", "1", "--output-dir=" + dir});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, "track=2-2 , repeat=1 , fade=0 , fade pattern=0\n"
                              "Create 02 harbor lights.wav ...\n");
        const std::string in_dir = dir.back() == '/' ? dir : dir + "/";
        EXPECT_TRUE(same_bytes(read_file(in_dir + "02 harbor lights.wav"),
                               expected_header(7752136) + counting_bytes({{s2, e2}})));
        EXPECT_EQ(std::distance(fs::directory_iterator(path_of(dir)), fs::directory_iterator()), 1)
            << "the file and no temporary";
        EXPECT_EQ(listing().size(), 2u) << "the data file and the folder only";
    }
}

TEST(options, an_output_dir_that_is_no_folder_stops_the_run) {
    const struct {
        const char* dir;
        std::string reason;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"rkbgm.dat", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        scratch_folder folder;
        make_counting_data(7752152);
        const run_result result = run_tool({"--output-dir", c.dir});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "track=1-7 , repeat=2 , fade=0 , fade pattern=0\nCannot write to " +
                                  std::string(c.dir) + ": " + c.reason + "\n");
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

TEST(options, data_reads_the_music_from_the_path_given) {
    scratch_folder folder;
    fs::create_directories(path_of("ゲーム/data"));
    fs::current_path(path_of("ゲーム/data"));
    make_counting_data(7752152);
    fs::current_path(folder.path());

    const run_result result = run_tool({"t2", "1", "--data=ゲーム/data/rkbgm.dat"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(same_bytes(read_file("02 harbor lights.wav"),
                           expected_header(7752136) + counting_bytes({{s2, e2}})));

    // Not there, or too short: the messages name the path as given.
    const run_result missing = run_tool({"t2", "--data", "ゲーム/none.dat"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out,
              "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nゲーム/none.dat not found.");
    const run_result short_file = run_tool({"t3", "--data", "ゲーム/data/rkbgm.dat"});
    EXPECT_EQ(short_file.status, 1);
    EXPECT_NE(short_file.out.find(
                  "Cannot write 03 Copper Kettle.wav: ゲーム/data/rkbgm.dat has 7752152 bytes"),
              std::string::npos)
        << short_file.out;
    // Without the option, only the current folder is looked in.
    EXPECT_EQ(run_tool({"t2"}).out,
              "track=2-2 , repeat=2 , fade=0 , fade pattern=0\nrkbgm.dat not found.");
}

} // namespace
