// Reads the input as a cover's header and checks that a picture it takes has
// the sizes of one and keeps every byte; what it refuses, it refuses with words.
#include "tags/cover_picture.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bgm::cover_picture picture;
    const std::string failure =
        bgm::read_cover_picture({reinterpret_cast<const std::byte*>(data), size}, picture);
    if (!failure.empty()) {
        if (!picture.bytes.empty() || !picture.mime_type.empty())
            std::abort();
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 || picture.depth == 0 ||
        picture.bytes.size() != size || (size > 0 && std::memcmp(picture.bytes.data(), data, size)))
        std::abort();
    if (picture.mime_type != "image/png" && picture.mime_type != "image/jpeg")
        std::abort();
    if (bgm::flac_picture_block(picture).size() != 32 + picture.mime_type.size() + size)
        std::abort();
    return 0;
}
