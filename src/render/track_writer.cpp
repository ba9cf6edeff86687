#include "render/track_writer.hpp"

#include "render/fade.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bgm {

namespace {

// Every chunk of every track passes through this one buffer, so memory does not
// grow with the track or the repeat count; one a thread, for tracks written
// side by side.
thread_local std::array<std::byte, bytes_per_second> chunk_buffer;

struct fade_shape {
    std::int32_t pattern;
    std::int32_t first_frame;
    std::int32_t frames;
};

render_result copy_chunks(track_sink& out, const host::data_file& data, std::int32_t from,
                          std::int32_t to, const fade_shape* fade) {
    for (std::int32_t p = from; p < to; p += bytes_per_second) {
        if (host::interrupted())
            return {host::failure::interrupted_by_user};
        const std::int32_t n = std::min(to - p, bytes_per_second);
        const std::span chunk(chunk_buffer.data(), static_cast<std::size_t>(n));
        if (fade == nullptr) {
            if (const render_result result = out.copy(data, p, chunk); result.reason)
                return result;
            continue;
        }
        if (const host::error reason = host::read_at(data, p, chunk.data(), chunk.size()))
            return {reason, true};
        scale_chunk(chunk, fade->pattern, fade->first_frame + (p - from) / bytes_per_frame,
                    fade->frames);
        if (const render_result result = out.write(chunk); result.reason)
            return result;
    }
    return {};
}

std::int32_t fade_bytes(const track_plan& plan) {
    return plan.fade.seconds * bytes_per_second;
}

} // namespace

std::int32_t track_data_length(const track_entry& entry, const track_plan& plan) {
    const std::int32_t loop_bytes = entry.end_offset - entry.loop_offset;
    const std::int32_t passes =
        (entry.end_offset - entry.start_offset) + loop_bytes * (plan.repeat_count - 1);
    return plan.fade.kind == fade_kind::after ? passes + fade_bytes(plan) : passes;
}

std::int32_t file_data_length(const track_entry& entry, const track_plan& plan, track_part part) {
    switch (part) {
    case track_part::intro:
        return entry.loop_offset - entry.start_offset;
    case track_part::loop:
        return entry.end_offset - entry.loop_offset;
    case track_part::whole:
        break;
    }
    return track_data_length(entry, plan);
}

bool fade_touches_marked_loop(const track_entry& entry, const track_plan& plan) {
    // The marked loop ends where the track first ends, E - S bytes into the audio.
    return plan.fade.kind == fade_kind::inside &&
           track_data_length(entry, plan) - fade_bytes(plan) <
               entry.end_offset - entry.start_offset;
}

render_result copy_span(track_sink& out, const host::data_file& data, std::int32_t from,
                        std::int32_t to) {
    return copy_chunks(out, data, from, to, nullptr);
}

render_result fade_span(track_sink& out, const host::data_file& data, std::int32_t from,
                        std::int32_t to, std::int32_t pattern, std::int32_t first_frame,
                        std::int32_t fade_frames) {
    const fade_shape fade{pattern, first_frame, fade_frames};
    return copy_chunks(out, data, from, to, &fade);
}

namespace {

// The intro once, then the loop section again and again, up to `data_length`
// bytes of what is played, the fade over the last fade_bytes of them.
render_result render_played(track_sink& out, const host::data_file& data, const track_entry& entry,
                            const track_plan& plan, std::int64_t data_length) {
    // Where a fade is longer than the loop section (only track 1's is short) it
    // simply reaches back across a repetition, or plays on into another one.
    const std::int32_t faded = fade_bytes(plan);
    const std::int64_t fade_start = data_length - faded;
    const std::int32_t fade_frames = faded / bytes_per_frame;
    std::int64_t played = 0;
    for (std::int32_t from = entry.start_offset; played < data_length; from = entry.loop_offset) {
        const auto length = static_cast<std::int32_t>(
            std::min<std::int64_t>(entry.end_offset - from, data_length - played));
        const auto plain =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(fade_start - played, 0, length));
        render_result result = copy_span(out, data, from, from + plain);
        if (!result.reason && plain < length)
            result = fade_span(
                out, data, from + plain, from + length, plan.fade.curve,
                static_cast<std::int32_t>((played + plain - fade_start) / bytes_per_frame),
                fade_frames);
        if (result.reason)
            return result;
        played += length;
    }
    return {};
}

} // namespace

render_result render_track(track_sink& out, const host::data_file& data, const track_entry& entry,
                           const track_plan& plan) {
    const std::int32_t data_length = track_data_length(entry, plan);
    if (const render_result result = out.begin(data_length); result.reason)
        return result;
    if (const render_result result = render_played(out, data, entry, plan, data_length);
        !result.ok())
        return result;
    return out.end();
}

render_result render_forever(track_sink& out, const host::data_file& data,
                             const track_entry& entry) {
    // As the game plays it: the sink stops it, or the user does.
    if (const render_result result = out.begin(0); !result.ok())
        return result;
    return render_played(out, data, entry, track_plan{}, INT64_MAX);
}

render_result render_file(track_sink& out, const host::data_file& data, const track_entry& entry,
                          const track_plan& plan, track_part part) {
    if (part == track_part::whole)
        return render_track(out, data, entry, plan);
    const bool intro = part == track_part::intro;
    const std::int32_t from = intro ? entry.start_offset : entry.loop_offset;
    const std::int32_t to = intro ? entry.loop_offset : entry.end_offset;
    if (const render_result result = out.begin(to - from); !result.ok())
        return result;
    // The intro is followed by the loop section; the loop section follows, and
    // is followed by, itself. A tenth of a second either side is more than a
    // resampler's filter reaches.
    constexpr std::int32_t reach = bytes_per_second / 10;
    const std::int32_t loop_bytes = entry.end_offset - entry.loop_offset;
    const std::int32_t before = intro ? 0 : std::min(reach, loop_bytes);
    const std::int32_t after = std::min(reach, loop_bytes);
    std::array<std::byte, 2 * reach> around{};
    if (const host::error reason = host::read_at(data, entry.end_offset - before, around.data(),
                                                 static_cast<std::size_t>(before)))
        return {reason, true};
    if (const host::error reason = host::read_at(data, entry.loop_offset, around.data() + before,
                                                 static_cast<std::size_t>(after)))
        return {reason, true};
    const std::span heard(around.data(), static_cast<std::size_t>(before + after));
    if (const render_result result = out.surround(heard.first(static_cast<std::size_t>(before)),
                                                  heard.subspan(static_cast<std::size_t>(before)));
        !result.ok())
        return result;
    if (const render_result result = copy_span(out, data, from, to); !result.ok())
        return result;
    return out.end();
}

} // namespace bgm
