#pragma once

#include "output/destination.hpp"
#include "encode/track_metadata.hpp"
#include "play/track_sink.hpp"

#include <memory>

namespace bgm {

// An Ogg Opus file at the bit rate given in kbit/s, VBR at complexity 10,
// resampled to 48 kHz by libopusenc. Only in a build with libopusenc.
std::unique_ptr<track_sink> make_opus_sink(destination& out, const track_metadata& metadata,
                                           double kbps, piece_pool& pool);

} // namespace bgm
