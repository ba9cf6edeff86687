#include "tags/cover_picture.hpp"

#include "bgm/byte_order.hpp"

#include <algorithm>
#include <array>

namespace bgm {

namespace {

// Reads big-endian numbers from the file, each checked against its end.
class reader {
  public:
    explicit reader(std::span<const std::byte> bytes) : bytes_(bytes) {}
    bool has(std::size_t at, std::size_t n) const {
        return at <= bytes_.size() && n <= bytes_.size() - at;
    }
    std::uint32_t number(std::size_t at, std::size_t n) const {
        return static_cast<std::uint32_t>(read_big_endian(bytes_.data() + at, n));
    }
    // Whether the bytes hold the sequence anywhere from `at` on.
    bool finds_after(std::size_t at, std::span<const unsigned char> sequence) const {
        const auto matches = [&](std::byte byte, unsigned char wanted) {
            return std::to_integer<unsigned char>(byte) == wanted;
        };
        return at <= bytes_.size() &&
               std::search(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.end(),
                           sequence.begin(), sequence.end(), matches) != bytes_.end();
    }
    bool starts_with(std::span<const unsigned char> magic) const {
        if (!has(0, magic.size()))
            return false;
        for (std::size_t i = 0; i < magic.size(); ++i)
            if (std::to_integer<unsigned char>(bytes_[i]) != magic[i])
                return false;
        return true;
    }

  private:
    std::span<const std::byte> bytes_;
};

constexpr std::array<unsigned char, 8> png_magic = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> jpeg_magic = {0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 2> jpeg_end = {0xFF, 0xD9};

// The bits of a sample that PNG allows for each colour type (grey, -, RGB,
// palette, grey and alpha, -, RGBA), as bit flags, and its samples a pixel.
constexpr std::array<std::uint32_t, 7> png_depths = {1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 |
                                                         1u << 16,
                                                     0,
                                                     1u << 8 | 1u << 16,
                                                     1u << 1 | 1u << 2 | 1u << 4 | 1u << 8,
                                                     1u << 8 | 1u << 16,
                                                     0,
                                                     1u << 8 | 1u << 16};
constexpr std::array<std::uint32_t, 7> png_samples = {1, 0, 3, 0, 2, 0, 4};

// A PNG is its signature, then chunks of a 4-byte length, a 4-byte type, the
// data and a 4-byte CRC, up to IEND; IHDR comes first and holds the width,
// the height, the bits of a sample and the colour type. Every chunk must lie
// within the file, and IEND must come: a file cut short is no cover.
std::string read_png(const reader& in, cover_picture& picture) {
    constexpr std::size_t ihdr = 8;
    if (!in.has(ihdr, 8 + 13) || in.number(ihdr + 4, 4) != 0x49484452 /* IHDR */ ||
        in.number(ihdr, 4) != 13)
        return "its PNG header is missing or cut short";
    picture.width = in.number(ihdr + 8, 4);
    picture.height = in.number(ihdr + 12, 4);
    const std::uint32_t bits = in.number(ihdr + 16, 1);
    const std::uint32_t colour_type = in.number(ihdr + 17, 1);
    if (colour_type >= png_depths.size() || png_depths[colour_type] == 0)
        return "its PNG colour type " + std::to_string(colour_type) + " is unknown";
    if (bits > 16 || (png_depths[colour_type] >> bits & 1) == 0)
        return "its PNG samples of " + std::to_string(bits) + " bits are none PNG has";
    // A palette's entries are always RGB of 8 bits each, whatever the index's
    // size; their count is the PLTE chunk's length over 3.
    picture.depth = colour_type == 3 ? 24 : bits * png_samples[colour_type];
    bool image_data = false;
    for (std::size_t at = ihdr;;) {
        if (!in.has(at, 8))
            return "its PNG is cut short before its end chunk";
        const std::uint32_t length = in.number(at, 4);
        const std::uint32_t type = in.number(at + 4, 4);
        if (!in.has(at + 8, std::size_t{length} + 4))
            return "a PNG chunk runs past the file's end";
        if (type == 0x504C5445 /* PLTE */ && colour_type == 3) {
            if (length == 0 || length % 3 != 0 || length > 3 * 256)
                return "its PNG palette has a length of " + std::to_string(length);
            picture.colours = length / 3;
        }
        if (type == 0x49444154 /* IDAT */) {
            if (colour_type == 3 && picture.colours == 0)
                return "its PNG palette is missing";
            image_data = true;
        }
        if (type == 0x49454E44 /* IEND */)
            break;
        at += 12 + std::size_t{length};
    }
    if (!image_data)
        return "its PNG holds no image data";
    if (picture.width == 0 || picture.height == 0)
        return "its PNG header gives no size";
    picture.mime_type = "image/png";
    return {};
}

// Whether a JPEG marker starts a frame (SOF0 to SOF15), whose segment holds the
// size; C4, C8 and CC, in their midst, are other things.
bool is_frame_marker(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A JPEG is markers (0xFF, then a code), most of them followed by a segment
// whose 2-byte length counts itself; a frame's segment holds the bits of a
// sample, the height, the width and the components, in that order.
std::string read_jpeg(const reader& in, cover_picture& picture) {
    for (std::size_t at = 2;;) {
        if (!in.has(at, 2) || in.number(at, 1) != 0xFF)
            return "its JPEG markers end before its frame header";
        const std::uint32_t marker = in.number(at + 1, 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // Markers without a segment: the start, the end, restarts, TEM.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return "its JPEG has no frame header before its image data";
        if (!in.has(at + 2, 2))
            return "its JPEG markers end before its frame header";
        const std::uint32_t length = in.number(at + 2, 2);
        if (length < 2 || !in.has(at + 2, length))
            return "a JPEG segment runs past the file's end";
        if (is_frame_marker(marker)) {
            if (length < 8)
                return "its JPEG frame header is cut short";
            const std::size_t frame = at + 4;
            const std::uint32_t bits = in.number(frame, 1);
            const std::uint32_t components = in.number(frame + 5, 1);
            picture.height = in.number(frame + 1, 2);
            picture.width = in.number(frame + 3, 2);
            // JPEG's samples have 2 to 16 bits (8 or 12 but in lossless
            // frames), and a picture 1 to 4 components.
            if (bits < 2 || bits > 16 || components < 1 || components > 4)
                return "its JPEG frame header gives " + std::to_string(components) +
                       " components of " + std::to_string(bits) + " bits";
            picture.depth = bits * components;
            if (picture.width == 0 || picture.height == 0)
                return "its JPEG frame header gives no size";
            if (!in.finds_after(at + 2 + length, jpeg_end))
                return "its JPEG is cut short before its end marker";
            picture.mime_type = "image/jpeg";
            return {};
        }
        at += 2 + length;
    }
}

void put_number(std::vector<std::byte>& block, std::uint32_t value) {
    append_big_endian(block, value, 4);
}

} // namespace

std::string read_cover_picture(std::span<const std::byte> bytes, cover_picture& picture) {
    if (bytes.size() > largest_picture_bytes)
        return picture_too_large(static_cast<std::int64_t>(bytes.size()));
    const reader in(bytes);
    picture = cover_picture{};
    const std::string failure = in.starts_with(png_magic)    ? read_png(in, picture)
                                : in.starts_with(jpeg_magic) ? read_jpeg(in, picture)
                                                             : "it is not a JPEG or PNG picture";
    if (!failure.empty()) {
        picture = cover_picture{};
        return failure;
    }
    picture.bytes.assign(bytes.begin(), bytes.end());
    return {};
}

std::string picture_too_large(std::int64_t bytes) {
    return "it has " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(largest_picture_bytes) + " a cover may have";
}

std::vector<std::byte> flac_picture_block(const cover_picture& picture) {
    // Each field a 32-bit number: the type, the MIME type's length and the MIME
    // type, the description's (none), the width, height, depth and colours,
    // then the data's length and the data.
    std::vector<std::byte> block;
    block.reserve(32 + picture.mime_type.size() + picture.bytes.size());
    put_number(block, front_cover);
    put_number(block, static_cast<std::uint32_t>(picture.mime_type.size()));
    for (const char c : picture.mime_type)
        block.push_back(static_cast<std::byte>(c));
    put_number(block, 0);
    for (const std::uint32_t field :
         {picture.width, picture.height, picture.depth, picture.colours})
        put_number(block, field);
    put_number(block, static_cast<std::uint32_t>(picture.bytes.size()));
    block.insert(block.end(), picture.bytes.begin(), picture.bytes.end());
    return block;
}

} // namespace bgm
