#pragma once

#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "host/host.hpp"
#include "render/track_sink.hpp"

#include <cstdint>

namespace bgm {

// The bytes that follow the header: what is played, that is the intro once and
// the loop section over and over, up to the end of the last repetition and, for
// a fade after it, that many seconds more.
std::int32_t track_data_length(const track_entry& entry, const track_plan& plan);
// The same for a file of the track: the intro alone, or one loop section.
std::int32_t file_data_length(const track_entry& entry, const track_plan& plan, track_part part);

// Whether a fade inside the last repetition reaches into the first whole loop
// section, the one loop points mark, so that a player looping it would play
// the fade on every pass.
bool fade_touches_marked_loop(const track_entry& entry, const track_plan& plan);

// The data file's bytes from..to (exclusive), one-second chunk after chunk.
render_result copy_span(track_sink& out, const host::data_file& data, std::int32_t from,
                        std::int32_t to);

// As copy_span, with every frame scaled; `from` holds frame first_frame of the fade.
render_result fade_span(track_sink& out, const host::data_file& data, std::int32_t from,
                        std::int32_t to, std::int32_t pattern, std::int32_t first_frame,
                        std::int32_t fade_frames);

// The intro once and the loop section repeat_count times, the fade over the last
// seconds of what is played, into the sink, which adds what its container needs.
render_result render_track(track_sink& out, const host::data_file& data, const track_entry& entry,
                           const track_plan& plan);

// The intro once, then the loop section forever, until the sink or an
// interruption stops it: what the game plays. The sink's begin is given 0.
render_result render_forever(track_sink& out, const host::data_file& data,
                             const track_entry& entry);

// The file of the track that holds `part`: all that is played, as
// render_track, or the intro or the loop section once, with the frames heard
// around it.
render_result render_file(track_sink& out, const host::data_file& data, const track_entry& entry,
                          const track_plan& plan, track_part part);

} // namespace bgm
