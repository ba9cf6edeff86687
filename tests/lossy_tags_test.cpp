// The user's tags and the titles in every lossy format, read back by the
// formats' own decoders and, where installed, their projects' own tools.
#include "decoders.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace test;

// A reader of the format's own project, where it is installed: what it
// prints of the file's tags.
std::string shown_by(const char* tool, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    (void)tool;
    (void)arguments;
    return "";
#else
    if (access(tool, X_OK) != 0)
        return "";
    return run_executable(tool, arguments).out;
#endif
}

TEST(lossy, the_users_tags_go_into_every_format_and_read_back_exactly) {
    case_skips skipped;
    scratch_folder folder;
    make_counting_data(7752152);
    const std::vector<std::string> tags = {
        "--tag=ALBUM=港の歌",     "--tag=ARTIST=Band",      "--tag=ALBUMARTIST=Various",
        "--tag=DATE=2026",        "--tag=GENRE=Game Music", "--tag=COMMENT=a=b",
        "--tag=COMPOSER=Someone", "--tag=DISCNUMBER=1/2",   "--tag=MOOD=しずか",
        "--tag=TITLE=Mine",       "--tag=TRACKNUMBER=12"};
    // Vorbis comments, as they are; in MP3 the common names' own frames, and
    // TXXX for the rest.
    const std::map<std::string, std::string> comments = {
        {"ALBUM", "港の歌"},     {"ARTIST", "Band"},      {"ALBUMARTIST", "Various"},
        {"DATE", "2026"},        {"GENRE", "Game Music"}, {"COMMENT", "a=b"},
        {"COMPOSER", "Someone"}, {"DISCNUMBER", "1/2"},   {"MOOD", "しずか"},
        {"TITLE", "Mine"},       {"TRACKNUMBER", "12"},   {"TRACKTOTAL", "7"}};
    const std::map<std::string, std::string> frames = {
        {"TALB", "港の歌"},      {"TPE1", "Band"}, {"TPE2", "Various"}, {"TYER", "2026"},
        {"TCON", "Game Music"},  {"COMM", "a=b"},  {"TCOM", "Someone"}, {"TPOS", "1/2"},
        {"TXXX:MOOD", "しずか"}, {"TIT2", "Mine"}, {"TRCK", "12/7"}};
    const struct {
        const char* container;
        const char* file;
        const std::map<std::string, std::string>* tags;
    } cases[] = {
        {"vorbis", "02 harbor lights.ogg", &comments},
        {"opus", "02 harbor lights.opus", &comments},
        {"mp3", "02 harbor lights.mp3", &frames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        if (!writes_and_reads(c.container, skipped))
            continue;
        std::vector<std::string> arguments = {"t2", "1", std::string("--") + c.container};
        arguments.insert(arguments.end(), tags.begin(), tags.end());
        ASSERT_EQ(run_tool(arguments).status, 0);
        lossy_decoded file = decode_as(c.container, c.file);
        for (const auto& [name, value] : *c.tags)
            EXPECT_EQ(file.tags[name], value) << name;
    }
    // The formats' own tools show them too, where they are installed.
    if (built("opus")) {
        const std::string listed = shown_by("/usr/bin/opusinfo", {"02 harbor lights.opus"});
        if (listed.empty())
            skipped.skip("no opusinfo: not listed by it");
        for (const auto& [name, value] : comments) {
            if (!listed.empty()) {
                EXPECT_NE(listed.find("\t" + name + "=" + value + "\n"), std::string::npos) << name;
            }
        }
    }
    if (built("vorbis")) {
        const std::string listed =
            shown_by("/usr/bin/vorbiscomment", {"-l", "02 harbor lights.ogg"});
        if (listed.empty())
            skipped.skip("no vorbiscomment: not listed by it");
        for (const auto& [name, value] : comments) {
            if (!listed.empty()) {
                EXPECT_NE(listed.find(name + "=" + value + "\n"), std::string::npos) << name;
            }
        }
    }
    SKIP_THE_CASES_NOT_RUN(skipped);
}

TEST(lossy, japanese_titles_are_tagged_in_utf8_and_utf16) {
    scratch_folder folder;
    make_counting_data(37028652); // up to the end of track 6
#ifdef BGM_TEST_VORBISFILE
    if (built("vorbis")) {
        ASSERT_EQ(run_tool({"t6", "1", "--vorbis=0"}).status, 0);
        EXPECT_EQ(decode_vorbis("06 雨あがりの港町.ogg", false).tags["TITLE"], "雨あがりの港町");
    }
#endif
#ifdef BGM_TEST_MPG123
    if (built("mp3")) {
        ASSERT_EQ(run_tool({"t6", "1", "--mp3=9"}).status, 0);
        const std::string bytes = read_file("06 雨あがりの港町.mp3");
        // TIT2 in UTF-16 (encoding byte 1) with its byte order mark.
        const std::size_t frame = bytes.find("TIT2");
        ASSERT_NE(frame, std::string::npos);
        EXPECT_EQ(bytes[frame + 10], '\x01');
        // libmpg123 gives every text in UTF-8.
        EXPECT_EQ(decode_mp3("06 雨あがりの港町.mp3", false).tags["TIT2"], "雨あがりの港町");
    }
#endif
}

#ifndef _WIN32
// What ffprobe and mutagen, the readers of music libraries, make of an MP3
// file's tags: "name=value" lines, or nothing where the reader is missing.
std::string ffprobe_tags(const std::string& file) {
    if (access("/usr/bin/ffprobe", X_OK) != 0)
        return "";
    return run_executable("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of",
                                               "default=noprint_wrappers=1", file})
        .out;
}

bool mutagen_installed() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           run_executable("/usr/bin/python3", {"-c", "import mutagen"}).wait_status == 0;
}

std::string mutagen_frames(const std::string& file) {
    if (!mutagen_installed())
        return "";
    return run_executable("/usr/bin/python3",
                          {"-c",
                           "import sys, mutagen.id3\n"
                           "for frame in mutagen.id3.ID3(sys.argv[1]).values():\n"
                           "    print(frame.HashKey + '=' + str(frame))\n",
                           file})
        .out;
}

TEST(lossy, mp3_frames_read_back_in_ffprobe_and_mutagen_as_given) {
    if (!built("mp3"))
        GTEST_SKIP() << "MP3 is not built";
    scratch_folder folder;
    make_counting_data(7752152);
    ASSERT_EQ(run_tool({"t2", "1", "--mp3=9", "--tag=DATE=2024-05-01", "--tag=TRACKNUMBER=3/9",
                        "--tag=GENRE=Chiptune", "--tag=DISCNUMBER=2"})
                  .status,
              0);
    const std::string file = "02 harbor lights.mp3";
    const std::string probed = ffprobe_tags(file);
    const std::string frames = mutagen_frames(file);
    if (probed.empty() && frames.empty())
        GTEST_SKIP() << "neither ffprobe nor mutagen (python3-mutagen) is installed";
    if (!probed.empty()) {
        for (const char* line :
             {"TAG:date=2024-05-01\n", "TAG:track=3/9\n", "TAG:genre=Chiptune\n", "TAG:disc=2\n"})
            EXPECT_NE(probed.find(line), std::string::npos) << line << probed;
    }
    if (!frames.empty()) {
        // mutagen reads TYER and TDAT as one ID3v2.4 date.
        for (const char* line : {"TDRC=2024-05-01\n", "TRCK=3/9\n", "TCON=Chiptune\n", "TPOS=2\n"})
            EXPECT_NE(frames.find(line), std::string::npos) << line << frames;
    }
}

// The genres that no rule refuses are shown as they were given, near misses
// of the refused ones too.
TEST(lossy, mp3_genres_that_are_taken_read_back_as_given) {
    if (!built("mp3"))
        GTEST_SKIP() << "MP3 is not built";
    if (access("/usr/bin/ffprobe", X_OK) != 0 && !mutagen_installed())
        GTEST_SKIP() << "neither ffprobe nor mutagen (python3-mutagen) is installed";
    for (const char* genre :
         {"Game Music", "1980s", "256 Beats", "(Remix)", "(abc)x", "A(13)", "RXB", "cr", "(RX",
          "ゲーム音楽", "Chiptune (13)", "Pop", "Hip-Hop", "A Cappella"}) {
        SCOPED_TRACE(genre);
        scratch_folder folder;
        make_counting_data(7752152);
        ASSERT_EQ(run_tool({"t2", "1", "--mp3=9", std::string("--tag=GENRE=") + genre}).status, 0);
        const std::string file = "02 harbor lights.mp3";
        const std::string probed = ffprobe_tags(file);
        if (!probed.empty()) {
            EXPECT_NE(probed.find(std::string("TAG:genre=") + genre + "\n"), std::string::npos)
                << probed;
        }
        const std::string frames = mutagen_frames(file);
        if (!frames.empty()) {
            EXPECT_NE(frames.find(std::string("TCON=") + genre + "\n"), std::string::npos)
                << frames;
        }
    }
}
#endif

// What MP3 cannot hold as the other formats do is refused before any file of
// the run is written, the other formats' too.
TEST(lossy, tags_mp3_would_write_otherwise_are_refused_up_front) {
    if (!built("mp3") || !built("flac"))
        GTEST_SKIP() << "MP3 or FLAC is not built";
    const std::string genre = ": MP3 reads a number as an entry of ID3's genre list: give the "
                              "genre's name\n";
    const std::string reference = ": MP3 reads (NUMBER), (RX) or (CR) at a genre's start as an "
                                  "entry of ID3's genre list, Remix or Cover\n";
    const auto spelled = [](const std::string& entry) {
        return ": MP3 writes this genre as ID3's genre list spells it, \"" + entry +
               "\": give that\n";
    };
    const std::string leading_number = ": MP3 readers take a genre that begins with a number up "
                                       "to 255 for an entry of ID3's genre list\n";
    const struct {
        std::string tag, refusal;
    } cases[] = {
        {"GENRE=300", genre},
        {"GENRE=17", genre},
        {"genre=-1", genre},
        {"GENRE= 148", genre},
        // What ID3's readers take for its list's entries, where the text would
        // be shown: ffprobe and mutagen show Pop for "(13)", mutagen Remix
        // and Cover for RX and CR, ffprobe Folk for "80s" (its sscanf reads
        // the number), mutagen "(x" for "((x".
        {"GENRE=RX", ": MP3 reads RX as Remix and CR as Cover: give the word\n"},
        {"GENRE=CR", ": MP3 reads RX as Remix and CR as Cover: give the word\n"},
        {"GENRE=(13)", reference},
        {"GENRE=(13)Rock", reference},
        {"GENRE=(RX)", reference},
        {"GENRE=(CR)Jazz", reference},
        {"GENRE=(300)", reference},
        {"GENRE=(13", reference},
        {"GENRE=( 13)", reference},
        {"GENRE=((13)", ": MP3 reads a genre's leading \"((\" as \"(\"\n"},
        {"GENRE=((x", ": MP3 reads a genre's leading \"((\" as \"(\"\n"},
        {"GENRE=80s", leading_number},
        {"GENRE=8-bit", leading_number},
        {"GENRE=13abc", leading_number},
        {"GENRE=255 Pop", leading_number},
        {"GENRE= +7x", leading_number},
        // What LAME itself writes otherwise: a genre it matches, loosely, to
        // an entry of ID3's list, in the list's spelling (as ffprobe shows).
        {"GENRE=pop", spelled("Pop")},
        {"GENRE=hip hop", spelled("Hip-Hop")},
        {"GENRE=(Rock)", spelled("Rock")},
        {"GENRE=Punk 2", spelled("Punk")},
        {"GENRE=Rock \xc3\xb6", spelled("Rock")},
        {"TRACKNUMBER=\xc3\xa9", ": MP3 holds a number, or NUMBER/TOTAL, there\n"},
        {"TRACKNUMBER=3/", ": MP3 holds a number, or NUMBER/TOTAL, there\n"},
        {"DISCNUMBER=one", ": MP3 holds a number, or NUMBER/TOTAL, there\n"},
        {"TRACKTOTAL=x", ": MP3 holds a number there\n"},
        {"DATE=2024-05", ": MP3 holds a date as YYYY or YYYY-MM-DD\n"},
        {"DATE=2024-13-01", ": MP3 holds a date as YYYY or YYYY-MM-DD\n"},
        {"DATE=May 2024", ": MP3 holds a date as YYYY or YYYY-MM-DD\n"},
        {"TITLE=", ": MP3 keeps no empty text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        scratch_folder folder;
        make_counting_data(7752152);
        const run_result result = run_tool({"t2", "--flac", "--mp3", "--tag=" + c.tag});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "--tag=" + c.tag + c.refusal);
        EXPECT_EQ(listing(), std::vector<std::string>{"rkbgm.dat"});
        // Without MP3 the value is a Vorbis comment like any other.
        EXPECT_EQ(run_tool({"t2", "1", "--flac=0", "--tag=" + c.tag}).status, 0);
    }
}

} // namespace
