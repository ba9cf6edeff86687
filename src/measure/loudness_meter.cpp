/*
 * Feeds 16-bit samples to libebur128 and reads back the integrated loudness and the sample peak.
 * begin makes the library's state, encode adds each chunk to it, and lufs and peak query what has
 * gathered, so begin must have succeeded before any of them is called. album_lufs queries the
 * states of several meters together.
 */
#include "measure/loudness_meter.hpp"

#include "bgm/audio.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bgm {

struct loudness_meter::state {
    ebur128_state* meter = nullptr;
    ~state() {
        if (meter != nullptr)
            ebur128_destroy(&meter);
    }
};

namespace {

std::optional<double> finite(double lufs) {
    // Silence measures as minus infinity.
    return std::isfinite(lufs) ? std::optional(lufs) : std::nullopt;
}

} // namespace

loudness_meter::loudness_meter() : state_(std::make_unique<state>()) {}

loudness_meter::~loudness_meter() = default;

render_result loudness_meter::begin(std::int32_t) {
    state_->meter = ebur128_init(unsigned{channel_count}, static_cast<unsigned long>(sample_rate),
                                 EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    return state_->meter == nullptr ? render_result{host::out_of_memory()} : render_result{};
}

// The library counts frames, not samples: with two channels, 2048 samples are 1024 frames.
render_result loudness_meter::encode(std::span<const std::int16_t> samples) {
    // Its one failure is an allocation, for the blocks' list.
    if (ebur128_add_frames_short(state_->meter, samples.data(), samples.size() / channel_count) !=
        EBUR128_SUCCESS)
        return {host::out_of_memory()};
    return {};
}

std::optional<double> loudness_meter::lufs() const {
    double lufs = 0;
    if (ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return finite(lufs);
}

double loudness_meter::peak() const {
    double peak = 0;
    for (unsigned channel = 0; channel < unsigned{channel_count}; ++channel) {
        double of_channel = 0;
        // The loudest channel decides: 0.4 and 0.7 give 0.7. A channel that cannot be read adds
        // nothing.
        if (ebur128_sample_peak(state_->meter, channel, &of_channel) == EBUR128_SUCCESS)
            peak = std::max(peak, of_channel);
    }
    return peak;
}

std::optional<double> album_lufs(std::span<const loudness_meter* const> meters) {
    std::vector<ebur128_state*> states;
    for (const loudness_meter* meter : meters)
        states.push_back(meter->state_->meter);
    double lufs = 0;
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return finite(lufs);
}

} // namespace bgm
