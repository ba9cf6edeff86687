// FLAC output, read back with libFLAC's own decoder and metadata reader, which
// share nothing with the tool's encoding code but the library.
#include "support.hpp"

#include "flac_support.hpp"

#include "cli/command_line.hpp"
#include "encode/containers.hpp"
#include "run/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef BGM_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include "encode/flac/flac_sink.hpp"
#include "executor/executor.hpp"
#include "output/destination.hpp"
#endif

namespace {

using namespace test;

struct option_case {
    std::vector<const char*> arguments;
    bgm::command_line_request request;
    bool flac;
    int level, jobs, repeat;
    std::string message;
};

using request = bgm::command_line_request;

TEST(flac_options, are_read_or_refused) {
    const std::string level_refused = "flac level must be 0-8\n";
    const std::string jobs_refused = "jobs must be 1-64\n";
    std::vector<option_case> cases = {
        {{"--jobs=3"}, request::extract, false, 5, 3, 2, ""},
        {{"--jobs", "7"}, request::extract, false, 5, 7, 2, ""},
        {{"--jobs=0"}, request::refused, false, 5, 0, 2, jobs_refused},
        {{"--jobs=65"}, request::refused, false, 5, 0, 2, jobs_refused},
        {{"--jobs=2x"}, request::refused, false, 5, 0, 2, jobs_refused},
        {{"--jobs=-1"}, request::refused, false, 5, 0, 2, jobs_refused},
    };
    if (bgm::container_named("flac").built()) {
        cases.insert(cases.end(),
                     {
                         {{"--flac"}, request::extract, true, 5, 0, 2, ""},
                         {{"--flac=0"}, request::extract, true, 0, 0, 2, ""},
                         {{"--flac=8"}, request::extract, true, 8, 0, 2, ""},
                         // The later option wins whole, as the settings do.
                         {{"--flac=0", "--flac"}, request::extract, true, 5, 0, 2, ""},
                         {{"--flac", "--flac=2"}, request::extract, true, 2, 0, 2, ""},
                         // A level only joined with "=": this is a repeat count.
                         {{"--flac", "3"}, request::extract, true, 5, 0, 3, ""},
                         {{"--flac=9"}, request::refused, true, 5, 0, 2, level_refused},
                         {{"--flac="}, request::refused, true, 5, 0, 2, level_refused},
                         {{"--flac=55"}, request::refused, true, 5, 0, 2, level_refused},
                         {{"--flac=-1"}, request::refused, true, 5, 0, 2, level_refused},
                     });
    } else {
        cases.push_back({{"--flac"},
                         request::refused,
                         false,
                         5,
                         0,
                         2,
                         "this build has no FLAC support: build it with libFLAC and Nettle "
                         "(on Debian, install libflac-dev and nettle-dev) to write FLAC\n"});
    }
    for (const auto& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(argument) + " ";
        SCOPED_TRACE(shown);
        const auto [got, printed, settings, options] = parse_arguments(c.arguments);
        EXPECT_EQ(printed, c.message);
        ASSERT_EQ(got, c.request);
        if (got != request::extract)
            continue;
        // FLAC, once, or no format at all.
        ASSERT_EQ(options.formats.size(), c.flac ? 1u : 0u);
        if (c.flac) {
            EXPECT_EQ(options.formats.front().container, "flac");
            EXPECT_EQ(options.formats.front().level.value_or(5), c.level);
        }
        EXPECT_EQ(options.jobs, c.jobs);
        EXPECT_EQ(settings.repeat_count, c.repeat);
    }
}

#ifdef BGM_HAVE_FLAC

const std::string name_1 = "01 harbor lights (slow take).flac";
const std::string name_2 = "02 harbor lights.flac";

TEST(flac, decodes_to_exactly_the_audio_of_the_wav_run) {
    const struct {
        std::vector<std::string> arguments;
        std::string file;
        std::vector<span> played; // worked out by hand, as for the WAV runs
        std::int32_t fade_seconds, pattern;
    } cases[] = {
        {{"t2", "--flac"}, name_2, {{s2, e2}, {l2, e2}}, 0, 0},
        {{"t2", "1", "f10", "--flac=0"}, name_2, {{s2, e2}}, 10, 0},
        {{"--flac=8", "t2", "F10", "p2"},
         name_2,
         {{s2, e2}, {l2, e2}, {l2, l2 + 10 * second}},
         10,
         2},
        // Track 1's loop section is shorter than the fade: back across a repetition...
        {{"t1", "f30", "3", "p3", "--flac"}, name_1, {{s1, e1}, {l1, e1}, {l1, e1}}, 30, 3},
        // ...or on through one more loop section and into the next.
        {{"t1", "F30", "--flac=1"},
         name_1,
         {{s1, e1}, {l1, e1}, {l1, e1}, {l1, l1 + 30 * second - (e1 - l1)}},
         30,
         0},
        // Split: the intro alone, and the loop section once, at any level.
        {{"t2", "--split", "--flac=8"}, "02 harbor lights (intro).flac", {{s2, l2}}, 0, 0},
        {{"t2", "--split", "--flac=0"}, "02 harbor lights (loop).flac", {{l2, e2}}, 0, 0},
    };
    scratch_folder folder;
    make_counting_data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back() + " " + c.file);
        const run_result result = run_tool(c.arguments);
        ASSERT_EQ(result.status, 0) << result.out;
        const decoded file = decode(read_file(c.file));
        EXPECT_TRUE(file.ok) << "not a valid FLAC file, or its MD5 does not match";
        EXPECT_TRUE(file.has_md5);
        const std::string expected = faded(counting_bytes(c.played), c.fade_seconds, c.pattern);
        EXPECT_EQ(file.total_samples, expected.size() / 4);
        EXPECT_TRUE(same_bytes(file.pcm, expected));
    }
}

std::vector<std::string> tags_of(const std::string& file) {
    std::vector<std::string> tags;
    FLAC__StreamMetadata* block = nullptr;
    if (!FLAC__metadata_get_tags(file.c_str(), &block))
        return {"(no tags)"};
    for (std::uint32_t i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
        const auto& entry = block->data.vorbis_comment.comments[i];
        tags.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
    }
    FLAC__metadata_object_delete(block);
    return tags;
}

TEST(flac, every_file_is_tagged_and_loop_tags_only_when_asked) {
    scratch_folder folder;
    make_counting_data(37028652); // up to the end of track 6
    ASSERT_EQ(run_tool({"t2", "--flac"}).status, 0);
    EXPECT_EQ(tags_of(name_2),
              (std::vector<std::string>{"TITLE=harbor lights", "TRACKNUMBER=2", "TRACKTOTAL=7"}));
    // The loop: (487300 - 16) / 4 = 121821 frames in, (7752152 - 487300) / 4 =
    // 1816213 frames long, as in the smpl chunk; unchanged by a fade.
    ASSERT_EQ(run_tool({"t2", "--flac", "--loop-points", "F5"}).status, 0);
    EXPECT_EQ(tags_of(name_2),
              (std::vector<std::string>{"TITLE=harbor lights", "TRACKNUMBER=2", "TRACKTOTAL=7",
                                        "LOOPSTART=121821", "LOOPLENGTH=1816213",
                                        "LOOP_START=121821", "LOOP_END=1938034"}));
    // Split, the loop file loops whole and the intro file carries no loop;
    // the titles say which part each holds, and the numbers put the fourteen
    // parts in play order: track 2's intro third, its loop fourth.
    ASSERT_EQ(run_tool({"t2", "--flac", "--loop-points", "--split"}).status, 0);
    EXPECT_EQ(tags_of("02 harbor lights (intro).flac"),
              (std::vector<std::string>{"TITLE=harbor lights (intro)", "TRACKNUMBER=3",
                                        "TRACKTOTAL=14"}));
    EXPECT_EQ(tags_of("02 harbor lights (loop).flac"),
              (std::vector<std::string>{"TITLE=harbor lights (loop)", "TRACKNUMBER=4",
                                        "TRACKTOTAL=14", "LOOPSTART=0", "LOOPLENGTH=1816213",
                                        "LOOP_START=0", "LOOP_END=1816213"}));
    // The user's tags come after the tool's, any name as it is; the tool's
    // own three take the user's values in their places, and the later of two
    // of a name (whatever its case) wins in the earlier's place.
    ASSERT_EQ(run_tool({"t2", "--flac", "--tag=ALBUM=港の歌", "--tag=Mood=calm",
                        "--tag=TRACKTOTAL=9", "--tag=album=Later", "--tag=EMPTY="})
                  .status,
              0);
    const std::vector<std::string> own_tags = {"TITLE=harbor lights", "TRACKNUMBER=2",
                                               "TRACKTOTAL=9",        "ALBUM=Later",
                                               "Mood=calm",           "EMPTY="};
    EXPECT_EQ(tags_of(name_2), own_tags);
#ifndef _WIN32
    // And as FLAC's own tool shows them, where it is installed.
    if (access("/usr/bin/metaflac", X_OK) == 0) {
        std::string shown;
        for (const std::string& tag : own_tags)
            shown += tag + "\n";
        EXPECT_EQ(run_executable("/usr/bin/metaflac", {"--export-tags-to=-", name_2}).out, shown);
    } else {
        std::printf("(no metaflac: the tags not shown by it)\n");
    }
#endif
    ASSERT_EQ(run_tool({"t6", "1", "--flac"}).status, 0);
    EXPECT_EQ(decode(read_file("06 雨あがりの港町.flac")).comments,
              (std::vector<std::string>{"TITLE=雨あがりの港町", "TRACKNUMBER=6", "TRACKTOTAL=7"}));
}

TEST(flac, side_by_side_gives_the_same_files_and_lines_as_in_turn) {
    const std::vector<std::string>& names = flac_file_names;
    // Holds tracks 2, 5, 6 and 4 (up to byte 45834776) and part of track 3; a
    // folder stands where track 4 goes.
    const std::string short_file = ": rkbgm.dat has 50000000 bytes, needs ";
    std::string expected = "track=1-7 , repeat=2 , fade=-3 , fade pattern=3\n";
    for (std::size_t row = 0; row < 7; ++row) {
        expected += "Create " + names[row] + " ...\n";
        const std::string failed = "Cannot write " + names[row];
        if (row == 0)
            expected += failed + short_file + "92476188\n";
        if (row == 2)
            expected += failed + short_file + "66306460\n";
        if (row == 3)
            expected += failed + ": Is a directory\n";
        if (row == 6)
            expected += failed + short_file + "86987548\n";
    }
    std::vector<std::string> first_files;
    for (const char* jobs : {"--jobs=1", "--jobs=7", "--jobs=3"}) {
        SCOPED_TRACE(jobs);
        scratch_folder folder;
        make_counting_data(50000000);
        fs::create_directory(path_of(names[3]));
        const run_result result = run_tool({"--flac", "F3", "p3", jobs});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, expected);
        std::vector<std::string> files;
        for (const auto& name : names)
            files.push_back(read_file(name));
        if (first_files.empty())
            first_files = files;
        for (std::size_t row = 0; row < 7; ++row)
            EXPECT_TRUE(same_bytes(files[row], first_files[row])) << names[row];
        EXPECT_FALSE(has_temporary());
#ifndef _WIN32
        // The reference decoder checks every frame's checksums and the MD5.
        if (fs::exists("/usr/bin/flac")) {
            const process_result tested =
                run_executable("/usr/bin/flac", {"-t", "-s", names[1], names[4], names[5]});
            EXPECT_TRUE(exited_with(tested.wait_status, 0)) << tested.err;
        }
#endif
    }
    EXPECT_FALSE(first_files[1].empty());
}

TEST(flac, list_names_the_flac_files) {
    const run_result result = run_tool({"--list", "t6", "--flac=3"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("  06 雨あがりの港町.flac\n"), std::string::npos) << result.out;
}

#endif

} // namespace
