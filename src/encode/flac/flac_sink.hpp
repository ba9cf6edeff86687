#pragma once

#include "output/destination.hpp"
#include "encode/track_metadata.hpp"
#include "play/track_sink.hpp"

#include <memory>

namespace bgm {

// A FLAC file at libFLAC's compression level 0 to 8, with the metadata as
// Vorbis comments. Where the pool spreads work and the level's frames depend
// on their own samples alone, the frames are encoded in pieces on the pool,
// into the same bytes. Only in a build with libFLAC.
std::unique_ptr<track_sink> make_flac_sink(destination& out, const track_metadata& metadata,
                                           double level, piece_pool& pool);

} // namespace bgm
