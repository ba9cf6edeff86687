// What an M4A file's audio decodes to at its peak, as a player that honours
// its edit list decodes it: libavcodec's AAC decoder over the encoder's own
// packets, the priming skipped and the padding after the track's last frame
// left out. A sink that decodes its own packets, or a peak meter that
// encodes them again, hands them here.
#pragma once

#include "encode/m4a/aac_encoder.hpp"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace bgm {

struct ffmpeg_calls;

class aac_peak {
  public:
    aac_peak() = default;
    ~aac_peak();
    aac_peak(const aac_peak&) = delete;
    aac_peak& operator=(const aac_peak&) = delete;

    // Set up from the encoder's description of its stream.
    render_result open(const aac_encoder& encoder);
    render_result take(const aac_packet& packet);
    // Once the encoder has given its last packet: the track held `frames`.
    render_result finish(std::int64_t frames);
    // 1.0 for full scale; it may pass it.
    double peak() const { return peak_; }

  private:
    render_result receive();
    // The samples [from, to) of the decoded stream, which counts the
    // priming, where they are the track's.
    void fold(const std::vector<float>& left, const std::vector<float>& right, std::int64_t first,
              std::int64_t to);

    const ffmpeg_calls* av_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t priming_ = 0;
    std::int64_t decoded_ = 0;
    // The last frame decoded, held until it is known whether the track ends
    // in it.
    std::vector<float> last_left_;
    std::vector<float> last_right_;
    std::int64_t last_at_ = 0;
    double peak_ = 0;
};

} // namespace bgm
