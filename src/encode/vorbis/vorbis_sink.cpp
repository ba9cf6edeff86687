#include "encode/vorbis/vorbis_sink.hpp"

#include "bgm/audio.hpp"
#include "encode/decoding_beside.hpp"
#include "encode/late_header.hpp"
#include "encode/vorbis/vorbis_peak.hpp"

#include <nettle/base64.h>
#include <vorbis/vorbisenc.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace bgm {

namespace {

// As the reference encoder reads a WAV file: libvorbis's choices depend on
// how much audio it is handed at a time.
constexpr int frames_at_a_time = 1024;

// A cover as Vorbis comments carry it: FLAC's picture block, in Base64.
std::string picture_comment(const cover_picture& picture) {
    const std::vector<std::byte> block = flac_picture_block(picture);
    std::string text(BASE64_ENCODE_RAW_LENGTH(block.size()), '\0');
    base64_encode_raw(text.data(), block.size(),
                      reinterpret_cast<const std::uint8_t*>(block.data()));
    return text;
}

// A packet as the headers' writing may keep it: its bytes its own. The last,
// made once the audio is done, go on pages all at the end.
struct kept_packet {
    std::vector<unsigned char> bytes;
    ogg_packet packet;
    bool last;
};

class vorbis_sink final : public encoding_sink, late_header<kept_packet>::writer {
  public:
    explicit vorbis_sink(const sink_context& context)
        : out_(context.out), metadata_(context.metadata), quality_(context.level),
          // A packet is one block, a few hundred to a thousand frames.
          decoding_(context, 128,
                    [this](kept_packet& kept) {
                        kept.packet.packet = kept.bytes.data();
                        return peak_.take(kept.packet);
                    }),
          late_header_(context, *this) {}
    ~vorbis_sink() override;
    vorbis_sink(const vorbis_sink&) = delete;
    vorbis_sink& operator=(const vorbis_sink&) = delete;

    render_result begin(std::int32_t data_length) override;
    render_result end() override;
    bool held() const override { return late_header_.held(); }
    render_result complete() override {
        if (const render_result result = late_header_.complete(); !result.ok())
            return result;
        return write_pages(true);
    }

  protected:
    render_result encode(std::span<const std::int16_t> samples) override;

  private:
    // The audio does not depend on the comments: where the loudness is still
    // being measured, the encoding goes on and its packets wait.
    render_result write_header(const track_metadata& tags) override;
    render_result hand_on(kept_packet& kept) override;
    render_result put(const ogg_packet& packet) {
        kept_packet kept{{packet.packet, packet.packet + packet.bytes}, packet, ending_};
        if (const render_result result = decoding_.put(kept); !result.ok())
            return result;
        return late_header_.put(std::move(kept));
    }
    render_result submit(int frames);
    render_result encode_blocks();
    render_result write_pages(bool flush);

    destination& out_;
    const track_metadata& metadata_;
    double quality_;
    vorbis_peak peak_;
    decoding_beside<kept_packet> decoding_;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool started_ = false;
    // The audio is done: the packets made now are the last.
    bool ending_ = false;
    late_header<kept_packet> late_header_;
    // Frames waiting for a whole 1024 to be handed over.
    std::array<std::int16_t, 2 * frames_at_a_time> pending_{};
    int pending_frames_ = 0;
};

vorbis_sink::~vorbis_sink() {
    if (!started_)
        return;
    ogg_stream_clear(&stream_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
}

render_result vorbis_sink::write_pages(bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream_, &page) != 0
                 : ogg_stream_pageout(&stream_, &page) != 0) {
        const auto* header = reinterpret_cast<const std::byte*>(page.header);
        const auto* body = reinterpret_cast<const std::byte*>(page.body);
        if (const host::error reason =
                out_.append({header, static_cast<std::size_t>(page.header_len)}))
            return {reason};
        if (const host::error reason = out_.append({body, static_cast<std::size_t>(page.body_len)}))
            return {reason};
    }
    return {};
}

render_result vorbis_sink::begin(std::int32_t) {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    started_ = true;
    if (const int failed = vorbis_encode_init_vbr(&info_, channel_count, sample_rate,
                                                  static_cast<float>(quality_ / 10.0)))
        return render_result::library_failed("the Vorbis encoder failed: error " +
                                             std::to_string(failed));
    vorbis_analysis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
    // The same stream number for the same track, so that a run writes the same
    // bytes every time.
    ogg_stream_init(&stream_, metadata_.track_number);
    if (decoding_.wanted())
        if (const render_result result = peak_.begin(dsp_); !result.ok())
            return result;
    return late_header_.begin();
}

render_result vorbis_sink::write_header(const track_metadata& tags) {
    for (const auto& [name, value] : comments_for(tags, sample_rate))
        vorbis_comment_add_tag(&comment_, name.c_str(), value.c_str());
    if (tags.picture != nullptr)
        vorbis_comment_add_tag(&comment_, "METADATA_BLOCK_PICTURE",
                               picture_comment(*tags.picture).c_str());
    ogg_packet identification, comments, codebooks;
    if (const int failed =
            vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks))
        return render_result::library_failed("the Vorbis encoder failed: error " +
                                             std::to_string(failed));
    for (ogg_packet* packet : {&identification, &comments, &codebooks})
        if (ogg_stream_packetin(&stream_, packet) != 0)
            return {host::out_of_memory()};
    // The headers on pages of their own, before the audio, as the format asks.
    return write_pages(true);
}

render_result vorbis_sink::hand_on(kept_packet& kept) {
    kept.packet.packet = kept.bytes.data();
    // libogg's one failure: it could not grow its buffers, and has dropped
    // the stream.
    if (ogg_stream_packetin(&stream_, &kept.packet) != 0)
        return {host::out_of_memory()};
    return kept.last ? render_result{} : write_pages(false);
}

render_result vorbis_sink::submit(int frames) {
    float** channels = vorbis_analysis_buffer(&dsp_, frames_at_a_time);
    for (int i = 0; i < frames; ++i) {
        channels[0][i] = pending_[static_cast<std::size_t>(2 * i)] / 32768.0f;
        channels[1][i] = pending_[static_cast<std::size_t>(2 * i + 1)] / 32768.0f;
    }
    vorbis_analysis_wrote(&dsp_, frames);
    return encode_blocks();
}

// Encodes what libvorbis holds whole blocks of.
render_result vorbis_sink::encode_blocks() {
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1)
            if (const render_result result = put(packet); !result.ok())
                return result;
    }
    return {};
}

render_result vorbis_sink::encode(std::span<const std::int16_t> samples) {
    for (std::size_t at = 0; at + 1 < samples.size(); at += 2) {
        for (std::size_t side = 0; side < 2; ++side)
            pending_[2 * static_cast<std::size_t>(pending_frames_) + side] = samples[at + side];
        if (++pending_frames_ == frames_at_a_time) {
            pending_frames_ = 0;
            if (const render_result result = submit(frames_at_a_time); !result.ok())
                return result;
        }
    }
    return {};
}

render_result vorbis_sink::end() {
    if (pending_frames_ > 0) {
        if (const render_result result = submit(pending_frames_); !result.ok())
            return result;
        pending_frames_ = 0;
    }
    // No more audio: the last packet's granule position is the track's length.
    ending_ = true;
    vorbis_analysis_wrote(&dsp_, 0);
    if (const render_result result = encode_blocks(); !result.ok())
        return result;
    if (const render_result result = decoding_.finish(peak_); !result.ok())
        return result;
    if (const render_result result = late_header_.end(); !result.ok())
        return result;
    return late_header_.held() ? render_result{} : write_pages(true);
}

} // namespace

std::unique_ptr<track_sink> make_vorbis_sink(const sink_context& context) {
    return std::make_unique<vorbis_sink>(context);
}

} // namespace bgm
