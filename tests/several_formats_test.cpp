// Several formats in one run: each file is the file a run of its format alone
// writes, byte for byte, and the lines are those runs' lines, track by track.
#include "encode/containers.hpp"
#include "short_tracks.hpp"
#include "support.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace test;

bool all_built(const std::vector<std::string>& options) {
    for (const std::string& option : options) {
        const std::string name = option.substr(2, option.find('=') - 2);
        if (!bgm::container_named(name).built())
            return false;
    }
    return true;
}

// What runs of each format alone print, merged as one run of them all does:
// the lines before the first track once, then for each track its "Create"
// line in every format, then its failures in every format.
std::vector<std::string> merged(const std::vector<std::vector<std::string>>& alone) {
    struct track_lines {
        std::string create;
        std::vector<std::string> after;
    };
    std::vector<std::vector<track_lines>> tracks(alone.size());
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < alone.size(); ++k) {
        for (const std::string& line : alone[k]) {
            if (line.rfind("Create ", 0) == 0)
                tracks[k].push_back({line, {}});
            else if (!tracks[k].empty())
                tracks[k].back().after.push_back(line);
            else if (k == 0)
                lines.push_back(line);
        }
    }
    for (std::size_t track = 0; track < tracks.front().size(); ++track) {
        for (const auto& format : tracks)
            lines.push_back(format.at(track).create);
        for (const auto& format : tracks)
            lines.insert(lines.end(), format.at(track).after.begin(), format.at(track).after.end());
    }
    return lines;
}

TEST(several_formats, each_file_is_the_file_of_its_format_alone) {
    case_skips skipped;
    const struct {
        const char* what;
        std::vector<std::string> settings;
        // As given; the last of each container's is the one a run alone takes.
        std::vector<std::string> formats;
        std::vector<std::string> alone;
    } cases[] = {
        // The data holds track 2 alone: the others fail in every format.
        {"every track, the short ones failing", {}, {"--flac", "--mp3=7"}, {"--flac", "--mp3=7"}},
        {"the later level of a container wins, in the place it was first named",
         {"t2", "F3", "--loop-points", "--tags", "--tag=ARTIST=Band"},
         {"--flac=0", "--vorbis=2", "--flac"},
         {"--flac", "--vorbis=2"}},
        {"split files, the loop file resampled across its ends",
         {"t2", "--split", "--loop-points"},
         {"--opus=64", "--mp3=7", "--flac=1"},
         {"--opus=64", "--mp3=7", "--flac=1"}},
        {"one track at a time",
         {"--jobs=1", "t1", "1"},
         {"--mp3=9", "--opus=6"},
         {"--mp3=9", "--opus=6"}},
        // M4A's file goes out whole at its end, beside a format that writes
        // as it encodes.
        {"m4a beside vorbis, split",
         {"t2", "--split", "--loop-points", "--tag=ALBUM=Harbour"},
         {"--m4a=96", "--vorbis=0"},
         {"--m4a=96", "--vorbis=0"}},
#ifdef BGM_HAVE_LOUDNESS
        // Measured once beside the encoding, each format's tags filled in.
        {"loudness", {"1", "--replaygain"}, {"--flac=0", "--mp3=9"}, {"--flac=0", "--mp3=9"}},
        {"m4a's loudness, its packets held until it is known",
         {"1", "--replaygain"},
         {"--m4a", "--flac=0"},
         {"--m4a", "--flac=0"}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!all_built(c.alone)) {
            skipped.skip(std::string(c.what) + ": a format is not built");
            continue;
        }
        scratch_folder folder;
        make_counting_data(short_tracks()[1].end_offset);
        const std::string data = read_file("rkbgm.dat");
        std::vector<std::string> together_arguments = c.settings;
        together_arguments.insert(together_arguments.end(), c.formats.begin(), c.formats.end());
        const run_result together = run_tool(together_arguments, short_catalogue());
        std::vector<std::string> written = listing();
        std::vector<std::vector<std::string>> alone_lines;
        std::vector<std::string> alone_files = {"rkbgm.dat"};
        for (const std::string& format : c.alone) {
            scratch_folder apart;
            write_file("rkbgm.dat", data);
            std::vector<std::string> arguments = c.settings;
            arguments.push_back(format);
            const run_result alone = run_tool(arguments, short_catalogue());
            EXPECT_EQ(together.status, alone.status == 0 ? 0 : 1) << format;
            alone_lines.push_back(lines_of(alone.out));
            for (const std::string& name : listing()) {
                if (name == "rkbgm.dat")
                    continue;
                alone_files.push_back(name);
                SCOPED_TRACE(name);
                EXPECT_TRUE(same_bytes(read_file((folder.path() / path_of(name)).string()),
                                       read_file(name)));
            }
        }
        std::sort(alone_files.begin(), alone_files.end());
        EXPECT_EQ(written, alone_files);
        EXPECT_EQ(lines_of(together.out), merged(alone_lines));
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(several_formats, a_format_that_fails_fails_its_file_only) {
    if (!all_built({"--flac", "--mp3"}))
        GTEST_SKIP() << "FLAC or MP3 is not built";
    scratch_folder folder;
    make_counting_data(7752152);
    fs::create_directory(path_of("02 harbor lights.mp3"));
    const run_result run = run_tool({"t2", "--mp3", "--flac", "--playlist"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "track=2-2 , repeat=2 , fade=0 , fade pattern=0\n"
                       "Create 02 harbor lights.mp3 ...\n"
                       "Create 02 harbor lights.flac ...\n"
                       "Cannot write 02 harbor lights.mp3: Is a directory\n");
    // One playlist for each format that wrote a file, holding what was written of it.
    EXPECT_FALSE(fs::exists("playlist.mp3.m3u8"));
    EXPECT_EQ(read_file("playlist.flac.m3u8"),
              "#EXTM3U\n#EXTINF:85,harbor lights\n02 harbor lights.flac\n");
    const std::string flac = read_file("02 harbor lights.flac");
    fs::remove(path_of("02 harbor lights.flac"));
    ASSERT_EQ(run_tool({"t2", "--flac"}).status, 0);
    EXPECT_TRUE(same_bytes(flac, read_file("02 harbor lights.flac")));
}

TEST(several_formats, list_lists_each_file_in_the_frames_of_its_format) {
    if (!all_built({"--flac", "--opus"}))
        GTEST_SKIP() << "FLAC or Opus is not built";
    scratch_folder folder;
    // Track 2's loop at 48 kHz: from round(121821 x 160/147) = 132594 to
    // round(1938034 x 160/147) = 2109425.
    EXPECT_EQ(run_tool({"--list", "--loop-points", "t2", "--opus", "--flac"}).out,
              "track      intro       loop     length  loop start  loop length  file\n"
              "    2   0:02.762   0:41.183   1:25.130      132594      1976831  02 harbor "
              "lights.opus\n"
              "    2   0:02.762   0:41.183   1:25.130      121821      1816213  02 harbor "
              "lights.flac\n");
    EXPECT_TRUE(listing().empty());
}

} // namespace
