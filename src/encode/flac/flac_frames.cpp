#include "encode/flac/flac_frames.hpp"

#include "bgm/byte_order.hpp"

#include <array>

namespace bgm {

namespace {

template <typename word, word polynomial> constexpr std::array<word, 256> crc_table() {
    constexpr int top = 8 * sizeof(word) - 8;
    std::array<word, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<word>(byte << top);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                static_cast<word>(crc & (word{1} << (top + 7)) ? crc << 1 ^ polynomial : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr auto crc8_table = crc_table<std::uint8_t, 0x07>();
constexpr auto crc16_table = crc_table<std::uint16_t, 0x8005>();

unsigned byte_at(std::span<const std::byte> bytes, std::size_t i) {
    return std::to_integer<unsigned>(bytes[i]);
}

// The length of the coded number whose first byte is `first`: 1 for 0xxxxxxx,
// n for n ones then a zero, up to 7 (11111110) for 36 bits.
std::size_t coded_length(unsigned first) {
    if (first < 0x80)
        return 1;
    std::size_t ones = 0;
    while (ones < 8 && (first & (0x80u >> ones)) != 0)
        ++ones;
    return ones >= 2 && ones <= 7 ? ones : 0;
}

void append_coded(std::uint64_t number, std::vector<std::byte>& out) {
    if (number < 0x80) {
        out.push_back(static_cast<std::byte>(number));
        return;
    }
    // n bytes carry 5n + 1 bits: n ones and a zero, then 6 bits a byte.
    std::size_t n = 2;
    while (n < 7 && number >> (5 * n + 1) != 0)
        ++n;
    const auto lead = static_cast<unsigned>(0xFF00u >> n) & 0xFFu;
    out.push_back(static_cast<std::byte>(lead | static_cast<unsigned>(number >> (6 * (n - 1)))));
    for (std::size_t i = n - 1; i-- > 0;)
        out.push_back(static_cast<std::byte>(0x80u | ((number >> (6 * i)) & 0x3Fu)));
}

// Polynomials over GF(2) of degree below 16, a times b modulo the CRC-16's.
std::uint16_t times(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (int bit = 0; bit < 16; ++bit)
        if ((b >> bit & 1u) != 0)
            product ^= std::uint32_t{a} << bit;
    for (int bit = 30; bit >= 16; --bit)
        if ((product >> bit & 1u) != 0)
            product ^= std::uint32_t{0x18005} << (bit - 16);
    return static_cast<std::uint16_t>(product);
}

// x to the power 8n, modulo the CRC-16's polynomial: what n bytes after a
// message do to its CRC.
std::uint16_t shift_by_bytes(std::size_t n) {
    std::uint16_t result = 1;
    std::uint16_t power = 0x100; // x^8
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0)
            result = times(result, power);
        power = times(power, power);
    }
    return result;
}

// The checksums of a frame: CRC-8 (x^8 + x^2 + x + 1) of its header, and
// CRC-16 (x^16 + x^15 + x^2 + 1) of all of it but those two bytes.
std::uint8_t frame_crc8(std::span<const std::byte> bytes) {
    std::uint8_t crc = 0;
    for (const std::byte b : bytes)
        crc = crc8_table[crc ^ std::to_integer<unsigned>(b)];
    return crc;
}

std::uint16_t frame_crc16(std::span<const std::byte> bytes) {
    std::uint16_t crc = 0;
    for (const std::byte b : bytes)
        crc = static_cast<std::uint16_t>(crc << 8 ^
                                         crc16_table[(crc >> 8) ^ std::to_integer<unsigned>(b)]);
    return crc;
}

} // namespace

bool append_renumbered_frame(std::span<const std::byte> frame, std::uint64_t number,
                             std::vector<std::byte>& out) {
    // Sync code and fixed block size (FF F8), block size and rate codes, then
    // channels and sample size, then the number.
    if (frame.size() < 8 || byte_at(frame, 0) != 0xFF || byte_at(frame, 1) != 0xF8)
        return false;
    const std::size_t length = coded_length(byte_at(frame, 4));
    if (length == 0)
        return false;
    // The block size's and the rate's codes that put their values after it.
    const unsigned size_code = byte_at(frame, 2) >> 4;
    const unsigned rate_code = byte_at(frame, 2) & 0x0F;
    const std::size_t extra = (size_code == 6   ? 1
                               : size_code == 7 ? 2
                                                : 0) +
                              (rate_code == 12                      ? 1
                               : rate_code == 13 || rate_code == 14 ? 2
                                                                    : 0);
    const std::size_t header_end = 4 + length + extra; // where its CRC-8 is
    if (frame.size() < header_end + 3)
        return false;

    const std::size_t start = out.size();
    out.insert(out.end(), frame.begin(), frame.begin() + 4);
    append_coded(number, out);
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(4 + length),
               frame.begin() + static_cast<std::ptrdiff_t>(header_end));
    out.push_back(static_cast<std::byte>(frame_crc8(std::span(out).subspan(start))));
    // With no initial value, the CRC of a header then a body is the header's
    // shifted by the body's length, plus the body's; so only the headers'
    // difference, shifted, changes it, and the body is not read again.
    const std::span old_header = frame.first(header_end + 1);
    const std::span new_header = std::span(out).subspan(start);
    const std::size_t body = frame.size() - 2 - old_header.size();
    const auto old_crc = static_cast<std::uint16_t>(byte_at(frame, frame.size() - 2) << 8 |
                                                    byte_at(frame, frame.size() - 1));
    const auto crc = static_cast<std::uint16_t>(
        old_crc ^
        times(static_cast<std::uint16_t>(frame_crc16(old_header) ^ frame_crc16(new_header)),
              shift_by_bytes(body)));
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(header_end + 1),
               frame.end() - 2);
    append_big_endian(out, crc, 2);
    return true;
}

} // namespace bgm
