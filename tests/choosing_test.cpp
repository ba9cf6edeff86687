// Several tracks chosen (--tracks) and files named from a template (--name):
// what each writes, lists and says, and every refusal before anything is
// written.
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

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

std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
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
        // Names of 246 to 255 bytes, which every file system here holds,
        // though their temporaries would not if named in full: the longest in
        // letters, and one that ends in the middle of where a short form cuts.
        {{"t2", "--name=" + std::string(246, 'a') + "{nn}"},
         "track=2-2 , repeat=2 , fade=0 , fade pattern=0",
         {std::string(246, 'a') + "02.wav"}},
        {{"t2", "--name=" + std::string(249, 'b') + "{nn}"},
         "track=2-2 , repeat=2 , fade=0 , fade pattern=0",
         {std::string(249, 'b') + "02.wav"}},
        {{"t6", "--name=" + repeated("あ", 76) + "ab{title}"},
         "track=6-6 , repeat=2 , fade=0 , fade pattern=0",
         {repeated("あ", 76) + "ab雨あがりの港町.wav"}},
    };
    case_skips skipped;
    for (const auto& c : cases) {
        const std::string what = c.arguments.front() + " " + c.arguments.back();
        SCOPED_TRACE(what);
        if (std::find(c.arguments.begin(), c.arguments.end(), "--flac") != c.arguments.end() &&
            !bgm::container_named("flac").built()) {
            skipped.skip(what + ": this build writes no FLAC");
            continue;
        }
        scratch_folder folder;
        make_counting_data(short_data_size());
        const run_result run = run_tool(c.arguments, short_catalogue());
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(lines_of(run.out).front(), c.summary);
        EXPECT_EQ(listing(), with_data(c.files));
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(choosing, the_listing_and_the_playlist_follow_the_choice) {
    scratch_folder folder;
    make_counting_data(short_data_size());
    const run_result listed =
        run_tool({"--list", "--tracks=7,3", "--name={title}"}, short_catalogue());
    ASSERT_EQ(listed.status, 0) << listed.out;
    const std::vector<std::string> lines = lines_of(listed.out);
    ASSERT_EQ(lines.size(), 3u) << listed.out;
    EXPECT_TRUE(lines[1].starts_with("    3 ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  Copper Kettle.wav")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("    7 ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("  ひとりで歩く帰り道は、いつもより少しだけ長い.wav"))
        << lines[2];

    ASSERT_EQ(run_tool({"--tracks=3,7", "--name={title}", "--playlist"}, short_catalogue()).status,
              0);
    const std::string playlist = read_file("playlist.m3u8");
    EXPECT_NE(playlist.find("\nCopper Kettle.wav\n"), std::string::npos) << playlist;
    EXPECT_NE(playlist.find("\nひとりで歩く帰り道は、いつもより少しだけ長い.wav\n"),
              std::string::npos)
        << playlist;
    EXPECT_EQ(playlist.find("harbor"), std::string::npos) << playlist;
}

#ifndef _WIN32

// The files a player opens from the playlist, in its order: ffmpeg's M3U
// reader, that of HLS, logs each entry as it opens it. A line it takes for
// a directive or a comment is no entry. HLS would wait for a live list to
// grow; the end tag added to a copy says it will not, and nothing else.
std::vector<std::string> entries_ffmpeg_opens(const std::string& playlist) {
    write_file("read.m3u8", read_file(playlist) + "#EXT-X-ENDLIST\n");
    const auto read_with = [](std::vector<std::string> options) {
        for (const char* option :
             {"-protocol_whitelist", "file", "-i", "read.m3u8", "-c", "copy", "-f", "null", "-"})
            options.push_back(option);
        return run_executable("/usr/bin/ffmpeg", options);
    };
    // It checks a file's extension against the format found in it, and WAV's
    // reader has none to match; an ffmpeg from before that check has no
    // switch for it.
    process_result read =
        read_with({"-nostdin", "-v", "debug", "-f", "hls", "-extension_picky", "0"});
    if (read.err.find("Unrecognized option 'extension_picky'") != std::string::npos)
        read = read_with({"-nostdin", "-v", "debug", "-f", "hls"});
    std::vector<std::string> opened;
    constexpr std::string_view request = "HLS request for url '";
    for (const std::string& line : lines_of(read.err)) {
        const std::size_t at = line.find(request);
        if (at == std::string::npos)
            continue;
        std::string url = line.substr(at + request.size());
        url = url.substr(0, url.rfind("', offset"));
        opened.push_back(url.starts_with("./") ? url.substr(2) : url);
    }
    fs::remove("read.m3u8");
    return opened;
}

TEST(choosing, a_player_opens_every_file_of_the_playlist) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "no ffmpeg to read the playlist with";
    const struct {
        std::string name;
        std::vector<std::string> files;
    } cases[] = {
        {"#EXTINF:1,{nn}", {"#EXTINF:1,01.wav", "#EXTINF:1,02.wav"}},
        // What would end the list, or be a comment.
        {"#EXT-X-ENDLIST {nn}", {"#EXT-X-ENDLIST 01.wav", "#EXT-X-ENDLIST 02.wav"}},
        {"# {title}", {"# harbor lights (slow take).wav", "# harbor lights.wav"}},
        {"{nn} #{title}", {"01 #harbor lights (slow take).wav", "02 #harbor lights.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        make_counting_data(short_data_size());
        const run_result run =
            run_tool({"--tracks=1-2", "1", "--name=" + c.name, "--playlist"}, short_catalogue());
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(entries_ffmpeg_opens("playlist.m3u8"), c.files) << read_file("playlist.m3u8");
    }
}

#endif

TEST(choosing, what_cannot_choose_or_name_is_refused_before_anything_is_written) {
#ifdef _WIN32
    const std::string name_units = "UTF-16 units";
#else
    const std::string name_units = "bytes";
#endif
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
        // C1 controls, two bytes in UTF-8: NEL (U+0085) ends a playlist's line
        // for some readers, CSI (U+009B) drives an 8-bit terminal.
        {{"--name={nn}\xc2\x85x"},
         "--name={nn}\\x85x names track 1 \"01\\x85x.wav\": it holds a control character"},
        {{"--name=\xc2\x9b"
          "2J{nn}"},
         "--name=\\x9b2J{nn} names track 1 \"\\x9b2J01.wav\": it holds a control character"},
    // Bytes that are no UTF-8, which the JSON listing cannot hold.
#ifdef BGM_HAVE_JSON
        {{"--list=json", "--name=x\xff{nn}"}, "--name=x\\xff{nn}: it is not UTF-8"},
#endif
        {{"--name={nn}\xc0\xaf"}, "--name={nn}\\xc0\\xaf: it is not UTF-8"},
        // One byte over what a folder's entry may hold, found before writing.
        {{"--name=" + std::string(250, 'c') + "{nn}"},
         "--name=" + std::string(250, 'c') + "{nn} names track 1 \"" + std::string(250, 'c') +
             "01.wav\": it is 256 " + name_units + " long, and a file's name may have at most 255"},
#ifndef _WIN32
        // Bytes, not characters: 90 of them, in 258 bytes.
        {{"--name=" + repeated("あ", 84) + "{nn}"},
         "--name=" + repeated("あ", 84) + "{nn} names track 1 \"" + repeated("あ", 84) +
             "01.wav\": it is 258 bytes long, and a file's name may have at most 255"},
#endif
        {{"--name=theme"}, "--name=theme names track 1 and track 2 alike, \"theme.wav\""},
        {{"--split", "--name={nn}"},
         "--name={nn} names track 1 (intro) and track 1 (loop) alike, \"01.wav\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        scratch_folder folder;
        make_counting_data(short_data_size());
        testing::internal::CaptureStderr();
        run_result run = run_tool(c.arguments, short_catalogue());
        run.out += testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, c.line + "\n");
        EXPECT_EQ(listing(), with_data({}));
    }
}

} // namespace
