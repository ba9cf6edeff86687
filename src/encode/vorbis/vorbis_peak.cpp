// Vorbis's decoded peak: the sink's own Ogg pages, decoded as a player
// decodes them, with libvorbis's synthesis.
#include "encode/vorbis/vorbis_sink.hpp"

#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bgm {

namespace {

class vorbis_decoder final : public destination {
  public:
    vorbis_decoder() {
        ogg_sync_init(&sync_);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~vorbis_decoder() override {
        if (headers_ == 3) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        if (stream_started_)
            ogg_stream_clear(&stream_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        ogg_sync_clear(&sync_);
    }
    vorbis_decoder(const vorbis_decoder&) = delete;
    vorbis_decoder& operator=(const vorbis_decoder&) = delete;

    host::error append(std::span<const std::byte> bytes) override {
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(bytes.size()));
        if (buffer == nullptr)
            return host::out_of_memory();
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync_, static_cast<long>(bytes.size()));
        ogg_page page;
        while (ogg_sync_pageout(&sync_, &page) == 1) {
            if (!stream_started_)
                stream_started_ = ogg_stream_init(&stream_, ogg_page_serialno(&page)) == 0;
            if (!stream_started_ || ogg_stream_pagein(&stream_, &page) != 0)
                return host::out_of_memory();
            ogg_packet packet;
            while (ogg_stream_packetout(&stream_, &packet) == 1)
                if (const host::error reason = take(packet))
                    return reason;
        }
        return appended({}, bytes.size());
    }
    host::copy_result copy(const host::data_file&, std::int64_t, std::span<std::byte>) override {
        return {host::failure::library};
    }
    bool can_patch() const override { return false; }
    host::error patch(std::int64_t, std::span<const std::byte>) override {
        return host::failure::library;
    }

    double peak() const { return peak_; }

  private:
    host::error take(ogg_packet& packet) {
        if (headers_ < 3) {
            if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
                return host::failure::library;
            if (++headers_ == 3 &&
                (vorbis_synthesis_init(&dsp_, &info_) != 0 || vorbis_block_init(&dsp_, &block_)))
                return host::out_of_memory();
            return {};
        }
        if (vorbis_synthesis(&block_, &packet) == 0)
            vorbis_synthesis_blockin(&dsp_, &block_);
        float** channels = nullptr;
        for (int frames; (frames = vorbis_synthesis_pcmout(&dsp_, &channels)) > 0;) {
            for (int channel = 0; channel < info_.channels; ++channel)
                for (int i = 0; i < frames; ++i)
                    peak_ = std::max(peak_, static_cast<double>(std::fabs(channels[channel][i])));
            vorbis_synthesis_read(&dsp_, frames);
        }
        return {};
    }

    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    bool stream_started_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    int headers_ = 0;
    double peak_ = 0;
};

// The format's own sink, without tags, into the decoder.
class vorbis_peak_meter final : public decoded_peak_meter {
  public:
    explicit vorbis_peak_meter(double quality)
        : sink_(make_vorbis_sink({decoder_, untagged_, quality, nullptr})) {}

    render_result begin(std::int32_t data_length) override { return sink_->begin(data_length); }
    render_result write(std::span<const std::byte> audio) override { return sink_->write(audio); }
    render_result end() override { return sink_->end(); }
    double peak() const override { return decoder_.peak(); }

  private:
    vorbis_decoder decoder_;
    track_metadata untagged_;
    std::unique_ptr<track_sink> sink_;
};

} // namespace

std::unique_ptr<decoded_peak_meter> make_vorbis_peak_meter(double quality) {
    return std::make_unique<vorbis_peak_meter>(quality);
}

} // namespace bgm
