#pragma once

#include "output/destination.hpp"
#include "encode/track_metadata.hpp"
#include "play/track_sink.hpp"

#include <memory>

namespace bgm {

// A WAV file: the header and any metadata chunks, then the samples as they are.
std::unique_ptr<track_sink> make_wav_sink(destination& out, const track_metadata& metadata,
                                          double level, piece_pool& pool);

} // namespace bgm
