/*
 * Checks write_wav_header against bytes worked out by hand, once for the whole header and once for
 * the two fields that depend on the data length.
 */
#include "encode/wav/wav_header.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Copied from std::byte to unsigned char so that the result compares directly with character and
// hex literals.
std::array<unsigned char, 44> header_for(std::int32_t data_length) {
    std::array<std::byte, 44> header{};
    bgm::write_wav_header(header, data_length);
    std::array<unsigned char, 44> bytes{};
    std::memcpy(bytes.data(), header.data(), bytes.size());
    return bytes;
}

TEST(wav_header, track_2_with_two_passes) {
    // data_length 15016988 = 0x00e5241c; plus 36 = 0x00e52440.
    const std::array<unsigned char, 44> expected = {
        'R',  'I',  'F',  'F',  0x40, 0x24, 0xe5, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xac, 0x00, 0x00, 0x10, 0xb1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x1c, 0x24, 0xe5, 0x00};
    EXPECT_EQ(header_for(15016988), expected);
}

TEST(wav_header, largest_length_keeps_every_byte) {
    // 201000000 = 0x0bfb0440; plus 36 = 0x0bfb0464.
    const auto header = header_for(201000000);
    // The top byte is 0x0b here, where the test above has 0x00, so a dropped high byte would show.
    EXPECT_EQ(std::vector<unsigned char>(header.begin() + 4, header.begin() + 8),
              (std::vector<unsigned char>{0x64, 0x04, 0xfb, 0x0b}));
    EXPECT_EQ(std::vector<unsigned char>(header.begin() + 40, header.end()),
              (std::vector<unsigned char>{0x40, 0x04, 0xfb, 0x0b}));
}

} // namespace
