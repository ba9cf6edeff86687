#pragma once

#include "encode/sink_context.hpp"
#include "measure/decoded_peak.hpp"

#include <memory>

namespace bgm {

// An Ogg Vorbis file at libvorbisenc's VBR quality -1 to 10, handed the audio
// 1024 frames at a time as the reference encoder hands it, so that it encodes
// alike. Only in a build with libvorbisenc.
std::unique_ptr<track_sink> make_vorbis_sink(const sink_context& context);

// What the sink's audio at that level decodes to, at its peak.
std::unique_ptr<decoded_peak_meter> make_vorbis_peak_meter(double level);

} // namespace bgm
