// M4A's decoded peak where the measurement must encode the track a second
// time (files measured before they are written, or written in turn on the
// calling thread, or a file whose sink handed in none): the sink's encoder,
// set up alike, into the aac_peak the sink decodes its own packets with.
#include "encode/m4a/aac_encoder.hpp"
#include "encode/m4a/aac_peak.hpp"
#include "encode/m4a/m4a_sink.hpp"

#include <vector>

namespace bgm {

namespace {

class m4a_peak_encoder final : public encoding_sink {
  public:
    explicit m4a_peak_encoder(double kbps) : kbps_(kbps) {}

    render_result begin(std::int32_t) override {
        if (const render_result result = encoder_.open(kbps_); !result.ok())
            return result;
        return decoder_.open(encoder_);
    }
    render_result end() override {
        if (const render_result result = encoder_.flush(made_); !result.ok())
            return result;
        if (const render_result result = decode(); !result.ok())
            return result;
        return decoder_.finish(encoder_.frames_in());
    }
    double peak() const { return decoder_.peak(); }

  protected:
    render_result encode(std::span<const std::int16_t> samples) override {
        if (const render_result result = encoder_.encode(samples, made_); !result.ok())
            return result;
        return decode();
    }

  private:
    render_result decode() {
        for (const aac_packet& packet : made_)
            if (const render_result result = decoder_.take(packet); !result.ok())
                return result;
        made_.clear();
        return {};
    }

    double kbps_;
    aac_encoder encoder_;
    aac_peak decoder_;
    std::vector<aac_packet> made_;
};

class m4a_peak_meter final : public decoded_peak_meter {
  public:
    explicit m4a_peak_meter(double kbps) : encoder_(kbps) {}
    render_result begin(std::int32_t data_length) override { return encoder_.begin(data_length); }
    render_result write(std::span<const std::byte> audio) override { return encoder_.write(audio); }
    render_result end() override { return encoder_.end(); }
    double peak() const override { return encoder_.peak(); }

  private:
    m4a_peak_encoder encoder_;
};

} // namespace

std::unique_ptr<decoded_peak_meter> make_m4a_peak_meter(double level) {
    return std::make_unique<m4a_peak_meter>(level);
}

} // namespace bgm
