#pragma once

#include "output/destination.hpp"
#include "encode/track_metadata.hpp"
#include "play/track_sink.hpp"

#include <memory>

namespace bgm {

// An MP3 file at LAME's VBR quality 0 to 9 (-V), with an ID3v2 tag and LAME's
// Info frame, filled in at the end where the destination can go back. Only in a
// build with libmp3lame.
std::unique_ptr<track_sink> make_mp3_sink(destination& out, const track_metadata& metadata,
                                          double quality, piece_pool& pool);

} // namespace bgm
