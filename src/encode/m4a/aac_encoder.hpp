// FFmpeg's own AAC encoder (AAC-LC), as the M4A sink and its peak meter both
// set it up, so that the peak meter's audio is the file's.
#pragma once

#include "render/track_sink.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace bgm {

struct ffmpeg_calls;

// The samples an AAC-LC frame decodes to.
constexpr std::int64_t aac_frame_samples = 1024;

// One AAC frame as the encoder gave it, its times in samples at 44100, the
// priming's first frame at minus the priming.
struct aac_packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
    std::int64_t duration = 0;
};

// What a call of libavcodec or libavformat returned, as the tool says it:
// out of memory, or the library's own words after `what`.
render_result av_result(int code, std::string_view what);

class aac_encoder {
  public:
    aac_encoder() = default;
    ~aac_encoder();
    aac_encoder(const aac_encoder&) = delete;
    aac_encoder& operator=(const aac_encoder&) = delete;

    render_result open(double kbps);
    // Interleaved stereo; whole frames of 1024 go to the encoder, the rest
    // waits for the next call or the flush.
    render_result encode(std::span<const std::int16_t> samples, std::vector<aac_packet>& made);
    // The last short frame, then what the encoder still holds.
    render_result flush(std::vector<aac_packet>& made);

    const AVCodecContext* context() const { return context_; }
    // The samples of silence the decoder's first frame holds before the
    // track's first, which the edit list skips.
    std::int64_t priming() const;
    std::int64_t frames_in() const { return frames_in_; }

  private:
    render_result send(int frames, std::vector<aac_packet>& made);
    render_result receive(std::vector<aac_packet>& made);

    const ffmpeg_calls* av_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Frames waiting for a whole AAC frame.
    std::vector<std::int16_t> pending_;
    std::int64_t frames_in_ = 0;
};

} // namespace bgm
