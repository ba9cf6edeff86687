// The track's 44100 Hz frames as the 48000 Hz frames an Opus stream holds,
// resampled here rather than inside libopusenc, so that the encoder is handed
// exactly the frames the file must decode to: a leading run that the header's
// pre-skip hides, then the file's frames.
#pragma once

#include "encode/owned.hpp"

#include <soxr.h>

#include <cstdint>
#include <span>
#include <vector>

namespace bgm {

// The one rate of every Opus stream.
inline constexpr std::int64_t opus_rate = 48000;

class opus_resampler {
  public:
    // Ready for `frames` frames at 44100 Hz, which give exactly `out_frames`:
    // a whole track at 48000/44100, a part of one stretched by a few parts in
    // a million so that its length is a whole number of frames. False where
    // libsoxr could not be set up (its memory).
    bool start(std::int64_t frames, std::int64_t out_frames, bool whole);

    // Before the first frames: what is heard before them and after the last,
    // so that the filter sees across both ends, as it does inside the track.
    void surround(std::span<const std::int16_t> before, std::span<const std::int16_t> after);

    // The 48 kHz frames, left and right in turn, that `samples` (16-bit, left
    // and right in turn) make, never past the file's end; the span lives
    // until the next call.
    std::span<const float> convert(std::span<const std::int16_t> samples);
    // The frames that were still in the filter, then silence up to the end.
    std::span<const float> finish();

  private:
    std::span<const float> take(std::size_t frames);
    std::size_t process(std::span<const std::int16_t> samples);

    owned<soxr, soxr_delete> resampler_;
    double ratio_ = 1;
    std::vector<float> out_;
    std::vector<std::int16_t> after_;
    std::int64_t out_frames_ = 0;
    std::int64_t given_ = 0;
    // Frames made from what came before the file, not its own.
    std::int64_t to_drop_ = 0;
};

} // namespace bgm
