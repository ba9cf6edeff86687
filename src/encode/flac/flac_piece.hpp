// A cut of a track, whole blocks of it, encoded on its own by a worker of the
// pool: the frames the whole track's encoder would give for those samples.
#pragma once

#include "executor/executor.hpp"
#include "render/track_sink.hpp"

#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bgm {

struct flac_piece : executor::task {
    // The samples, left and right in turn, and where in the track's frames
    // the piece begins.
    std::vector<std::int16_t> pcm;
    std::uint64_t first_frame = 0;
    // Its frames, numbered for their place in the track, and the bytes and
    // samples of each.
    std::vector<std::byte> frames;
    std::vector<std::uint32_t> frame_bytes;
    std::vector<std::uint32_t> frame_samples;
    render_result result;
};

// The track's format at the level, on an encoder not yet initialised.
bool set_stream(FLAC__StreamEncoder* encoder, unsigned level);

// On a worker of the pool: nothing leaves it but through the piece.
void encode_piece(flac_piece& piece, unsigned level);

// The reason a call of the encoder failed.
render_result encoder_failure(const FLAC__StreamEncoder* encoder);

} // namespace bgm
