// The long options: how they are read beside the settings, and what each one
// does to a run.
#include "support.hpp"

#include "encode/containers.hpp"

#include "front/command_line.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <iterator>
#include <optional>

#ifdef _WIN32
#include <process.h>
#endif

namespace {

using namespace test;

struct expected_options {
    std::string output_dir, data_path;
    bool loop_points, tags;
    bgm::listing list;
};

struct option_case {
    std::vector<const char*> arguments;
    bgm::command_line_request request;
    std::int32_t repeat, track; // the settings read, when extracting
    expected_options options;   // likewise
    std::string message;        // what a refusal prints
};

using request = bgm::command_line_request;
constexpr auto off = bgm::listing::none;
constexpr auto table = bgm::listing::text;
const expected_options none{"", "", false, false, off};

const option_case option_cases[] = {
    {{"--loop-points"}, request::extract, 2, 0, {"", "", true, false, off}, ""},
    {{"--tags"}, request::extract, 2, 0, {"", "", false, true, off}, ""},
    {{"--list"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
    {{"--list=text"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
    {{"--list=json", "--list"}, request::extract, 2, 0, {"", "", false, false, table}, ""},
    {{"--output-dir=out"}, request::extract, 2, 0, {"out", "", false, false, off}, ""},
    {{"--output-dir", "out"}, request::extract, 2, 0, {"out", "", false, false, off}, ""},
    {{"--data=a=b.dat"}, request::extract, 2, 0, {"", "a=b.dat", false, false, off}, ""},
    // The word after an option that takes a value is its value, whatever it looks like.
    {{"--data", "t3"}, request::extract, 2, 0, {"", "t3", false, false, off}, ""},
    {{"--output-dir=a", "--output-dir=b"},
     request::extract,
     2,
     0,
     {"b", "", false, false, off},
     ""},
    // Mixed with the settings in any order.
    {{"3", "--tags", "t2", "--loop-points", "5"},
     request::extract,
     5,
     2,
     {"", "", true, true, off},
     ""},
    {{"--version"}, request::show_version, 2, 0, none, ""},
    {{"--frobnicate", "--version"}, request::show_version, 2, 0, none, ""},
    {{"--frobnicate", "--help"}, request::show_help, 2, 0, none, ""},
    {{"--frobnicate"}, request::refused, 2, 0, none, "unknown option --frobnicate (see --help)\n"},
    {{"t2", "--Tags"}, request::refused, 2, 0, none, "unknown option --Tags (see --help)\n"},
    // A flag takes no value.
    {{"--tags=3"}, request::refused, 2, 0, none, "option --tags takes no value (see --help)\n"},
    {{"--list=yes"}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--list="}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--list=JSON"}, request::refused, 2, 0, none, "list must be text or json\n"},
    {{"--loop-points=x"},
     request::refused,
     2,
     0,
     none,
     "option --loop-points takes no value (see --help)\n"},
    // Help and version are looked for among the arguments, not among values.
    {{"--output-dir", "-h"}, request::extract, 2, 0, {"-h", "", false, false, off}, ""},
    {{"--data", "--version", "--output-dir", "/?"},
     request::extract,
     2,
     0,
     {"/?", "--version", false, false, off},
     ""},
    {{"--tags", "--help"}, request::show_help, 2, 0, none, ""},
    // Echoed text cannot drive the terminal or forge a line.
    {{"--x\x1b]0;pwned\a\x1b[2J"},
     request::refused,
     2,
     0,
     none,
     "unknown option --x\\e]0;pwned\\x07\\e[2J (see --help)\n"},
    {{"--a\nCreate x\xc2\x9b\x9b\x7f\xe9\x9b\xa8"},
     request::refused,
     2,
     0,
     none,
     "unknown option --a\\nCreate x\\x9b\\x9b\\x7f\xe9\x9b\xa8 (see --help)\n"},
    {{"--loop"}, request::refused, 2, 0, none, "unknown option --loop (see --help)\n"},
    {{"--data"}, request::refused, 2, 0, none, "option --data needs a value (see --help)\n"},
    {{"--output-dir="},
     request::refused,
     2,
     0,
     none,
     "option --output-dir needs a value (see --help)\n"},
};

std::string shown(const std::vector<const char*>& arguments) {
    std::string text;
    for (const char* argument : arguments)
        text += std::string("\"") + argument + "\" ";
    return text;
}

TEST(options, tags_of_exactly_64_kib_in_all_are_taken) {
    const std::string most = "--tag=A=" + std::string(65534, 'x');
    const auto taken = parse_arguments({most.c_str(), "t2"});
    EXPECT_EQ(taken.request, request::extract) << taken.printed;
    ASSERT_EQ(taken.options.added_tags.size(), 1u);
    EXPECT_EQ(taken.options.added_tags[0].second.size(), 65534u);
}

TEST(options, are_read_beside_the_settings) {
    for (const auto& c : option_cases) {
        SCOPED_TRACE(shown(c.arguments));
        const auto [got, printed, settings, options] = parse_arguments(c.arguments);
        EXPECT_EQ(printed, c.message);
        ASSERT_EQ(got, c.request);
        if (got != request::extract)
            continue;
        EXPECT_EQ(settings.repeat_count, c.repeat);
        EXPECT_EQ(settings.last_track, c.track == 0 ? 7 : c.track);
        EXPECT_EQ(options.output_dir, c.options.output_dir);
        EXPECT_EQ(options.data_path, c.options.data_path);
        EXPECT_EQ(options.loop_points, c.options.loop_points);
        EXPECT_EQ(options.tags, c.options.tags);
        EXPECT_EQ(options.list, c.options.list);
    }
}

TEST(options, arguments_that_are_no_long_option_keep_their_reading) {
    // Not "--" and a letter: these are still repeat counts, refused as before.
    for (const char* argument : {"--3", "-f5", "--", "---tags", "-tags", "--_x"}) {
        SCOPED_TRACE(argument);
        scratch_folder folder;
        const run_result result = run_tool({argument});
        EXPECT_EQ(result.out, "repeat must be 1-10\n");
        EXPECT_EQ(result.status, 2);
    }
}

// --play writes nothing; a build without SDL2 refuses it first.
std::string play_refused(const std::string& other) {
#ifdef BGM_HAVE_PLAY
    return "--play has no meaning with " + other + ": it writes nothing\n";
#else
    (void)other;
    return "--play is not built in (it needs libsdl2-dev)\n";
#endif
}

const std::string split_refusal = "--split writes the intro and one loop section; a repeat "
                                  "count or a fade has no meaning with it\n";

TEST(options, refusals_come_before_anything_is_printed_or_opened) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--frobnicate", "t2"}, "unknown option --frobnicate (see --help)\n"},
        {{"--tags", "t9"}, "track number must be 1-7\n"},
        {{"--list", "11"}, "repeat must be 1-10\n"},
        {{"--output-dir=missing", "f31"}, "fade must be 0-30\n"},
        // A split file holds the intro or one loop section: any repeat count
        // or fade on the line is refused, even one that changes nothing.
        {{"--split", "2"}, split_refusal},
        {{"f0", "--split"}, split_refusal},
        {{"--split", "F5", "--flac"}, split_refusal},
        {{"--split", "t2", "--list", "1"}, split_refusal},
        {{"--play", "--playlist"}, play_refused("--playlist")},
        {{"--play", "--list"}, play_refused("--list")},
#ifdef BGM_HAVE_LOUDNESS
        {{"--play", "--replaygain"}, play_refused("--replaygain")},
#else
        {{"--replaygain"}, "--replaygain is not built in (it needs libebur128-dev)\n"},
#endif
        {{"--split", "--play"}, play_refused("--split")},
        {{"--play", "--output-dir=x"}, play_refused("--output-dir")},
        {{"t2", "--play", "--flac"},
         bgm::container_named("flac").built()
             ? play_refused("--flac")
             : std::string(bgm::container_named("flac").not_built) + "\n"},
        // A tag of the user's own: a name of printable ASCII, a value of
        // UTF-8 that holds no control character.
        {{"--tag=ALBUM"}, "tag must be NAME=VALUE\n"},
        {{"--tag", "=x", "t2"}, "tag name must be printable ASCII, and not empty\n"},
        {{"--tag=N\xc3\xa4me=x"}, "tag name must be printable ASCII, and not empty\n"},
        {{"--tag=A\tB=x"}, "tag name must be printable ASCII, and not empty\n"},
        {{"--tag=A=line\nbreak"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xff"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xc0\xaf"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xed\xa0\x80"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xc2\x85"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\x7f"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag=A=\xe6\xb8"}, "tag value must be UTF-8 without control characters\n"},
        {{"--tag"}, "option --tag needs a value (see --help)\n"},
        // 64 KiB in all, counting each name, its "=" and its value: one byte more.
        {{"--tag=A=" + std::string(65535, 'x')}, "tags must be at most 64 KiB in all\n"},
        {{"--tag=A=" + std::string(32766, 'x'), "--tag=B=" + std::string(32767, 'x')},
         "tags must be at most 64 KiB in all\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front().substr(0, 40));
        scratch_folder folder;
        make_counting_data(7752152);
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
    }
}

TEST(options, version_names_the_program_and_the_formats_of_the_build) {
    const run_result result = run_tool({"t9", "--version"});
    EXPECT_EQ(result.status, 0);
    std::string formats = "wav";
    for (const char* name : {"flac", "vorbis", "opus", "mp3"})
        if (bgm::container_named(name).built())
            formats += std::string(", ") + name;
    EXPECT_EQ(result.out, "bgm_extract " BGM_TEST_VERSION " (" + formats + ")\n");
}

// ---- Loop points and tags, built by hand from the catalogue's offsets.

void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

std::string le32(std::uint32_t value) {
    std::string out;
    put_le32(out, value);
    return out;
}

// The 60-byte body of a smpl chunk with one forward loop over [start, end].
std::string smpl_chunk(std::uint32_t start, std::uint32_t end) {
    std::string out = "smpl" + le32(60);
    for (const std::uint32_t field : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u})
        put_le32(out, field);
    put_le32(out, start);
    put_le32(out, end);
    put_le32(out, 0); // fraction
    put_le32(out, 0); // play count
    return out;
}

// One INFO text: its size counts the NUL, and an odd size is padded.
std::string info_text(const std::string& id, const std::string& value) {
    std::string out = id + le32(static_cast<std::uint32_t>(value.size() + 1)) + value;
    out.push_back('\0');
    if (out.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

std::string list_chunk(const std::string& title, const std::string& number,
                       const std::string& more = "") {
    const std::string body = "INFO" + info_text("INAM", title) + info_text("IPRT", number) +
                             info_text("ITRK", number) +
                             info_text("ISFT", "bgm_extract " BGM_TEST_VERSION) + more;
    return "LIST" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string wav_file(const std::string& chunks, const std::string& data) {
    // "WAVE", the fmt chunk (8 + 16), the chunks, and the data chunk's head (8).
    const auto riff = static_cast<std::uint32_t>(4 + 24 + chunks.size() + 8 + data.size());
    return "RIFF" + le32(riff) + expected_header(0).substr(8, 28) + chunks + "data" +
           le32(static_cast<std::uint32_t>(data.size())) + data;
}

constexpr std::int32_t s2 = 16, l2 = 487300, e2 = 7752152;
constexpr std::int32_t s1 = 86987548, l1 = 87376840, e1 = 92476188;

TEST(options, loop_points_and_tags_go_before_the_data) {
    // Track 2: the loop starts (487300 - 16) / 4 = 121821 frames in and holds
    // (7752152 - 487300) / 4 = 1816213 frames, so it ends at frame 1938033.
    // Track 1: (87376840 - 86987548) / 4 = 97323, and 97323 + 1274837 - 1 = 1372159.
    const std::string smpl_2 = smpl_chunk(121821, 1938033);
    const std::string smpl_1 = smpl_chunk(97323, 1372159);
    // "harbor lights" is 13 bytes, its NUL makes 14: no pad; the 25 of track 1's
    // title and its NUL make 26, no pad either; "1" and "2" with NUL: 2 bytes.
    const std::string list_2 = list_chunk("harbor lights", "2");
    const std::string list_1 = list_chunk("harbor lights (slow take)", "1");
    const std::string track_2 = counting_bytes({{s2, e2}, {l2, e2}});
    const std::string track_1_once = counting_bytes({{s1, e1}});

    const struct {
        std::vector<std::string> arguments;
        std::string file;
        std::string expected;
    } cases[] = {
        {{"t2", "--loop-points"}, "02 harbor lights.wav", wav_file(smpl_2, track_2)},
        {{"--tags", "t2"}, "02 harbor lights.wav", wav_file(list_2, track_2)},
        {{"--tags", "t2", "--loop-points"},
         "02 harbor lights.wav",
         wav_file(smpl_2 + list_2, track_2)},
        // The marked loop stays the first whole loop section, whatever the repeat
        // count and fade; only the data's length changes.
        {{"t1", "1", "--loop-points", "--tags"},
         "01 harbor lights (slow take).wav",
         wav_file(smpl_1 + list_1, track_1_once)},
        // Without the options, the plain 44-byte header.
        {{"t2"}, "02 harbor lights.wav", expected_header(15016988) + track_2},
        // Split, the loop file is marked to loop whole, frames 0 to 1816212;
        // the intro file marks none. Each title says which part it holds:
        // "harbor lights (loop)" and its NUL make 21 bytes, padded to 22.
        {{"t2", "--split", "--loop-points", "--tags"},
         "02 harbor lights (loop).wav",
         wav_file(smpl_chunk(0, 1816212) + list_chunk("harbor lights (loop)", "2"),
                  counting_bytes({{l2, e2}}))},
        {{"t2", "--split", "--loop-points", "--tags"},
         "02 harbor lights (intro).wav",
         wav_file(list_chunk("harbor lights (intro)", "2"), counting_bytes({{s2, l2}}))},
        // The user's tags where INFO has a field: ALBUM is IPRD, ARTIST IART,
        // DATE ICRD, GENRE IGNR, COMMENT ICMT; others it cannot hold. TITLE
        // and TRACKNUMBER take the tool's place.
        {{"t2", "--tags", "--tag=album=Harbor", "--tag=MOOD=calm", "--tag=TITLE=港",
          "--tag=TRACKNUMBER=12", "--tag=ARTIST=Band", "--tag=DATE=2026", "--tag=GENRE=Game",
          "--tag=COMMENT=odd"},
         "02 harbor lights.wav",
         wav_file(list_chunk("港", "12",
                             info_text("IPRD", "Harbor") + info_text("IART", "Band") +
                                 info_text("ICRD", "2026") + info_text("IGNR", "Game") +
                                 info_text("ICMT", "odd")),
                  track_2)},
        {{"--split", "t1"},
         "01 harbor lights (slow take) (intro).wav",
         expected_header(389292) + counting_bytes({{s1, l1}})},
        {{"--split", "t1"},
         "01 harbor lights (slow take) (loop).wav",
         expected_header(5099348) + counting_bytes({{l1, e1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        scratch_folder folder;
        make_counting_data();
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(same_bytes(read_file(c.file), c.expected));
    }
}

TEST(options, a_title_of_odd_length_is_padded_and_japanese_titles_are_utf8) {
    // "雨あがりの港町" is 7 characters of 3 bytes: 21, with the NUL 22, no pad.
    // "Copper Kettle" is 13 bytes: with the NUL 14. "over the Ridge": 14, with
    // the NUL 15, then one pad byte.
    EXPECT_EQ(info_text("INAM", "over the Ridge").size(), 8u + 16u);
    const struct {
        const char* track;
        std::string file, title, number;
    } cases[] = {
        {"t5", "05 over the Ridge.wav", "over the Ridge", "5"},
        {"t6", "06 雨あがりの港町.wav", "雨あがりの港町", "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        scratch_folder folder;
        make_counting_data(37028652); // up to the end of track 6
        ASSERT_EQ(run_tool({c.track, "1", "--tags"}).status, 0);
        const std::string file = read_file(c.file);
        const std::string list = list_chunk(c.title, c.number);
        EXPECT_EQ(file.substr(36, list.size()), list);
        EXPECT_EQ(file.substr(36 + list.size(), 4), "data");
        EXPECT_EQ(file.size() % 2, 0u);
    }
}

TEST(options, playlist_lists_the_files_written_and_replaces_only_a_playlist) {
    scratch_folder folder;
    make_counting_data(16425260); // up to the end of track 5: tracks 2 and 5 only
    // Track 2 once: (7752152 - 16) / 4 = 1938034 frames, 43.95 s; track 5:
    // (16425260 - 7752152) / 4 = 2168277 frames, 49.17 s; to the nearest second.
    const std::string expected = "#EXTM3U\n"
                                 "#EXTINF:44,harbor lights\n"
                                 "02 harbor lights.wav\n"
                                 "#EXTINF:49,over the Ridge\n"
                                 "05 over the Ridge.wav\n";
    write_file("playlist.m3u8", "#EXTM3U\nold.wav\n");
    const run_result run = run_tool({"1", "--playlist"});
    EXPECT_EQ(run.status, 1) << "the other tracks failed";
    EXPECT_EQ(read_file("playlist.m3u8"), expected);
    // Every line that is no comment names a file that was written.
    for (const std::string name : {"02 harbor lights.wav", "05 over the Ridge.wav"})
        EXPECT_NE(std::find(listing().begin(), listing().end(), name), listing().end()) << name;
    EXPECT_FALSE(has_temporary());

    // A file of that name that is no playlist is the user's: it stays, and
    // the run says so and fails, the tracks written all the same.
    write_file("playlist.m3u8", "my notes\n");
    const run_result kept = run_tool({"t2", "1", "--playlist"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.out.find("Cannot write playlist.m3u8: a file that is no playlist has the "
                            "name\n"),
              std::string::npos)
        << kept.out;
    EXPECT_EQ(read_file("playlist.m3u8"), "my notes\n");

    // Split, each part, titled as its tags title it.
    fs::remove("playlist.m3u8");
    ASSERT_EQ(run_tool({"t2", "--split", "--playlist", "--tag=TITLE=Harbor"}).status, 0);
    EXPECT_EQ(read_file("playlist.m3u8"), "#EXTM3U\n"
                                          "#EXTINF:3,Harbor\n"
                                          "02 harbor lights (intro).wav\n"
                                          "#EXTINF:41,Harbor\n"
                                          "02 harbor lights (loop).wav\n");
}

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

#ifdef _WIN32
// The arguments reach the program as UTF-16 and are read as such, whatever the
// code page: the real executable, with Japanese folder names.
TEST(options, arguments_are_read_in_utf16) {
    scratch_folder folder;
    fs::create_directories(path_of("ゲーム"));
    fs::create_directories(path_of("出力"));
    fs::current_path(path_of("ゲーム"));
    make_counting_data(7752152);
    fs::current_path(folder.path());

    const std::wstring program = path_of(BGM_EXTRACT_PATH).wstring();
    const wchar_t* argv[] = {L"bgm_extract",       L"t2",  L"1", L"--data=ゲーム\\rkbgm.dat",
                             L"--output-dir=出力", nullptr};
    const intptr_t status = _wspawnv(_P_WAIT, program.c_str(), argv);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_bytes(read_file("出力/02 harbor lights.wav"),
                           expected_header(7752136) + counting_bytes({{s2, e2}})));
}
#endif

// The option table is the one list; the texts are written by hand, so each
// must be held against it.
TEST(options, help_and_the_manual_name_every_option) {
    testing::internal::CaptureStdout();
    bgm::print_usage();
    const std::string help = testing::internal::GetCapturedStdout();
#ifndef _WIN32
    // The manual is for the hosts that install it; roff writes "-" as "\-".
    std::string manual = read_file(BGM_MANUAL_PATH);
    for (std::size_t at; (at = manual.find("\\-")) != manual.npos;)
        manual.replace(at, 2, "-");
#endif
    // The whole name: "--tags" does not name "--tag".
    const auto names_it = [](const std::string& text, const std::string& name) {
        for (std::size_t at = text.find("--" + name); at != text.npos;
             at = text.find("--" + name, at + 1)) {
            const std::size_t after = at + 2 + name.size();
            if (after == text.size() ||
                !(std::islower(static_cast<unsigned char>(text[after])) || text[after] == '-'))
                return true;
        }
        return false;
    };
    const std::vector<std::string> names = bgm::long_option_names();
    EXPECT_GT(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names_it(help, name));
#ifndef _WIN32
        EXPECT_TRUE(names_it(manual, name));
#endif
    }
}

} // namespace
