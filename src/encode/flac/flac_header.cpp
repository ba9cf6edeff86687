#include "encode/flac/flac_header.hpp"

#include "bgm/audio.hpp"
#include "bgm/byte_order.hpp"
#include "encode/flac/flac_piece.hpp"
#include "encode/owned.hpp"

#include <FLAC/stream_encoder.h>
#include <new>

#include <algorithm>

namespace bgm {

namespace {

void put_big_endian(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value,
                    std::size_t length) {
    write_big_endian(bytes.data() + at, value, length);
}

} // namespace

void flac_seek_marks::frame(std::uint64_t first_sample, std::uint32_t samples,
                            std::uint64_t offset) {
    const std::uint64_t last_sample = first_sample + samples - 1;
    for (; next_ < table_.num_points; ++next_) {
        FLAC__StreamMetadata_SeekPoint& point = table_.points[next_];
        if (point.sample_number > last_sample)
            break;
        if (point.sample_number >= first_sample) {
            point.sample_number = first_sample;
            point.stream_offset = offset;
            point.frame_samples = samples;
        }
    }
}

void fill_flac_header(std::vector<std::byte>& header, const flac_stream_facts& facts,
                      FLAC__StreamMetadata_SeekTable& table) {
    // "fLaC", then STREAMINFO's 4-byte header; its 34 bytes are 16 bits each
    // of the least and most block size, 24 each of the least and most frame
    // size, then 20 of the rate, 3 of channels - 1, 5 of bits - 1 and 36 of
    // the length in samples, then the MD5.
    constexpr std::size_t info = 8;
    put_big_endian(header, info + 4, facts.min_frame_bytes, 3);
    put_big_endian(header, info + 7, facts.max_frame_bytes, 3);
    const std::uint64_t packed = std::uint64_t{sample_rate} << 44 |
                                 std::uint64_t{channel_count - 1} << 41 |
                                 std::uint64_t{bits_per_sample - 1} << 36 | facts.total_samples;
    put_big_endian(header, info + 10, packed, 8);
    std::transform(facts.md5.begin(), facts.md5.end(), header.begin() + info + 18,
                   [](std::uint8_t b) { return static_cast<std::byte>(b); });

    // The blocks after it, each with its 4-byte header: last-block flag and
    // type, then 24 bits of length; a seek point is 8 bytes of sample, 8 of
    // offset and 2 of frame samples.
    FLAC__format_seektable_sort(&table);
    for (std::size_t at = 4; at + 4 <= header.size();) {
        const unsigned type = std::to_integer<unsigned>(header[at]) & 0x7F;
        const auto length = static_cast<std::size_t>(read_big_endian(header.data() + at + 1, 3));
        if (type == FLAC__METADATA_TYPE_SEEKTABLE && length == 18u * table.num_points) {
            for (std::size_t i = 0; i < table.num_points; ++i) {
                const std::size_t point = at + 4 + 18 * i;
                put_big_endian(header, point, table.points[i].sample_number, 8);
                put_big_endian(header, point + 8, table.points[i].stream_offset, 8);
                put_big_endian(header, point + 16, table.points[i].frame_samples, 2);
            }
        }
        if ((std::to_integer<unsigned>(header[at]) & 0x80) != 0)
            break;
        at += 4 + length;
    }
}

std::vector<std::byte> lay_out_flac_metadata(FLAC__StreamMetadata** blocks, unsigned count,
                                             unsigned level) {
    // An encoder set up with the blocks writes them as it starts, before any
    // audio, and is done with then.
    struct capture {
        std::vector<std::byte> bytes;
        bool started = false;
        bool failed = false;
    } into;
    const auto keep = [](const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t n, uint32_t,
                         uint32_t, void* to) {
        auto& kept = *static_cast<capture*>(to);
        if (kept.started)
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        try {
            kept.bytes.insert(kept.bytes.end(), reinterpret_cast<const std::byte*>(bytes),
                              reinterpret_cast<const std::byte*>(bytes) + n);
        } catch (const std::bad_alloc&) {
            kept.failed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    owned<FLAC__StreamEncoder, FLAC__stream_encoder_delete> encoder(FLAC__stream_encoder_new());
    if (encoder == nullptr || !set_stream(encoder.get(), level) ||
        !FLAC__stream_encoder_set_metadata(encoder.get(), blocks, count) ||
        FLAC__stream_encoder_init_stream(encoder.get(), keep, nullptr, nullptr, nullptr, &into) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK ||
        into.failed)
        return {};
    into.started = true;
    return std::move(into.bytes);
}

} // namespace bgm
