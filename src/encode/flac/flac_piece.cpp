#include "encode/flac/flac_piece.hpp"

#include "bgm/audio.hpp"
#include "encode/flac/flac_frames.hpp"
#include "encode/owned.hpp"

#include <algorithm>
#include <new>
#include <span>
#include <string>

namespace bgm {

namespace {

FLAC__StreamEncoderWriteStatus on_piece_write(const FLAC__StreamEncoder*, const FLAC__byte bytes[],
                                              size_t n, uint32_t samples, uint32_t, void* data) {
    // Its own STREAMINFO and comments are no one's.
    if (samples == 0)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    auto& piece = *static_cast<flac_piece*>(data);
    try {
        const std::size_t before = piece.frames.size();
        if (!append_renumbered_frame({reinterpret_cast<const std::byte*>(bytes), n},
                                     piece.first_frame + piece.frame_bytes.size(), piece.frames)) {
            piece.result =
                render_result::library_failed("the FLAC encoder wrote a frame it cannot read");
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        piece.frame_bytes.push_back(static_cast<std::uint32_t>(piece.frames.size() - before));
        piece.frame_samples.push_back(samples);
    } catch (const std::bad_alloc&) {
        piece.result = {host::out_of_memory()};
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

bool set_stream(FLAC__StreamEncoder* encoder, unsigned level) {
    return FLAC__stream_encoder_set_channels(encoder, channel_count) &&
           FLAC__stream_encoder_set_bits_per_sample(encoder, bits_per_sample) &&
           FLAC__stream_encoder_set_sample_rate(encoder, sample_rate) &&
           FLAC__stream_encoder_set_compression_level(encoder, level);
}

render_result encoder_failure(const FLAC__StreamEncoder* encoder) {
    // Memory is the one reason of the encoder's that the user can act on as
    // on any other program's.
    if (encoder == nullptr ||
        FLAC__stream_encoder_get_state(encoder) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR)
        return {host::out_of_memory()};
    return render_result::library_failed(std::string("the FLAC encoder failed: ") +
                                         FLAC__stream_encoder_get_resolved_state_string(encoder));
}

void encode_piece(flac_piece& piece, unsigned level) {
    const std::size_t count = piece.pcm.size();
    // The piece's samples widened for the encoder. Not kept a thread between
    // pieces: a thread_local with a destructor registers it with the C
    // library on first use, which aborts the process where memory is short.
    std::vector<FLAC__int32> wide;
    try {
        wide.resize(count);
        // About what it compresses to at worst, so that the frames seldom move.
        const std::size_t bytes = 2 * count;
        piece.frames.reserve(bytes + bytes / 16);
    } catch (const std::bad_alloc&) {
        piece.result = {host::out_of_memory()};
        return;
    }
    std::copy(piece.pcm.begin(), piece.pcm.end(), wide.begin());
    piece.pcm = {};

    const owned<FLAC__StreamEncoder, FLAC__stream_encoder_delete> owner(FLAC__stream_encoder_new());
    FLAC__StreamEncoder* encoder = owner.get();
    const bool encoded =
        encoder != nullptr && set_stream(encoder, level) &&
        FLAC__stream_encoder_init_stream(encoder, on_piece_write, nullptr, nullptr, nullptr,
                                         &piece) == FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
        FLAC__stream_encoder_process_interleaved(encoder, wide.data(),
                                                 static_cast<uint32_t>(count / channel_count)) &&
        FLAC__stream_encoder_finish(encoder);
    if (!encoded && piece.result.ok())
        piece.result = encoder_failure(encoder);
}

} // namespace bgm
