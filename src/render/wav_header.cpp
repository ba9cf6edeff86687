/*
 * Fills a WAV header in place: header_writer moves through the caller's buffer as it writes, so
 * the order of the calls is the order of the bytes.
 */
#include "render/wav_header.hpp"

namespace bgm {

namespace {

struct header_writer {
    std::byte* at;

    void text(const char (&four)[5]) {
        for (int i = 0; i < 4; ++i)
            *at++ = static_cast<std::byte>(four[i]);
    }
    // Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12. The masks drop
    // what does not fit 16 bits.
    void u16(std::uint32_t value) {
        *at++ = static_cast<std::byte>(value & 0xff);
        *at++ = static_cast<std::byte>(value >> 8 & 0xff);
    }
    void u32(std::uint32_t value) {
        u16(value & 0xffff);
        u16(value >> 16);
    }
};

} // namespace

void write_wav_header(std::span<std::byte, wav_header_bytes> header, std::int32_t data_length) {
    const auto data_bytes = static_cast<std::uint32_t>(data_length);
    header_writer out{header.data()};
    out.text("RIFF");
    // The 8 bytes of "RIFF" and this size do not count themselves.
    out.u32(data_bytes + 36); // +36 = "WAVE" + fmt chunk (8 + 16) + data chunk header (8)
    out.text("WAVE");
    out.text("fmt ");
    out.u32(16); // size of the fmt chunk that follows
    out.u16(1);  // integer PCM
    out.u16(channel_count);
    out.u32(sample_rate);
    out.u32(bytes_per_second);
    out.u16(bytes_per_frame);
    out.u16(bits_per_sample);
    out.text("data");
    out.u32(data_bytes);
}

} // namespace bgm
