#include "encode/opus/opus_resampler.hpp"

#include "bgm/audio.hpp"

#include <algorithm>
#include <cmath>

namespace bgm {

namespace {

// The samples of a frame, as the buffers count them.
constexpr std::size_t frame_samples = channel_count;

} // namespace

bool opus_resampler::start(std::int64_t frames, std::int64_t out_frames, bool whole) {
    out_frames_ = out_frames;
    given_ = 0;
    to_drop_ = 0;
    // A whole track keeps the plain rate, its end trimmed or padded to the
    // length libopusenc's own resampling gave, which files written before have.
    ratio_ = whole || frames == 0 ? static_cast<double>(opus_rate) / sample_rate
                                  : static_cast<double>(out_frames) / static_cast<double>(frames);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the run already spreads its tracks over the cores.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_.reset(soxr_create(sample_rate, sample_rate * ratio_, frame_samples, &error, &io,
                                 &quality, &runtime));
    return error == nullptr && resampler_ != nullptr;
}

void opus_resampler::surround(std::span<const std::int16_t> before,
                              std::span<const std::int16_t> after) {
    // The frames made from `before` are dropped: as many as it lasts at the
    // new rate, to the nearest, so that the file is shifted by less than half
    // a frame, the same all through it.
    const auto before_frames = static_cast<double>(before.size() / frame_samples);
    to_drop_ = std::llround(before_frames * ratio_);
    // Those the filter gives back at once go now; the rest with the first
    // frames of the file's own.
    (void)take(process(before));
    after_.assign(after.begin(), after.end());
}

std::size_t opus_resampler::process(std::span<const std::int16_t> samples) {
    const std::size_t in_frames = samples.size() / frame_samples;
    // No input at all would tell libsoxr that the input has ended.
    if (in_frames == 0)
        return 0;
    // ratio_ times as many, and room for what the filter had kept back.
    out_.resize(frame_samples *
                (static_cast<std::size_t>(static_cast<double>(in_frames) * ratio_) + 64));
    std::size_t made = 0;
    std::size_t taken = 0;
    soxr_process(resampler_.get(), samples.data(), in_frames, &taken, out_.data(),
                 out_.size() / frame_samples, &made);
    return made;
}

std::span<const float> opus_resampler::convert(std::span<const std::int16_t> samples) {
    return take(process(samples));
}

std::span<const float> opus_resampler::finish() {
    std::vector<float> rest;
    const std::size_t made = process(after_);
    rest.assign(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(frame_samples * made));
    out_.assign(frame_samples * 4096, 0.0F);
    for (std::size_t flushed = 1; flushed > 0;) {
        soxr_process(resampler_.get(), nullptr, 0, nullptr, out_.data(),
                     out_.size() / frame_samples, &flushed);
        rest.insert(rest.end(), out_.begin(),
                    out_.begin() + static_cast<std::ptrdiff_t>(frame_samples * flushed));
    }
    // Silence up to the end, where the filter gave fewer frames than are
    // still to be dropped and kept.
    const auto needed = frame_samples * static_cast<std::size_t>(to_drop_ + out_frames_ - given_);
    if (rest.size() < needed)
        rest.resize(needed, 0.0F);
    out_ = std::move(rest);
    return take(out_.size() / frame_samples);
}

std::span<const float> opus_resampler::take(std::size_t frames) {
    const auto dropped = static_cast<std::size_t>(
        std::min<std::int64_t>(to_drop_, static_cast<std::int64_t>(frames)));
    to_drop_ -= static_cast<std::int64_t>(dropped);
    const auto left = static_cast<std::size_t>(out_frames_ - given_);
    const std::size_t kept = std::min(frames - dropped, left);
    given_ += static_cast<std::int64_t>(kept);
    return {out_.data() + frame_samples * dropped, frame_samples * kept};
}

} // namespace bgm
