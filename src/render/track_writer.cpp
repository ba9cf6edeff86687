#include "render/track_writer.hpp"

#include "render/wav_header.hpp"

#include <array>

namespace bgm {

namespace {

// Every chunk of every track passes through this one buffer, so memory does not
// grow with the track or the repeat count.
std::array<std::byte, bytes_per_second> chunk_buffer;

} // namespace

std::int32_t track_data_length(const track_entry& entry, const run_settings& settings) {
    const std::int32_t loop_bytes = entry.end_offset - entry.loop_offset;
    return (entry.end_offset - entry.start_offset) + loop_bytes * (settings.repeat_count - 1);
}

render_result copy_span(host::output_file& out, const host::data_file& data, std::int32_t from,
                        std::int32_t to) {
    for (std::int32_t p = from; p < to; p += bytes_per_second) {
        if (host::interrupted())
            return {host::interrupted_by_user};
        const auto n =
            static_cast<std::size_t>(to - p < bytes_per_second ? to - p : bytes_per_second);
        if (const host::error reason = host::read_at(data, p, chunk_buffer.data(), n))
            return {reason, true};
        if (const host::error reason = host::write_all(out, chunk_buffer.data(), n))
            return {reason};
    }
    return {};
}

render_result render_track(host::output_file& out, const host::data_file& data,
                           const track_entry& entry, const run_settings& settings) {
    std::array<std::byte, wav_header_bytes> header{};
    write_wav_header(header, track_data_length(entry, settings));
    if (const host::error reason = host::write_all(out, header.data(), header.size()))
        return {reason};

    for (std::int32_t pass = 0; pass < settings.repeat_count; ++pass) {
        const std::int32_t from = pass == 0 ? entry.start_offset : entry.loop_offset;
        if (const render_result result = copy_span(out, data, from, entry.end_offset);
            result.reason != host::no_error)
            return result;
    }
    return {};
}

} // namespace bgm
