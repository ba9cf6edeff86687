/*
 * Turns interleaved 16-bit 44100 Hz frames into 48000 Hz floats through libsoxr, holding the total
 * to a length fixed at the start. start() works out that length and has to come first; convert()
 * then takes the audio in pieces and finish() empties the filter. Both hand their result out
 * through take(), which counts it in given_, as a view of out_ that the next call overwrites.
 */
#include "encode/opus_resampler.hpp"

#include "bgm/audio.hpp"

#include <algorithm>

namespace bgm {

namespace {

constexpr std::int64_t opus_rate = 48000;
constexpr std::size_t channels = channel_count;

} // namespace

// Adding sample_rate - 1 before dividing rounds up: 44100 frames give 48000, and 1 frame gives
// 92099 / 44100 = 2.
bool opus_resampler::start(std::int64_t frames) {
    // The length libopusenc gave its own resampled streams, which files
    // written before keep: ceil(N x 48000/44100).
    out_frames_ = (frames * opus_rate + sample_rate - 1) / sample_rate;
    given_ = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the run already spreads its tracks over the cores.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_.reset(
        soxr_create(sample_rate, opus_rate, channels, &error, &io, &quality, &runtime));
    return error == nullptr && resampler_ != nullptr;
}

std::span<const float> opus_resampler::convert(std::span<const std::int16_t> samples) {
    const std::size_t in_frames = samples.size() / channels;
    // 48000/44100 of them, and room for what the filter had kept back.
    out_.resize(channels * (in_frames * 160 / 147 + 64));
    std::size_t made = 0;
    std::size_t taken = 0;
    soxr_process(resampler_.get(), samples.data(), in_frames, &taken, out_.data(),
                 out_.size() / channels, &made);
    return take(made);
}

std::span<const float> opus_resampler::finish() {
    std::size_t made = 0;
    out_.assign(channels * 4096, 0.0F);
    std::vector<float> rest;
    do {
        // A null input tells libsoxr that no more audio comes, so it releases what the filter
        // holds, a buffer at a time, until a call yields nothing.
        soxr_process(resampler_.get(), nullptr, 0, nullptr, out_.data(), out_.size() / channels,
                     &made);
        rest.insert(rest.end(), out_.begin(),
                    out_.begin() + static_cast<std::ptrdiff_t>(channels * made));
    } while (made > 0);
    // Clamped at zero, as a surplus would otherwise turn into a huge unsigned count; take() cuts
    // the surplus off.
    const auto missing = static_cast<std::size_t>(std::max<std::int64_t>(
        0, out_frames_ - given_ - static_cast<std::int64_t>(rest.size() / channels)));
    rest.resize(rest.size() + channels * missing, 0.0F);
    out_ = std::move(rest);
    return take(out_.size() / channels);
}

std::span<const float> opus_resampler::take(std::size_t frames) {
    const auto left = static_cast<std::size_t>(out_frames_ - given_);
    frames = std::min(frames, left);
    given_ += static_cast<std::int64_t>(frames);
    return {out_.data(), channels * frames};
}

} // namespace bgm
