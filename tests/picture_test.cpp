// The cover: its header read as the pictures were made, and the refusals of
// --picture before anything is opened.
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

// The span points into the string's own memory, so the string must outlive it. The length comes
// from size(), not from a terminator, so zero bytes inside a picture count.
std::span<const std::byte> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// An empty failure means the picture was read; otherwise it holds the reason, in the words the
// program shows after "as the cover: ".
struct read_result {
    std::string failure;
    bgm::cover_picture picture;
};

// Each call starts from a fresh result, so no field left by an earlier read can satisfy a check.
read_result read(const std::string& bytes) {
    read_result result;
    result.failure = bgm::read_cover_picture(bytes_of(bytes), result.picture);
    return result;
}

// Filled by position, here and from metaflac's block, so the order of the members matters. The
// depth is that of a whole pixel: RGBA of 8 bits a channel gives 32, and a palette picture gives
// its colours' 24, not the width of an index. colours is 0 where there is no palette.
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

// EXPECT rather than ASSERT, so that one run shows every field that differs. The picture's bytes
// are not compared here.
void expect_picture(const bgm::cover_picture& got, const expected_picture& want) {
    EXPECT_EQ(got.mime_type, want.mime_type);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.colours, want.colours);
}

// The first SOF segment of a JPEG made by ffmpeg: FF C0 after its headers.
std::size_t frame_marker(const std::string& jpeg) {
    // The offset is that of the FF. From it, +1 is the marker's code, +2 the segment's length (two
    // bytes), +4 the bits of a sample, +5 the height, +7 the width and +9 the number of
    // components; the cases below change the header by these offsets.
    return jpeg.find("\xff\xc0");
}

} // namespace

TEST(cover_header, reads_each_kind_as_it_was_made) {
    for (const expected_picture& want : pictures) {
        SCOPED_TRACE(want.file);
        const std::string bytes = test_picture(want.file);
        const read_result got = read(bytes);
        ASSERT_EQ(got.failure, "");
        expect_picture(got.picture, want);
        // The whole file is kept for embedding, not just the header that was parsed.
        EXPECT_EQ(got.picture.bytes.size(), bytes.size());
    }
    // A progressive frame, and fill bytes before a marker, read the same.
    std::string jpeg = test_picture("cover.jpg");
    // C0 is a baseline frame and C2 a progressive one. Their headers have the same layout, so the
    // values expected are still those of cover.jpg, the table's entry 4.
    jpeg[frame_marker(jpeg) + 1] = '\xc2';
    expect_picture(read(jpeg).picture, pictures[4]);
    // The place is looked up in an unchanged copy, as jpeg's own marker is now FF C2. The
    // insertion makes it FF FF FF C2.
    jpeg.insert(frame_marker(test_picture("cover.jpg")), "\xff\xff");
    expect_picture(read(jpeg).picture, pictures[4]);
}

TEST(cover_header, refuses_what_is_no_whole_picture) {
    const std::string png = test_picture("cover.png");
    const std::string palette = test_picture("palette.png");
    const std::string jpeg = test_picture("cover.jpg");
    // Overwrites without changing the length, so every later offset still holds. The bytes are
    // taken by value and the originals stay whole for the next case. If a search found nothing,
    // its npos makes replace throw rather than change some other byte.
    const auto changed = [](std::string bytes, std::size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };
    const std::string no_frame = "\xff\xd8\xff\xda\x00\x02";
    // In a PNG the signature fills bytes 0 to 7 and IHDR's length 8 to 11; then come its type at
    // 12, width at 16, height at 20, bit depth at 24 and colour type at 25. Checksums are not
    // mended after a change, yet the failure expected names the changed field. The last 12 bytes
    // are the whole IEND chunk: length, type and checksum, with no data.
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
        const std::string whole = test_picture(want.file);
        // The full length is left out, as that alone is a good picture. Each prefix is a string of
        // its own, since a read past a shorter view of the whole would still land in valid memory.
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
        // The previous picture has to go first: libFLAC returns the largest of those that match,
        // so cover.png (40x24) would be found again instead of palette.png (20x10).
        ASSERT_EQ(run_executable("/usr/bin/metaflac", {"--remove", "--block-type=PICTURE", name})
                      .wait_status,
                  0);
        // Given just a file name, metaflac stores the picture as a front cover, the type asked for
        // below, and works out the size, depth and colours itself.
        ASSERT_EQ(
            run_executable(
                "/usr/bin/metaflac",
                {"--import-picture-from=" + std::string(pictures_folder) + "/" + want.file, name})
                .wait_status,
            0);
        FLAC__StreamMetadata* block = nullptr;
        // The null pointers accept any MIME type and description, and unsigned(-1) sets no upper
        // limit on width, height, depth or colours.
        ASSERT_TRUE(FLAC__metadata_get_picture(
            name.c_str(), &block, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, nullptr, nullptr,
            unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
        const FLAC__StreamMetadata_Picture& theirs = block->data.picture;
        expect_picture(read(test_picture(want.file)).picture,
                       {want.file, theirs.mime_type, theirs.width, theirs.height, theirs.depth,
                        theirs.colors});
        // The block is the caller's to free, and theirs refers into it, so this comes after the
        // comparison.
        FLAC__metadata_object_delete(block);
    }
}
#endif

namespace {

// A format this build writes that holds a cover, for the refusals.
std::string a_lossless_or_lossy_option() {
    // The first one built is enough, since the refusals do not depend on which format it is.
    for (const char* name : {"flac", "vorbis", "opus", "mp3"})
        if (built(name))
            return std::string("--") + name;
    // The callers take an empty answer as the sign to skip.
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
    // A new folder for each case, so that its listing shows only what that run left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        scratch_folder folder;
        make_counting_data(7752152);
        // Sixteen bytes hold the signature and IHDR's length and type, but none of its fields:
        // enough to be known as a PNG, too few to give a size.
        write_file("cut.png", test_picture("cover.png").substr(0, 16));
        const run_result result = run_tool(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 2);
        // No output file was begun, not even one left empty.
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
    // One byte over the limit, the smallest size refused. The file reads as zeros, so had its
    // content been judged first, the message would be that it is not a JPEG or PNG picture.
    fs::resize_file(path_of(name), bgm::largest_picture_bytes + 1);
    const run_result result = run_tool({format, "--picture=" + name});
    EXPECT_EQ(result.out, "Cannot use huge.jpg as the cover: it has 16777171 bytes, more than "
                          "the 16777170 a cover may have\n");
    EXPECT_EQ(result.status, 2);
}
#endif
