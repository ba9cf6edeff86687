#pragma once

#include "encode/sink_context.hpp"

#include <memory>

namespace bgm {

// A WAV file: the header and any metadata chunks, then the samples as they are.
std::unique_ptr<track_sink> make_wav_sink(const sink_context& context);

} // namespace bgm
