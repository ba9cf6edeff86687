// A front cover, as every container that takes one describes it: its type and
// size read from its own header, so that no image library is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bgm {

struct cover_picture {
    std::string mime_type; // "image/jpeg" or "image/png"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bits per pixel, and for a PNG of a palette the palette's colours (else 0),
    // as the reference FLAC encoder fills them in.
    std::uint32_t depth = 0;
    std::uint32_t colours = 0;
    std::vector<std::byte> bytes;
};

// Reads the type and size from the file's bytes, which it keeps. Empty: the
// picture, else the words that say why it is none (for "NAME: WORDS").
std::string read_cover_picture(std::span<const std::byte> bytes, cover_picture& picture);

// The largest picture taken, just under 16 MiB, which every format holds:
// libFLAC writes a block with its 4-byte header only into 16 MiB at most
// (less than its 24-bit length could say), and a picture's block holds
// 32 bytes of fields and "image/jpeg" besides.
constexpr std::size_t largest_picture_bytes = (1u << 24) - 4 - 32 - 10;

// Why a picture of that many bytes is none.
std::string picture_too_large(std::int64_t bytes);

// The picture as FLAC's PICTURE block holds it (without the block's own
// header), which is also what Vorbis comments carry, in Base64, as
// METADATA_BLOCK_PICTURE.
std::vector<std::byte> flac_picture_block(const cover_picture& picture);

// FLAC's picture type of a front cover.
constexpr std::uint32_t front_cover = 3;

} // namespace bgm
