/*
 * Decodes the encoder's packets again and keeps the largest absolute sample of either channel,
 * leaving out the priming before the track and the padding after it. open() needs an encoder
 * already opened, take() gets its packets in order, and finish() gives the track's length. As the
 * end is known only then, the newest decoded frame is held back in last_left_ and last_right_
 * until another follows or finish() cuts it.
 */
#include "encode/m4a/aac_peak.hpp"

#include "encode/m4a/ffmpeg_calls.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bgm {

aac_peak::~aac_peak() {
    if (av_ == nullptr)
        return;
    av_->packet_free(&packet_);
    av_->frame_free(&frame_);
    av_->free_context(&context_);
}

render_result aac_peak::open(const aac_encoder& encoder) {
    render_result unbound;
    av_ = bind_ffmpeg(unbound);
    if (av_ == nullptr)
        return unbound;
    const AVCodec* codec = av_->find_decoder_by_name("aac");
    if (codec == nullptr)
        return render_result::library_failed("this FFmpeg has no AAC decoder");
    context_ = av_->alloc_context3(codec);
    frame_ = av_->frame_alloc();
    packet_ = av_->packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr)
        return {host::out_of_memory()};
    const AVCodecContext& from = *encoder.context();
    context_->sample_rate = from.sample_rate;
    if (const int failed = av_->channel_layout_copy(&context_->ch_layout, &from.ch_layout))
        return av_result(failed, "the AAC decoder failed");
    const auto extra = static_cast<std::size_t>(from.extradata_size);
    // The context frees its extradata itself, so this must come from FFmpeg's own allocator. The
    // zeroed padding is there because the decoder's bit reader may read past the end.
    context_->extradata =
        static_cast<std::uint8_t*>(av_->mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context_->extradata == nullptr)
        return {host::out_of_memory()};
    std::memcpy(context_->extradata, from.extradata, extra);
    context_->extradata_size = from.extradata_size;
    context_->thread_count = 1;
    priming_ = encoder.priming();
    return av_result(av_->open2(context_, codec, nullptr), "the AAC decoder failed");
}

// Counts only positions from priming_ up to, but not including, `to`; `first` is the position of
// left[0]. With a priming of 1024 and 1500 track frames, the end is 2524: a frame at 0 adds
// nothing, one at 1024 counts whole, and one at 2048 counts its first 476 samples. Empty vectors
// add nothing.
void aac_peak::fold(const std::vector<float>& left, const std::vector<float>& right,
                    std::int64_t first, std::int64_t to) {
    const auto count = static_cast<std::int64_t>(left.size());
    const std::int64_t begin = std::clamp<std::int64_t>(priming_ - first, 0, count);
    const std::int64_t end = std::clamp<std::int64_t>(to - first, begin, count);
    for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i)
        peak_ = std::max({peak_, static_cast<double>(std::fabs(left[i])),
                          static_cast<double>(std::fabs(right[i]))});
}

render_result aac_peak::receive() {
    for (;;) {
        const int got = av_->receive_frame(context_, frame_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return {};
        if (got < 0)
            return av_result(got, "the AAC decoder failed");
        // Everything before this frame is now known not to be the end.
        fold(last_left_, last_right_, last_at_, decoded_);
        const auto samples = static_cast<std::size_t>(frame_->nb_samples);
        const auto* left = reinterpret_cast<const float*>(frame_->extended_data[0]);
        const auto* right = reinterpret_cast<const float*>(
            frame_->extended_data[frame_->ch_layout.nb_channels > 1 ? 1 : 0]);
        // Copied, because the unref below gives up the decoder's buffers.
        last_left_.assign(left, left + samples);
        last_right_.assign(right, right + samples);
        // Positions come from the running count of decoded samples, priming included, not from the
        // packets' pts.
        last_at_ = decoded_;
        decoded_ += frame_->nb_samples;
        av_->frame_unref(frame_);
    }
}

render_result aac_peak::take(const aac_packet& packet) {
    if (const render_result result =
            av_result(av_->new_packet(packet_, static_cast<int>(packet.bytes.size())),
                      "the AAC decoder failed");
        !result.ok())
        return result;
    std::copy(packet.bytes.begin(), packet.bytes.end(), packet_->data);
    packet_->pts = packet.pts;
    const int sent = av_->send_packet(context_, packet_);
    // Released before the result is looked at, so that a refused packet is given up too.
    av_->packet_unref(packet_);
    if (const render_result result = av_result(sent, "the AAC decoder failed"); !result.ok())
        return result;
    return receive();
}

render_result aac_peak::finish(std::int64_t frames) {
    // The null packet makes the decoder give out its remaining frames; receive() folds all but the
    // last of them.
    if (const render_result result =
            av_result(av_->send_packet(context_, nullptr), "the AAC decoder failed");
        !result.ok())
        return result;
    if (const render_result result = receive(); !result.ok())
        return result;
    fold(last_left_, last_right_, last_at_, priming_ + frames);
    last_left_.clear();
    last_right_.clear();
    return {};
}

} // namespace bgm
