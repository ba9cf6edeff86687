#pragma once

#include "encode/sink_context.hpp"

#include <memory>

namespace bgm {

// A FLAC file at libFLAC's compression level 0 to 8, with the metadata as
// Vorbis comments. Where the pool spreads work and the level's frames depend
// on their own samples alone, the frames are encoded in pieces on the pool,
// into the same bytes. Only in a build with libFLAC.
std::unique_ptr<track_sink> make_flac_sink(const sink_context& context);

} // namespace bgm
