// libavformat's ipod muxer, into memory: an .m4a file whose movie and track
// count in samples at 44100 and whose edit list skips the encoder's priming
// and ends on the track's last frame, with the moov before the audio.
#pragma once

#include "encode/m4a/aac_encoder.hpp"

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace bgm {

struct ffmpeg_calls;

class mp4_muxer {
  public:
    mp4_muxer() = default;
    ~mp4_muxer();
    mp4_muxer(const mp4_muxer&) = delete;
    mp4_muxer& operator=(const mp4_muxer&) = delete;

    // The stream as the encoder describes it; the header goes into memory.
    render_result open(const aac_encoder& encoder);
    render_result put(const aac_packet& packet);
    // The trailer, and the file's bytes, which are then the caller's.
    render_result finish(std::vector<std::uint8_t>& file);

    // The memory the muxer writes to, read back and gone over where the
    // moov moves before the audio.
    struct memory {
        const ffmpeg_calls* av = nullptr;
        std::vector<std::uint8_t> bytes;
        std::size_t at = 0;
    };

  private:
    const ffmpeg_calls* av_ = nullptr;
    memory memory_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
};

} // namespace bgm
