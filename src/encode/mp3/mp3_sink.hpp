#pragma once

#include "encode/sink_context.hpp"
#include "measure/decoded_peak.hpp"

#include <memory>

namespace bgm {

// An MP3 file at LAME's VBR quality 0 to 9 (-V), with an ID3v2 tag and LAME's
// Info frame, filled in at the end where the destination can go back. Only in a
// build with libmp3lame.
std::unique_ptr<track_sink> make_mp3_sink(const sink_context& context);

// What the sink's audio at that level decodes to, at its peak.
std::unique_ptr<decoded_peak_meter> make_mp3_peak_meter(double level);

} // namespace bgm
