// MP3's decoded peak: LAME decodes each frame it makes, unclipped, as a
// player would, and keeps the largest sample. The frames are the file's.
// LAME's decoder (mpglib) fills its tables in globals the first time one
// starts, marking them filled before it has, and decodes each frame into one
// static buffer: the peak meters take turns, or one's frames come out in
// another's samples.
#include "encode/mp3/mp3_settings.hpp"
#include "encode/mp3/mp3_sink.hpp"
#include "encode/owned.hpp"

#include "bgm/audio.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace bgm {

namespace {

std::mutex decoder_turn;

class mp3_peak_encoder final : public encoding_sink {
  public:
    explicit mp3_peak_encoder(double quality) : quality_(quality) {}
    ~mp3_peak_encoder() override {
        const std::lock_guard turn(decoder_turn);
        lame_.reset();
    }
    mp3_peak_encoder(const mp3_peak_encoder&) = delete;
    mp3_peak_encoder& operator=(const mp3_peak_encoder&) = delete;

    render_result begin(std::int32_t) override {
        const std::lock_guard turn(decoder_turn);
        lame_.reset(lame_init());
        if (lame_ == nullptr)
            return {host::out_of_memory()};
        return set_up_lame(lame_.get(), quality_, true);
    }
    render_result end() override {
        const std::lock_guard turn(decoder_turn);
        encoded_.resize(encoded_bound(0));
        return encoded_result(
            lame_encode_flush(lame_.get(), encoded_.data(), static_cast<int>(encoded_.size())));
    }
    // LAME's peak counts 32768 for full scale.
    double peak() const { return lame_get_PeakSample(lame_.get()) / 32768.0; }

  protected:
    render_result encode(std::span<const std::int16_t> samples) override {
        samples_.assign(samples.begin(), samples.end());
        const std::size_t frames = samples_.size() / channel_count;
        encoded_.resize(encoded_bound(frames));
        const std::lock_guard turn(decoder_turn);
        return encoded_result(
            lame_encode_buffer_interleaved(lame_.get(), samples_.data(), static_cast<int>(frames),
                                           encoded_.data(), static_cast<int>(encoded_.size())));
    }

  private:
    double quality_;
    owned<lame_global_flags, lame_close> lame_;
    std::vector<short> samples_;
    std::vector<unsigned char> encoded_;
};

class mp3_peak_meter final : public decoded_peak_meter {
  public:
    explicit mp3_peak_meter(double quality) : encoder_(quality) {}
    render_result begin(std::int32_t data_length) override { return encoder_.begin(data_length); }
    render_result write(std::span<const std::byte> audio) override { return encoder_.write(audio); }
    render_result end() override { return encoder_.end(); }
    double peak() const override { return encoder_.peak(); }

  private:
    mp3_peak_encoder encoder_;
};

} // namespace

std::unique_ptr<decoded_peak_meter> make_mp3_peak_meter(double level) {
    return std::make_unique<mp3_peak_meter>(level);
}

} // namespace bgm
