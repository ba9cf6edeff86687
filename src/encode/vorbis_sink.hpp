#pragma once

#include "encode/sink_context.hpp"

#include <memory>

namespace bgm {

// An Ogg Vorbis file at libvorbisenc's VBR quality -1 to 10, handed the audio
// 1024 frames at a time as the reference encoder hands it, so that it encodes
// alike. Only in a build with libvorbisenc.
std::unique_ptr<track_sink> make_vorbis_sink(const sink_context& context);

} // namespace bgm
