// The cover in each format's file, as its own reader and ffmpeg read it back,
// up to the largest a file may hold.
#include "decoders.hpp"
#include "paths.hpp"
#include "support.hpp"

#include "tags/cover_picture.hpp"

#include <gtest/gtest.h>
#ifdef BGM_HAVE_FLAC
#include <FLAC/metadata.h>
#endif

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace test;

namespace {

// Width, height and depth are not compared here, because decode_mp3 reports them as 0; callers
// check them where a reader gives them.
void expect_the_cover(const decoded_picture& got, const std::string& mime_type,
                      const std::string& bytes) {
    EXPECT_EQ(got.type, 3); // front cover
    EXPECT_EQ(got.mime_type, mime_type);
    // Compared as a bool, so that a mismatch doesn't print two whole binary pictures.
    EXPECT_TRUE(got.bytes == bytes) << "the picture's bytes differ";
}

} // namespace

namespace {

// The test JPEG grown to `size` bytes with comment segments after its start
// (FF FE, a length that counts itself, then the text), as any reader takes it.
std::string jpeg_of_size(std::size_t size) {
    // `size` must equal the test picture's own size or exceed it by at least 4, the smallest
    // segment; a smaller value would wrap the unsigned arithmetic below.
    const std::string cover = test_picture("cover.jpg");
    std::string grown = "\xff\xd8";
    for (std::size_t left = size - cover.size(); left > 0;) {
        // 65537 is the 2 marker bytes plus 65535, the most the 16-bit length can say.
        std::size_t segment = std::min<std::size_t>(left, 65537);
        // A rest of 1 to 3 bytes could not hold a marker and a length, so this segment gives up 4
        // bytes to the next. With 65539 left, 65537 would leave 2; taking 65533 leaves 6, which
        // becomes a segment with 2 bytes of text.
        if (left - segment > 0 && left - segment < 4)
            segment -= 4;
        grown += "\xff\xfe";
        // The length goes high byte first and leaves out the marker: a full segment of 65537 bytes
        // gives FF FF.
        grown += static_cast<char>((segment - 2) >> 8);
        grown += static_cast<char>((segment - 2) & 0xff);
        grown.append(segment - 4, 'x');
        left -= segment;
    }
    // The cover's own two start bytes are dropped, as `grown` already begins with them; the total
    // is then exactly `size`.
    return grown + cover.substr(2);
}

} // namespace

// libFLAC writes a block with its 4-byte header into 2^24 bytes at most; a
// picture's block is 32 bytes of fields, "image/jpeg" and the picture: the
// largest is 16777216 - 4 - 32 - 10 = 16777170 bytes, and every format holds it.
TEST(cover_files, every_format_holds_the_largest_cover_and_one_byte_more_is_refused) {
    case_skips skipped;
    std::vector<std::string> arguments = {"t2", "1"};
    for (const char* option : {"--flac=0", "--vorbis=-1", "--opus=6", "--mp3=9"}) {
#ifdef __SANITIZE_ADDRESS__
        // libogg grows Vorbis's comment header 256 bytes at a time, and the
        // sanitizer's realloc copies it every time: hours for 22 MB.
        if (option == std::string("--vorbis=-1")) {
            skipped.skip("Vorbis under AddressSanitizer");
            continue;
        }
#endif
        // Cuts the container's name out of the option: in "--flac=0" the '=' is at 6, so 4
        // characters from position 2 give "flac".
        if (built(std::string(option).substr(2, std::string(option).find('=') - 2)))
            arguments.push_back(option);
    }
    // Only "t2" and "1" are there, so no format's option was added.
    if (arguments.size() == 2)
        GTEST_SKIP() << "this build writes no format that holds a cover";
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string largest = jpeg_of_size(16777170);
    // A whole picture, as the header reader takes it.
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(largest.data()),
                                           largest.size());
    bgm::cover_picture read_back;
    // An empty string means the picture was accepted. Checking it here first tells a badly grown
    // JPEG from a failure of the tool.
    ASSERT_EQ(bgm::read_cover_picture(bytes, read_back), "");
    write_file("largest.jpg", largest);
    // This must stay the last argument, since the second run replaces it through arguments.back().
    arguments.push_back("--picture=largest.jpg");
    const run_result written = run_tool(arguments);
    EXPECT_EQ(written.status, 0) << written.out;
#ifdef BGM_HAVE_FLAC
    FLAC__StreamMetadata* block = nullptr;
    // The null MIME type and description match any, and unsigned(-1) sets no limit on width,
    // height, depth or colours. The block found belongs to the caller, who must delete it.
    ASSERT_TRUE(FLAC__metadata_get_picture(
        "02 harbor lights.flac", &block, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, nullptr,
        nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
    EXPECT_EQ(block->data.picture.data_length, 16777170u);
    FLAC__metadata_object_delete(block);
#endif
    write_file("larger.jpg", jpeg_of_size(16777171));
    // The same formats are asked for again, so the picture's one extra byte is the only difference
    // from the run that succeeded.
    arguments.back() = "--picture=larger.jpg";
    const run_result refused = run_tool(arguments);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "Cannot use larger.jpg as the cover: it has 16777171 bytes, more than "
                           "the 16777170 a cover may have\n");
    SKIP_THE_CASES_NOT_RUN(skipped);
}

// Each format's own reader finds the front cover, its bytes those of the file.
TEST(cover_files, each_format_carries_the_cover) {
    case_skips skipped;
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string jpeg = test_picture("cover.jpg");
    const std::string picture = std::string(pictures_folder) + "/cover.jpg";
    // Stays false when no format gets as far as a check, so that the test reports a skip and not
    // an empty pass.
    bool any = false;
#ifdef BGM_HAVE_FLAC
    {
        any = true;
        ASSERT_EQ(run_tool({"t2", "1", "--flac=0", "--picture=" + picture}).status, 0);
        FLAC__StreamMetadata* block = nullptr;
        ASSERT_TRUE(FLAC__metadata_get_picture(
            "02 harbor lights.flac", &block, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER,
            nullptr, nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
        const FLAC__StreamMetadata_Picture& cover = block->data.picture;
        // The four zeros stand in for dimensions, which expect_the_cover ignores; they are checked
        // from the block itself below.
        expect_the_cover(
            {static_cast<int>(cover.type), cover.mime_type, 0, 0, 0, 0,
             std::string(reinterpret_cast<const char*>(cover.data), cover.data_length)},
            "image/jpeg", jpeg);
        EXPECT_EQ(cover.width, 48u);
        EXPECT_EQ(cover.height, 30u);
        EXPECT_EQ(cover.depth, 24u);
        // `cover` refers into the block, so it may not be used after this.
        FLAC__metadata_object_delete(block);
    }
#endif
    const struct {
        const char* format;
        const char* file;
    } lossy[] = {{"vorbis", "02 harbor lights.ogg"},
                 {"opus", "02 harbor lights.opus"},
                 {"mp3", "02 harbor lights.mp3"}};
    for (const auto& c : lossy) {
        if (!writes_and_reads(c.format, skipped))
            continue;
#ifndef BGM_TEST_OPUSFILE
        // take_comment parses pictures with opusfile even for Vorbis, so without that library only
        // the MP3 reader returns any.
        if (c.format != std::string("mp3")) {
            skipped.skip(std::string("no parser of METADATA_BLOCK_PICTURE for ") + c.format);
            continue;
        }
#endif
        SCOPED_TRACE(c.format);
        any = true;
        ASSERT_EQ(
            run_tool({"t2", "1", std::string("--") + c.format, "--picture=" + picture}).status, 0);
        const lossy_decoded decoded = decode_as(c.format, c.file);
        ASSERT_TRUE(decoded.ok);
        // Exactly one, so a cover written twice fails too.
        ASSERT_EQ(decoded.pictures.size(), 1u);
        expect_the_cover(decoded.pictures[0], "image/jpeg", jpeg);
        if (c.format == std::string("vorbis")) {
            EXPECT_EQ(decoded.pictures[0].width, 48u);
            EXPECT_EQ(decoded.pictures[0].height, 30u);
        }
    }
    if (!any)
        GTEST_SKIP() << "this build writes no format that holds a cover, or cannot read it back";
    SKIP_THE_CASES_NOT_RUN(skipped);
}

#ifndef _WIN32
// What a music library reads through ffmpeg: the file's attached picture.
TEST(cover_files, ffmpeg_shows_the_attached_picture) {
    case_skips skipped;
    if (access("/usr/bin/ffprobe", X_OK) != 0 || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "no ffprobe and ffmpeg";
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string png = std::string(pictures_folder) + "/cover.png";
    bool any = false;
    for (const char* format : {"flac", "vorbis", "opus", "mp3"}) {
        if (!writes(format, skipped))
            continue;
        SCOPED_TRACE(format);
        any = true;
        ASSERT_EQ(run_tool({"t2", "1", std::string("--") + format, "--picture=" + png}).status, 0);
        std::string name;
        // The folder holds just the data file and this round's output, so the other name is the
        // track, whatever its extension.
        for (const std::string& file : listing())
            if (file != "rkbgm.dat")
                name = file;
        // ffprobe lists an attached picture as a video stream, hence the selection "v"; its
        // picture type appears as the stream's comment tag.
        const process_result shown = run_executable(
            "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                 "stream=codec_name,width,height:stream_disposition=attached_pic:"
                                 "stream_tags=comment",
                                 "-of", "flat", name});
        EXPECT_NE(shown.out.find("codec_name=\"png\""), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("width=40"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("disposition.attached_pic=1"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Cover (front)"), std::string::npos) << shown.out;
        // "-c copy" passes the picture through without encoding it again, so the output can be
        // compared byte for byte.
        const process_result copied =
            run_executable("/usr/bin/ffmpeg", {"-v", "error", "-i", name, "-map", "0:v", "-c",
                                               "copy", "-f", "image2pipe", "-"});
        EXPECT_TRUE(copied.out == test_picture("cover.png")) << "ffmpeg's copy differs";
        // Without this the next format's listing would hold two tracks, and the name picked could
        // be the old one.
        fs::remove(path_of(name));
    }
    if (!any)
        GTEST_SKIP() << "this build writes no format that holds a cover";
    SKIP_THE_CASES_NOT_RUN(skipped);
}
#endif
