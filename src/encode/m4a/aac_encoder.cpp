/*
 * Feeds interleaved 16-bit stereo to libavcodec's AAC encoder and gathers the packets it gives
 * back. open() comes first and sets up the context, frame and packet that the later calls reuse.
 * encode() collects samples in pending_ until an AAC frame is full, send() turns them into planar
 * floats, and receive() then empties the encoder. flush() comes last, since it ends the encoder's
 * input.
 */
#include "encode/m4a/aac_encoder.hpp"

#include "bgm/audio.hpp"

#include "encode/m4a/ffmpeg_calls.hpp"

#include <algorithm>
#include <string>

namespace bgm {

namespace {

// FFmpeg's encoder takes a frame's samples at a time, its last call fewer.
constexpr int aac_frame = static_cast<int>(aac_frame_samples);

} // namespace

render_result av_result(int code, std::string_view what) {
    if (code >= 0)
        return {};
    if (code == AVERROR(ENOMEM))
        return {host::out_of_memory()};
    char words[AV_ERROR_MAX_STRING_SIZE] = "error ";
    render_result unbound;
    if (const ffmpeg_calls* av = bind_ffmpeg(unbound))
        av->strerror(code, words, sizeof words);
    return render_result::library_failed(std::string(what).append(": ").append(words));
}

aac_encoder::~aac_encoder() {
    // A null av_ means nothing was bound and so nothing allocated. Past that, each free accepts a
    // null pointer, which covers an open() that stopped partway.
    if (av_ == nullptr)
        return;
    av_->packet_free(&packet_);
    av_->frame_free(&frame_);
    av_->free_context(&context_);
}

render_result aac_encoder::open(double kbps) {
    render_result unbound;
    av_ = bind_ffmpeg(unbound);
    if (av_ == nullptr)
        return unbound;
    // By name: FFmpeg's native encoder, whichever other AAC encoder a build has.
    const AVCodec* codec = av_->find_encoder_by_name("aac");
    if (codec == nullptr)
        return render_result::library_failed("this FFmpeg has no AAC encoder");
    context_ = av_->alloc_context3(codec);
    frame_ = av_->frame_alloc();
    packet_ = av_->packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr)
        return {host::out_of_memory()};
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = sample_rate;
    // One tick per sample, so a frame's pts is the count of samples per channel sent before it.
    context_->time_base = {1, sample_rate};
    context_->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
    context_->profile = FF_PROFILE_AAC_LOW;
    // MP4 carries the decoder's setup in its sample description, not in
    // each frame; and the same samples make the same bytes on every run.
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    // A run spreads its files over the cores; one file's encoder takes one.
    context_->thread_count = 1;
    av_->channel_layout_default(&context_->ch_layout, channel_count);
    if (const render_result result =
            av_result(av_->open2(context_, codec, nullptr), "the AAC encoder failed");
        !result.ok())
        return result;
    // frame_get_buffer() sizes the buffers from the format, sample count and layout, so these are
    // set before it. The room is for 1024 samples per channel, the most a send() may carry.
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->nb_samples = aac_frame;
    if (const int failed = av_->channel_layout_copy(&frame_->ch_layout, &context_->ch_layout))
        return av_result(failed, "the AAC encoder failed");
    return av_result(av_->frame_get_buffer(frame_, 0), "the AAC encoder failed");
}

std::int64_t aac_encoder::priming() const {
    return context_->initial_padding;
}

render_result aac_encoder::send(int frames, std::vector<aac_packet>& made) {
    // The encoder may still hold a reference to the previous frame's buffers. This gives the frame
    // its own again, perhaps at new addresses, so the data pointers are read only afterwards.
    if (const render_result result =
            av_result(av_->frame_make_writable(frame_), "the AAC encoder failed");
        !result.ok())
        return result;
    frame_->nb_samples = frames;
    frame_->pts = frames_in_;
    auto* left = reinterpret_cast<float*>(frame_->data[0]);
    auto* right = reinterpret_cast<float*>(frame_->data[1]);
    for (int i = 0; i < frames; ++i) {
        // -32768 becomes -1.0 and 16384 becomes 0.5.
        left[i] = pending_[static_cast<std::size_t>(2 * i)] / 32768.0f;
        right[i] = pending_[static_cast<std::size_t>(2 * i + 1)] / 32768.0f;
    }
    frames_in_ += frames;
    if (const render_result result =
            av_result(av_->send_frame(context_, frame_), "the AAC encoder failed");
        !result.ok())
        return result;
    return receive(made);
}

render_result aac_encoder::receive(std::vector<aac_packet>& made) {
    for (;;) {
        const int got = av_->receive_packet(context_, packet_);
        // EAGAIN asks for more input and EOF ends a flush; neither is a failure. Reading on to one
        // of them after each send leaves the encoder ready for the next frame.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return {};
        if (got < 0)
            return av_result(got, "the AAC encoder failed");
        made.push_back(
            {{packet_->data, packet_->data + packet_->size}, packet_->pts, packet_->duration});
        av_->packet_unref(packet_);
    }
}

render_result aac_encoder::encode(std::span<const std::int16_t> samples,
                                  std::vector<aac_packet>& made) {
    constexpr std::size_t whole = 2 * aac_frame;
    for (std::size_t at = 0; at < samples.size();) {
        // Counted in single values, two per stereo frame. With pending_ empty, 3000 values send
        // 2048 and leave 952 waiting; the next call first takes up to 1096 to fill that frame.
        const std::size_t taken = std::min(whole - pending_.size(), samples.size() - at);
        pending_.insert(pending_.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                        samples.begin() + static_cast<std::ptrdiff_t>(at + taken));
        at += taken;
        if (pending_.size() < whole)
            break;
        if (const render_result result = send(aac_frame, made); !result.ok())
            return result;
        pending_.clear();
    }
    return {};
}

render_result aac_encoder::flush(std::vector<aac_packet>& made) {
    if (const int frames = static_cast<int>(pending_.size() / 2); frames > 0) {
        if (const render_result result = send(frames, made); !result.ok())
            return result;
        pending_.clear();
    }
    // A null frame tells the encoder that its input is over, so it gives out what it held back and
    // accepts no more frames.
    if (const render_result result =
            av_result(av_->send_frame(context_, nullptr), "the AAC encoder failed");
        !result.ok())
        return result;
    return receive(made);
}

} // namespace bgm
