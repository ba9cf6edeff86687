#pragma once

#include "encode/sink_context.hpp"
#include "measure/decoded_peak.hpp"

#include <memory>

namespace bgm {

// An .m4a file: AAC-LC at the bit rate given in kbit/s, by FFmpeg's own
// encoder, in the ipod muxer's MP4, tagged by TagLib, written out whole at
// the end (or, where its caller allows, once a late loudness is in), so that
// standard output takes it as a file does. Only in a build with libavcodec,
// libavformat and TagLib.
std::unique_ptr<track_sink> make_m4a_sink(const sink_context& context);

// What the sink's audio at that bit rate decodes to, at its peak.
std::unique_ptr<decoded_peak_meter> make_m4a_peak_meter(double level);

} // namespace bgm
