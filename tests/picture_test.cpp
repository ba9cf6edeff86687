// The cover: its header read as the pictures were made, refusals before
// anything is opened, and each format's file read back by its own reader.
#include "decoders.hpp"
#include "paths.hpp"
#include "support.hpp"

#include "encode/containers.hpp"
#include "tags/cover_picture.hpp"

#include <gtest/gtest.h>
#ifdef BGM_HAVE_FLAC
#include <FLAC/metadata.h>
#endif

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace test;

namespace {

// Made once with ffmpeg's test source, their sizes and pixel formats chosen.
std::string picture_file(const std::string& name) {
    return read_file(std::string(pictures_folder) + "/" + name);
}

std::span<const std::byte> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

struct read_result {
    std::string failure;
    bgm::cover_picture picture;
};

read_result read(const std::string& bytes) {
    read_result result;
    result.failure = bgm::read_cover_picture(bytes_of(bytes), result.picture);
    return result;
}

struct expected_picture {
    std::string file;
    std::string mime_type;
    std::uint32_t width, height, depth, colours;
};

// As made: RGB, a palette of 256, 16-bit grey, RGBA; a 4:2:0 colour JPEG.
const expected_picture pictures[] = {
    {"cover.png", "image/png", 40, 24, 24, 0},  {"palette.png", "image/png", 20, 10, 24, 256},
    {"grey16.png", "image/png", 17, 9, 16, 0},  {"rgba.png", "image/png", 33, 20, 32, 0},
    {"cover.jpg", "image/jpeg", 48, 30, 24, 0},
};

void expect_picture(const bgm::cover_picture& got, const expected_picture& want) {
    EXPECT_EQ(got.mime_type, want.mime_type);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.colours, want.colours);
}

// The first SOF segment of a JPEG made by ffmpeg: FF C0 after its headers.
std::size_t frame_marker(const std::string& jpeg) {
    return jpeg.find("\xff\xc0");
}

} // namespace

TEST(cover_header, reads_each_kind_as_it_was_made) {
    for (const expected_picture& want : pictures) {
        SCOPED_TRACE(want.file);
        const std::string bytes = picture_file(want.file);
        const read_result got = read(bytes);
        ASSERT_EQ(got.failure, "");
        expect_picture(got.picture, want);
        EXPECT_EQ(got.picture.bytes.size(), bytes.size());
    }
    // A progressive frame, and fill bytes before a marker, read the same.
    std::string jpeg = picture_file("cover.jpg");
    jpeg[frame_marker(jpeg) + 1] = '\xc2';
    expect_picture(read(jpeg).picture, pictures[4]);
    jpeg.insert(frame_marker(picture_file("cover.jpg")), "\xff\xff");
    expect_picture(read(jpeg).picture, pictures[4]);
}

TEST(cover_header, refuses_what_is_no_whole_picture) {
    const std::string png = picture_file("cover.png");
    const std::string palette = picture_file("palette.png");
    const std::string jpeg = picture_file("cover.jpg");
    const auto changed = [](std::string bytes, std::size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };
    const std::string no_frame = "\xff\xd8\xff\xda\x00\x02";
    const struct {
        const char* what;
        std::string bytes;
        std::string failure;
    } cases[] = {
        {"nothing", "", "it is not a JPEG or PNG picture"},
        {"a GIF", "GIF89a\x01\x00\x01\x00", "it is not a JPEG or PNG picture"},
        {"a PNG cut in its header", png.substr(0, 20), "its PNG header is missing or cut short"},
        {"IHDR not first", changed(png, 12, "IHDX"), "its PNG header is missing or cut short"},
        {"colour type 5", changed(png, 25, "\x05"), "its PNG colour type 5 is unknown"},
        {"no width", changed(png, 16, std::string(4, '\0')), "its PNG header gives no size"},
        {"a palette never given", changed(palette, palette.find("PLTE"), "pLTX"),
         "its PNG palette is missing"},
        {"a palette chunk past the end", palette.substr(0, palette.find("PLTE") + 40),
         "a PNG chunk runs past the file's end"},
        {"a JPEG of its start alone", jpeg.substr(0, 3),
         "its JPEG markers end before its frame header"},
        {"a segment past the end", changed(jpeg, 4, "\xff\xff"),
         "a JPEG segment runs past the file's end"},
        {"image data first", no_frame, "its JPEG has no frame header before its image data"},
        {"a short frame header", changed(jpeg, frame_marker(jpeg) + 2, std::string("\x00\x05", 2)),
         "its JPEG frame header is cut short"},
        // Cut after the header: IDAT's length runs past the end, and no IEND.
        {"a PNG cut in its image data", png.substr(0, png.find("IDAT") + 10),
         "a PNG chunk runs past the file's end"},
        {"a PNG without its end chunk", png.substr(0, png.size() - 12),
         "its PNG is cut short before its end chunk"},
        {"255-bit samples", changed(png, 24, "\xff"),
         "its PNG samples of 255 bits are none PNG has"},
        {"4-bit RGB", changed(png, 24, "\x04"), "its PNG samples of 4 bits are none PNG has"},
        {"16-bit palette", changed(palette, 24, "\x10"),
         "its PNG samples of 16 bits are none PNG has"},
        {"a JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2),
         "its JPEG is cut short before its end marker"},
        {"17-bit JPEG samples", changed(jpeg, frame_marker(jpeg) + 4, "\x11"),
         "its JPEG frame header gives 3 components of 17 bits"},
        {"no JPEG components", changed(jpeg, frame_marker(jpeg) + 9, std::string(1, '\0')),
         "its JPEG frame header gives 0 components of 8 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const read_result got = read(c.bytes);
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_TRUE(got.picture.bytes.empty());
    }
    // Cut anywhere, a picture is refused, and nothing is read past its end
    // (which the sanitizer builds would catch).
    for (const expected_picture& want : pictures) {
        const std::string whole = picture_file(want.file);
        for (std::size_t length = 0; length < whole.size(); ++length)
            EXPECT_NE(read(whole.substr(0, length)).failure, "") << want.file << " " << length;
    }
}

#if !defined(_WIN32) && defined(BGM_HAVE_FLAC)
// FLAC's own tool reads the same pictures into a block of its own.
TEST(cover_header, agrees_with_metaflac) {
    if (access("/usr/bin/metaflac", X_OK) != 0)
        GTEST_SKIP() << "no metaflac";
    scratch_folder folder;
    make_counting_data(7752152);
    ASSERT_EQ(run_tool({"t2", "--flac=0"}).status, 0);
    const std::string name = "02 harbor lights.flac";
    for (const expected_picture& want : pictures) {
        SCOPED_TRACE(want.file);
        ASSERT_EQ(run_executable("/usr/bin/metaflac", {"--remove", "--block-type=PICTURE", name})
                      .wait_status,
                  0);
        ASSERT_EQ(
            run_executable(
                "/usr/bin/metaflac",
                {"--import-picture-from=" + std::string(pictures_folder) + "/" + want.file, name})
                .wait_status,
            0);
        FLAC__StreamMetadata* block = nullptr;
        ASSERT_TRUE(FLAC__metadata_get_picture(
            name.c_str(), &block, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, nullptr, nullptr,
            unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
        const FLAC__StreamMetadata_Picture& theirs = block->data.picture;
        expect_picture(read(picture_file(want.file)).picture,
                       {want.file, theirs.mime_type, theirs.width, theirs.height, theirs.depth,
                        theirs.colors});
        FLAC__metadata_object_delete(block);
    }
}
#endif

namespace {

// A format this build writes that holds a cover, for the refusals.
std::string a_lossless_or_lossy_option() {
    for (const char* name : {"flac", "vorbis", "opus", "mp3"})
        if (built(name))
            return std::string("--") + name;
    return "";
}

} // namespace

TEST(cover_option, refusals_come_before_anything_is_opened) {
    const std::string format = a_lossless_or_lossy_option();
    if (format.empty())
        GTEST_SKIP() << "this build writes no format that holds a cover";
    const std::string pictures = pictures_folder;
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--picture=" + pictures + "/cover.png"}, "--picture has no place in a WAV file\n"},
        {{"--picture=", format}, "option --picture needs a value (see --help)\n"},
        {{"--picture=missing.png", format}, "Cannot read missing.png: No such file or directory\n"},
        {{"--picture=.", format}, "Cannot read .: Is a directory\n"},
        // The data file is no picture, and is left as it is.
        {{format, "--picture", "rkbgm.dat"},
         "Cannot use rkbgm.dat as the cover: it is not a JPEG or PNG picture\n"},
        {{format, "--picture=cut.png"},
         "Cannot use cut.png as the cover: its PNG header is missing or cut short\n"},
        {{format, "--picture=a\x1b[2Jb.png"},
         "Cannot read a\\e[2Jb.png: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        scratch_folder folder;
        make_counting_data(7752152);
        write_file("cut.png", picture_file("cover.png").substr(0, 16));
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(listing(), (std::vector<std::string>{"cut.png", "rkbgm.dat"}));
    }
}

#ifndef _WIN32
TEST(cover_option, a_picture_too_large_is_refused_unread) {
    const std::string format = a_lossless_or_lossy_option();
    if (format.empty())
        GTEST_SKIP() << "this build writes no format that holds a cover";
    scratch_folder folder;
    make_counting_data(7752152);
    // A sparse file: its size is refused before a byte of it is read, which a
    // FIFO or an unreadable file would show too, but not as portably.
    const std::string name = "huge.jpg";
    write_file(name, "");
    fs::resize_file(path_of(name), bgm::largest_picture_bytes + 1);
    const run_result result = run_tool({format, "--picture=" + name});
    EXPECT_EQ(result.out, "Cannot use huge.jpg as the cover: it has 16777171 bytes, more than "
                          "the 16777170 a cover may have\n");
    EXPECT_EQ(result.status, 2);
}
#endif

namespace {

void expect_the_cover(const decoded_picture& got, const std::string& mime_type,
                      const std::string& bytes) {
    EXPECT_EQ(got.type, 3); // front cover
    EXPECT_EQ(got.mime_type, mime_type);
    EXPECT_TRUE(got.bytes == bytes) << "the picture's bytes differ";
}

} // namespace

namespace {

// The test JPEG grown to `size` bytes with comment segments after its start
// (FF FE, a length that counts itself, then the text), as any reader takes it.
std::string jpeg_of_size(std::size_t size) {
    const std::string cover = picture_file("cover.jpg");
    std::string grown = "\xff\xd8";
    for (std::size_t left = size - cover.size(); left > 0;) {
        std::size_t segment = std::min<std::size_t>(left, 65537);
        if (left - segment > 0 && left - segment < 4)
            segment -= 4;
        grown += "\xff\xfe";
        grown += static_cast<char>((segment - 2) >> 8);
        grown += static_cast<char>((segment - 2) & 0xff);
        grown.append(segment - 4, 'x');
        left -= segment;
    }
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
        if (built(std::string(option).substr(2, std::string(option).find('=') - 2)))
            arguments.push_back(option);
    }
    if (arguments.size() == 2)
        GTEST_SKIP() << "this build writes no format that holds a cover";
    scratch_folder folder;
    make_counting_data(7752152);
    const std::string largest = jpeg_of_size(16777170);
    ASSERT_EQ(read(largest).failure, "");
    write_file("largest.jpg", largest);
    arguments.push_back("--picture=largest.jpg");
    const run_result written = run_tool(arguments);
    EXPECT_EQ(written.status, 0) << written.out;
#ifdef BGM_HAVE_FLAC
    FLAC__StreamMetadata* block = nullptr;
    ASSERT_TRUE(FLAC__metadata_get_picture(
        "02 harbor lights.flac", &block, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, nullptr,
        nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
    EXPECT_EQ(block->data.picture.data_length, 16777170u);
    FLAC__metadata_object_delete(block);
#endif
    write_file("larger.jpg", jpeg_of_size(16777171));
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
    const std::string jpeg = picture_file("cover.jpg");
    const std::string picture = std::string(pictures_folder) + "/cover.jpg";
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
        expect_the_cover(
            {static_cast<int>(cover.type), cover.mime_type, 0, 0, 0, 0,
             std::string(reinterpret_cast<const char*>(cover.data), cover.data_length)},
            "image/jpeg", jpeg);
        EXPECT_EQ(cover.width, 48u);
        EXPECT_EQ(cover.height, 30u);
        EXPECT_EQ(cover.depth, 24u);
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
        for (const std::string& file : listing())
            if (file != "rkbgm.dat")
                name = file;
        const process_result shown = run_executable(
            "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                 "stream=codec_name,width,height:stream_disposition=attached_pic:"
                                 "stream_tags=comment",
                                 "-of", "flat", name});
        EXPECT_NE(shown.out.find("codec_name=\"png\""), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("width=40"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("disposition.attached_pic=1"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Cover (front)"), std::string::npos) << shown.out;
        const process_result copied =
            run_executable("/usr/bin/ffmpeg", {"-v", "error", "-i", name, "-map", "0:v", "-c",
                                               "copy", "-f", "image2pipe", "-"});
        EXPECT_TRUE(copied.out == picture_file("cover.png")) << "ffmpeg's copy differs";
        fs::remove(path_of(name));
    }
    if (!any)
        GTEST_SKIP() << "this build writes no format that holds a cover";
    SKIP_THE_CASES_NOT_RUN(skipped);
}
#endif
