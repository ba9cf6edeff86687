// Loop points and tags in a WAV file, and the playlist beside the files,
// built by hand from the catalogue's offsets.
#include "support.hpp"

#include "encode/containers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace test;

void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

std::uint32_t read_le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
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

// An ID3v2.3 frame: its id, its size (big-endian), no flags, its body.
std::string id3_frame(const std::string& id, const std::string& body) {
    std::string out = id;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(body.size() >> shift & 0xff));
    return out + std::string(2, '\0') + body;
}

// A text frame's body: Latin-1 marked 0, no terminator.
std::string latin1(const std::string& text) {
    return std::string(1, '\0') + text;
}

// The id3 chunk of a WAV file with --tags, where LAME is built to make it:
// "ID3", version 3.0, no flags, the size in four 7-bit bytes, then the
// frames as an MP3 file of the track holds them, the tool's own first.
std::string id3_chunk(const std::string& title, const std::string& track,
                      const std::string& more = "") {
    if (!bgm::container_named("mp3").built())
        return {};
    const std::string frames = id3_frame("TSSE", latin1("bgm_extract " BGM_TEST_VERSION)) +
                               id3_frame("TIT2", title) + id3_frame("TRCK", latin1(track)) + more;
    std::string tag = "ID3" + std::string("\x03\0\0", 3);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>(frames.size() >> shift & 0x7f));
    tag += frames;
    std::string chunk = "id3 " + le32(static_cast<std::uint32_t>(tag.size())) + tag;
    if (tag.size() % 2 != 0)
        chunk.push_back('\0');
    return chunk;
}

std::string loop_frames(std::uint32_t start, std::uint32_t length) {
    return id3_frame("TXXX", latin1("LOOPSTART") + '\0' + std::to_string(start)) +
           id3_frame("TXXX", latin1("LOOPLENGTH") + '\0' + std::to_string(length));
}

std::string wav_file(const std::string& chunks, const std::string& data) {
    // "WAVE", the fmt chunk (8 + 16), the chunks, and the data chunk's head (8).
    const auto riff = static_cast<std::uint32_t>(4 + 24 + chunks.size() + 8 + data.size());
    return "RIFF" + le32(riff) + expected_header(0).substr(8, 28) + chunks + "data" +
           le32(static_cast<std::uint32_t>(data.size())) + data;
}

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
    const std::string id3_2 = id3_chunk(latin1("harbor lights"), "2/7");
    const std::string track_2 = counting_bytes({{s2, e2}, {l2, e2}});
    const std::string track_1_once = counting_bytes({{s1, e1}});

    const struct {
        std::vector<std::string> arguments;
        std::string file;
        std::string expected;
    } cases[] = {
        {{"t2", "--loop-points"}, "02 harbor lights.wav", wav_file(smpl_2, track_2)},
        {{"--tags", "t2"}, "02 harbor lights.wav", wav_file(list_2 + id3_2, track_2)},
        {{"--tags", "t2", "--loop-points"},
         "02 harbor lights.wav",
         wav_file(smpl_2 + list_2 +
                      id3_chunk(latin1("harbor lights"), "2/7", loop_frames(121821, 1816213)),
                  track_2)},
        // The marked loop stays the first whole loop section, whatever the repeat
        // count and fade; only the data's length changes.
        {{"t1", "1", "--loop-points", "--tags"},
         "01 harbor lights (slow take).wav",
         wav_file(
             smpl_1 + list_1 +
                 id3_chunk(latin1("harbor lights (slow take)"), "1/7", loop_frames(97323, 1274837)),
             track_1_once)},
        // Without the options, the plain 44-byte header.
        {{"t2"}, "02 harbor lights.wav", expected_header(15016988) + track_2},
        // Split, the loop file is marked to loop whole, frames 0 to 1816212;
        // the intro file marks none. Each title says which part it holds:
        // "harbor lights (loop)" and its NUL make 21 bytes, padded to 22. The
        // parts are numbered in play order, fourteen in all: track 2's intro
        // is the third, its loop the fourth.
        {{"t2", "--split", "--loop-points", "--tags"},
         "02 harbor lights (loop).wav",
         wav_file(smpl_chunk(0, 1816212) + list_chunk("harbor lights (loop)", "4") +
                      id3_chunk(latin1("harbor lights (loop)"), "4/14", loop_frames(0, 1816213)),
                  counting_bytes({{l2, e2}}))},
        {{"t2", "--split", "--loop-points", "--tags"},
         "02 harbor lights (intro).wav",
         wav_file(list_chunk("harbor lights (intro)", "3") +
                      id3_chunk(latin1("harbor lights (intro)"), "3/14"),
                  counting_bytes({{s2, l2}}))},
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
                                 info_text("ICMT", "odd")) +
                      // UTF-16 with its byte order mark where the text is not
                      // ASCII: U+6E2F, low byte first.
                      id3_chunk(std::string("\x01\xff\xfe\x2f\x6e", 5), "12/7",
                                id3_frame("TALB", latin1("Harbor")) +
                                    id3_frame("TXXX", latin1("MOOD") + '\0' + "calm") +
                                    id3_frame("TPE1", latin1("Band")) +
                                    id3_frame("TYER", latin1("2026")) +
                                    id3_frame("TCON", latin1("Game")) +
                                    id3_frame("COMM", latin1("eng") + '\0' + "odd")),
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
        // The id3 chunk, where there is one, carries the title as UTF-16.
        const std::size_t id3_size =
            bgm::container_named("mp3").built() ? 8 + read_le32(file, 36 + list.size() + 4) : 0;
        EXPECT_EQ(file.substr(36 + list.size() + (id3_size + 1) / 2 * 2, 4), "data");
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

    // Split, each part, titled as its tags title it (in WAV, --tags asks for them).
    fs::remove("playlist.m3u8");
    ASSERT_EQ(run_tool({"t2", "--split", "--playlist", "--tags", "--tag=TITLE=Harbor"}).status, 0);
    EXPECT_EQ(read_file("playlist.m3u8"), "#EXTM3U\n"
                                          "#EXTINF:3,Harbor\n"
                                          "02 harbor lights (intro).wav\n"
                                          "#EXTINF:41,Harbor\n"
                                          "02 harbor lights (loop).wav\n");
}

TEST(options, playlist_keeps_the_files_of_earlier_runs_and_a_run_that_wrote_nothing_keeps_it) {
    scratch_folder folder;
    make_counting_data(16425260); // tracks 2 and 5 only
    // Track 3, written by an earlier run from a whole data file; its length
    // is the one this run would give it: (66306460 - 45834776) / 4 frames.
    write_file("03 Copper Kettle.wav", "earlier");
    const std::string expected = "#EXTM3U\n"
                                 "#EXTINF:44,harbor lights\n"
                                 "02 harbor lights.wav\n"
                                 "#EXTINF:116,Copper Kettle\n"
                                 "03 Copper Kettle.wav\n"
                                 "#EXTINF:49,over the Ridge\n"
                                 "05 over the Ridge.wav\n";
    EXPECT_EQ(run_tool({"1", "--playlist"}).status, 1);
    EXPECT_EQ(read_file("playlist.m3u8"), expected);
    // Nothing written: the playlist stays as it was, though it lists files.
    write_file("empty.dat", "");
    EXPECT_EQ(run_tool({"1", "--playlist", "--data=empty.dat"}).status, 1);
    EXPECT_EQ(read_file("playlist.m3u8"), expected);
    EXPECT_FALSE(has_temporary());
}

} // namespace
