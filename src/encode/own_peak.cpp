/*
 * Finds the peak of an encoded track by running a real sink whose bytes are thrown away. The meter
 * passes begin(), write() and end() on to that sink, which reports back through decoded_peak(),
 * and peak() gives the largest value reported so far.
 */
#include "encode/own_peak.hpp"

#include <algorithm>

namespace bgm {

namespace {

// Takes what a sink writes, and keeps none of it.
class nowhere final : public destination {
  public:
    host::error append(std::span<const std::byte> bytes) override {
        return appended({}, bytes.size());
    }
    host::copy_result copy(const host::data_file&, std::int64_t, std::span<std::byte>) override {
        return {host::failure::library};
    }
    bool can_patch() const override { return false; }
    host::error patch(std::int64_t, std::span<const std::byte>) override {
        return host::failure::library;
    }
};

class own_peak final : public decoded_peak_meter, peak_report {
  public:
    // No pool, so the track is encoded whole, and no late loudness to wait for.
    own_peak(sink_maker make, double level)
        : sink_(make({out_, untagged_, level, nullptr, late_loudness::none, this})) {}

    render_result begin(std::int32_t data_length) override { return sink_->begin(data_length); }
    render_result write(std::span<const std::byte> audio) override { return sink_->write(audio); }
    render_result end() override { return sink_->end(); }
    double peak() const override { return peak_; }

  private:
    void decoded_peak(double peak) override { peak_ = std::max(peak_, peak); }

    // The sink is built with references to out_ and untagged_ and reports into peak_, so sink_
    // stays declared last: made after them, destroyed before them.
    nowhere out_;
    track_metadata untagged_;
    double peak_ = 0;
    std::unique_ptr<track_sink> sink_;
};

} // namespace

std::unique_ptr<decoded_peak_meter> own_peak_meter(sink_maker make, double level) {
    return std::make_unique<own_peak>(make, level);
}

} // namespace bgm
