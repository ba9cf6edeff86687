/*
 * Makes repeatable stereo PCM, feeds it to the tool's FLAC sink, and reads finished FLAC bytes
 * back through libFLAC's decoder. Tests compare the PCM that went in with the PCM that comes out,
 * or the bytes of two encodings of one input. The generator is built in every configuration, the
 * other two functions only with BGM_HAVE_FLAC. No state outlives a call.
 */
#include "flac_support.hpp"

#include <cmath>

namespace test {

// Without FLAC too: other formats' tests are fed it.
std::string test_pcm(std::size_t frames) {
    std::string pcm(frames * 4, '\0');
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence from the fixed seed is the same
        // on every run.
        noise = noise * 1664525u + 1013904223u;
        const double tone = 8000 * std::sin(static_cast<double>(i) * 0.031);
        // The stretch leaves out both ends: of 600001 frames, 200001 to 299999 are loud.
        const int loud = i > frames / 3 && i < frames / 2 ? 8 : 1;
        for (int side = 0; side < 2; ++side) {
            // The left side takes 12 bits of noise, -1024 to 3071 after the subtraction, the right
            // side 11 bits, -1024 to 1023. At its loudest the left reaches 8000 + 8 * 3071 =
            // 32568, still within 16 bits; a larger tone or factor could wrap in the cast below.
            const int value = static_cast<int>(tone * (side == 0 ? 1 : -0.5)) +
                              loud * (static_cast<int>(noise >> (20 + side)) - 1024);
            const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
            pcm[4 * i + 2 * static_cast<std::size_t>(side)] = static_cast<char>(bits & 0xFF);
            pcm[4 * i + 2 * static_cast<std::size_t>(side) + 1] = static_cast<char>(bits >> 8);
        }
    }
    return pcm;
}

} // namespace test

#ifdef BGM_HAVE_FLAC
#include "encode/flac/flac_sink.hpp"
#include "tags/track_metadata.hpp"

#include <FLAC/stream_decoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace test {

// The callbacks capture nothing, so that they convert to the plain function pointers libFLAC
// takes; what they share travels through the client pointer to s, which must live until the
// decoder is deleted.
decoded decode(const std::string& file) {
    struct state {
        const std::string& bytes;
        std::size_t at = 0;
        decoded out;
    } s{file, 0, {}};
    const auto on_read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n,
                            void* client) {
        // On entry n is the room in the buffer, on return the bytes given. Zero is given only once
        // the input is used up, and that ends the stream.
        auto& st = *static_cast<state*>(client);
        *n = std::min(*n, st.bytes.size() - st.at);
        std::memcpy(buffer, st.bytes.data() + st.at, *n);
        st.at += *n;
        return *n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto on_write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                             const FLAC__int32* const channels[], void* client) {
        // A frame at a time through a plain pointer, as in append_counting:
        // unoptimised, a call per byte cost more than the decoding.
        std::string& pcm = static_cast<state*>(client)->out.pcm;
        const std::size_t at = pcm.size();
        pcm.resize(at + std::size_t{frame->header.blocksize} * 4);
        // Taken after the resize, which may move the string's storage.
        char* byte = pcm.data() + at;
        for (std::uint32_t i = 0; i < frame->header.blocksize; ++i)
            for (int channel = 0; channel < 2; ++channel) {
                // Reduced modulo 65536, which keeps the two's complement bits: -2 becomes 0xFFFE,
                // stored as FE FF. Both channels are read, so the stream must be stereo.
                const auto bits = static_cast<std::uint16_t>(channels[channel][i]);
                *byte++ = static_cast<char>(bits & 0xff);
                *byte++ = static_cast<char>(bits >> 8);
            }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto on_metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                                void* client) {
        auto& out = static_cast<state*>(client)->out;
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
            const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
            out.min_frame_bytes = info.min_framesize;
            out.max_frame_bytes = info.max_framesize;
            out.total_samples = info.total_samples;
            std::copy(std::begin(info.md5sum), std::end(info.md5sum), out.md5.begin());
            // An MD5 of all zeros is how STREAMINFO says that none was computed.
            for (const FLAC__byte b : info.md5sum)
                out.has_md5 |= b != 0;
        } else if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
            out.has_seek_table = true;
            // The block belongs to the decoder and lasts only for this callback, hence the copies.
            const auto& table = block->data.seek_table;
            for (std::uint32_t i = 0; i < table.num_points; ++i)
                out.seek_points.push_back({table.points[i].sample_number,
                                           table.points[i].stream_offset,
                                           table.points[i].frame_samples});
        } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const auto& comments = block->data.vorbis_comment;
            for (std::uint32_t i = 0; i < comments.num_comments; ++i)
                out.comments.emplace_back(reinterpret_cast<const char*>(comments.comments[i].entry),
                                          comments.comments[i].length);
        }
    };
    const auto on_error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                             void* client) { static_cast<state*>(client)->out.ok = false; };

    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // These settings are accepted only before the decoder is initialised. STREAMINFO is reported
    // by default; the other two block types have to be asked for.
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_SEEKTABLE);
    // The null callbacks are seek, tell, length and end of file: the input is only read front to
    // back.
    const bool started = FLAC__stream_decoder_init_stream(
                             decoder, on_read, nullptr, nullptr, nullptr, nullptr, on_write,
                             on_metadata, on_error, &s) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    s.out.ok = s.out.ok && started && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // finish reports a mismatched MD5.
    s.out.ok = FLAC__stream_decoder_finish(decoder) && s.out.ok;
    FLAC__stream_decoder_delete(decoder);
    return s.out;
}

bgm::render_result encode(const std::string& pcm, int level, bgm::executor* pool,
                          memory_destination& out) {
    bgm::track_metadata metadata;
    metadata.title = "a test";
    metadata.track_number = 3;
    const auto sink = bgm::make_flac_sink({out, metadata, static_cast<double>(level), pool});
    const auto* bytes = reinterpret_cast<const std::byte*>(pcm.data());
    // The sink is told the length of the whole track in bytes before any audio.
    if (bgm::render_result begun = sink->begin(static_cast<std::int32_t>(pcm.size())); !begun.ok())
        return begun;
    // 176400 bytes are 44100 frames of 4 bytes. For 600001 frames, 2400004 bytes, that makes 13
    // full chunks and a last one of 106804; empty PCM makes no write at all.
    for (std::size_t at = 0; at < pcm.size(); at += 176400)
        if (bgm::render_result written =
                sink->write({bytes + at, std::min<std::size_t>(176400, pcm.size() - at)});
            !written.ok())
            return written;
    // Reached only when every write succeeded; after a failure the sink is destroyed without end
    // being called.
    return sink->end();
}

} // namespace test
#endif
