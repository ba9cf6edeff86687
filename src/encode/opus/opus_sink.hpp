#pragma once

#include "encode/sink_context.hpp"

#include <memory>

namespace bgm {

// An Ogg Opus file at the bit rate given in kbit/s, VBR at complexity 10,
// resampled to 48 kHz by libopusenc. Only in a build with libopusenc.
std::unique_ptr<track_sink> make_opus_sink(const sink_context& context);

} // namespace bgm
