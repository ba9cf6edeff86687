#include "encode/wav/wav_header.hpp"

#include "bgm/byte_order.hpp"

#include "encode/mp3/id3_tag.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace bgm {

namespace {

struct chunk_writer {
    std::vector<std::byte>& out;

    void text(std::string_view four) {
        for (const char c : four.substr(0, 4))
            out.push_back(static_cast<std::byte>(c));
    }
    void u16(std::uint32_t value) { append_little_endian(out, value, 2); }
    void u32(std::uint32_t value) { append_little_endian(out, value, 4); }
    // A text, its NUL, and a pad byte where that makes an odd length.
    void padded_text(std::string_view value) {
        for (const char c : value)
            out.push_back(static_cast<std::byte>(c));
        out.resize(out.size() + (value.size() % 2 == 0 ? 2 : 1), std::byte{0});
    }
};

constexpr std::uint32_t chunk_head = 8; // id and size
constexpr std::uint32_t fmt_body = 16;
constexpr std::uint32_t smpl_body = 60; // 9 fields, then one loop of 6 fields
constexpr std::uint32_t sample_period_ns = 1000000000 / sample_rate; // 22675, truncated

// The common tags' INFO fields.
constexpr std::pair<std::string_view, std::string_view> wav_info_fields[] = {{"ALBUM", "IPRD"},
                                                                             {"ARTIST", "IART"},
                                                                             {"DATE", "ICRD"},
                                                                             {"GENRE", "IGNR"},
                                                                             {"COMMENT", "ICMT"}};

// An INFO text's size counts its NUL but not the pad byte after it.
std::uint32_t info_size(const std::string& value) {
    return static_cast<std::uint32_t>(value.size() + 1);
}

std::uint32_t padded(std::uint32_t size) {
    return size + size % 2;
}

} // namespace

std::vector<std::byte> wav_prelude(std::int32_t data_length, const track_metadata& metadata) {
    const std::string& number = metadata.number_text;
    std::vector<std::pair<std::string_view, std::string>> info;
    if (metadata.tags) { // readers disagree on IPRT and ITRK, so both
        info = {{"INAM", metadata.title},
                {"IPRT", number},
                {"ITRK", number},
                {"ISFT", metadata.software}};
        // The user's tags that INFO has a field for; the rest it cannot hold.
        for (const auto& [name, value] : metadata.added)
            for (const auto& [common, field] : wav_info_fields)
                if (same_name(name, common))
                    info.emplace_back(field, value);
    }

    // The same frames as an MP3 file's, for the readers that take INFO's
    // bytes for some code page of their own.
    const std::vector<std::byte> id3 =
        metadata.tags ? id3_chunk_tag(metadata) : std::vector<std::byte>{};
    const auto id3_size = static_cast<std::uint32_t>(id3.size());

    // All the sizes, in one place. The RIFF size counts what follows its field:
    // "WAVE", then each chunk's head and body, the data last.
    std::uint32_t list_body = 4; // "INFO"
    for (const auto& [id, value] : info)
        list_body += chunk_head + padded(info_size(value));
    const auto data_bytes = static_cast<std::uint32_t>(data_length);
    const std::uint32_t riff_size =
        4 + (chunk_head + fmt_body) + (metadata.loop_points ? chunk_head + smpl_body : 0) +
        (metadata.tags ? chunk_head + list_body : 0) +
        (id3.empty() ? 0 : chunk_head + padded(id3_size)) + chunk_head + data_bytes;

    std::vector<std::byte> bytes;
    chunk_writer out{bytes};
    out.text("RIFF");
    out.u32(riff_size); // plain: data + 36 = "WAVE" + fmt chunk (8 + 16) + data head (8)
    out.text("WAVE");
    out.text("fmt ");
    out.u32(fmt_body);
    out.u16(1); // integer PCM
    out.u16(channel_count);
    out.u32(sample_rate);
    out.u32(bytes_per_second);
    out.u16(bytes_per_frame);
    out.u16(bits_per_sample);
    if (metadata.loop_points) {
        const auto start = static_cast<std::uint32_t>(metadata.loop_start);
        out.text("smpl");
        out.u32(smpl_body);
        out.u32(0); // manufacturer
        out.u32(0); // product
        out.u32(sample_period_ns);
        out.u32(60); // MIDI unity note: middle C, played at the pitch recorded
        out.u32(0);  // pitch fraction
        out.u32(0);  // SMPTE format
        out.u32(0);  // SMPTE offset
        out.u32(1);  // loops
        out.u32(0);  // sampler data
        out.u32(0);  // cue point id
        out.u32(0);  // forward
        out.u32(start);
        out.u32(start + static_cast<std::uint32_t>(metadata.loop_frames) - 1); // inclusive
        out.u32(0);                                                            // fraction
        out.u32(0); // play count: forever
    }
    if (metadata.tags) {
        out.text("LIST");
        out.u32(list_body);
        out.text("INFO");
        for (const auto& [id, value] : info) {
            out.text(id);
            out.u32(info_size(value));
            out.padded_text(value);
        }
    }
    if (!id3.empty()) {
        out.text("id3 ");
        out.u32(id3_size);
        bytes.insert(bytes.end(), id3.begin(), id3.end());
        if (id3_size % 2 != 0)
            bytes.push_back(std::byte{0});
    }
    out.text("data");
    out.u32(data_bytes);
    return bytes;
}

void write_wav_header(std::span<std::byte, wav_header_bytes> header, std::int32_t data_length) {
    const std::vector<std::byte> bytes = wav_prelude(data_length, {});
    std::copy(bytes.begin(), bytes.end(), header.begin());
}

} // namespace bgm
