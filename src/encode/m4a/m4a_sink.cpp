#include "encode/m4a/m4a_sink.hpp"

#include "encode/decoding_beside.hpp"
#include "encode/late_header.hpp"
#include "encode/m4a/aac_encoder.hpp"
#include "encode/m4a/aac_peak.hpp"
#include "encode/m4a/m4a_items.hpp"
#include "encode/m4a/mp4_muxer.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace bgm {

namespace {

class m4a_sink final : public encoding_sink, late_header<aac_packet>::writer {
  public:
    explicit m4a_sink(const sink_context& context)
        : out_(context.out), kbps_(context.level),
          // Some three seconds of the track.
          decoding_(context, 128, [this](aac_packet& packet) { return peak_.take(packet); }),
          late_header_(context, *this) {}
    m4a_sink(const m4a_sink&) = delete;
    m4a_sink& operator=(const m4a_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;
    bool held() const override { return late_header_.held(); }
    render_result complete() override {
        if (const render_result result = late_header_.complete(); !result.ok())
            return result;
        return write_file();
    }

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    // The tags go into the moov once the audio is muxed, so the header is
    // only the tags kept; the packets do not depend on them and, where the
    // loudness is still being measured, wait.
    render_result write_header(const track_metadata& tags) override {
        tags_ = tags;
        return {};
    }
    render_result hand_on(aac_packet& packet) override { return muxer_.put(packet); }
    // Each packet but the last goes on at once: the last one's length is
    // set to end on the track's last frame before it is muxed.
    render_result put(std::vector<aac_packet>& made);
    // The moov, with the tags, then the audio, once every packet is muxed.
    render_result write_file();

    destination& out_;
    double kbps_;
    aac_encoder encoder_;
    aac_peak peak_;
    decoding_beside<aac_packet> decoding_;
    mp4_muxer muxer_;
    std::vector<aac_packet> made_;
    std::optional<aac_packet> latest_;
    std::optional<track_metadata> tags_;
    gapless_info gapless_{};
    late_header<aac_packet> late_header_;
};

render_result m4a_sink::begin(std::int32_t) {
    if (const render_result result = encoder_.open(kbps_); !result.ok())
        return result;
    if (const render_result result = muxer_.open(encoder_); !result.ok())
        return result;
    if (decoding_.wanted())
        if (const render_result result = peak_.open(encoder_); !result.ok())
            return result;
    return late_header_.begin();
}

render_result m4a_sink::put(std::vector<aac_packet>& made) {
    for (aac_packet& packet : made) {
        // The decoder needs no packet's length, which the last one's changes.
        if (const render_result result = decoding_.put(packet); !result.ok())
            return result;
        if (latest_)
            if (const render_result result = late_header_.put(std::move(*latest_)); !result.ok())
                return result;
        latest_ = std::move(packet);
    }
    made.clear();
    return {};
}

render_result m4a_sink::encode(std::span<const std::int16_t> samples) {
    if (const render_result result = encoder_.encode(samples, made_); !result.ok())
        return result;
    return put(made_);
}

render_result m4a_sink::end() {
    if (const render_result result = encoder_.flush(made_); !result.ok())
        return result;
    if (const render_result result = put(made_); !result.ok())
        return result;
    const std::int64_t frames = encoder_.frames_in();
    const std::int64_t priming = encoder_.priming();
    // What the encoder coded, whole frames from the priming's first sample.
    std::int64_t coded = priming + frames;
    if (latest_) {
        // The edit list ends where the last packet does: on the track's last
        // frame, whatever the encoder said of its length.
        coded = latest_->pts + priming + aac_frame_samples;
        latest_->duration = frames - latest_->pts;
        if (const render_result result = late_header_.put(std::move(*latest_)); !result.ok())
            return result;
        latest_.reset();
    }
    gapless_ = {priming, coded - priming - frames, frames};
    if (const render_result result = decoding_.finish(peak_, [&] { return peak_.finish(frames); });
        !result.ok())
        return result;
    if (const render_result result = late_header_.end(); !result.ok())
        return result;
    return late_header_.held() ? render_result{} : write_file();
}

render_result m4a_sink::write_file() {
    std::vector<std::uint8_t> file;
    if (const render_result result = muxer_.finish(file); !result.ok())
        return result;
    if (const render_result result = tag_m4a(file, *tags_, gapless_); !result.ok())
        return result;
    return {out_.append({reinterpret_cast<const std::byte*>(file.data()), file.size()})};
}

} // namespace

std::unique_ptr<track_sink> make_m4a_sink(const sink_context& context) {
    return std::make_unique<m4a_sink>(context);
}

} // namespace bgm
