// The track's 44100 Hz frames as the 48000 Hz frames an Opus stream holds,
// resampled here rather than inside libopusenc, so that the encoder is handed
// exactly the frames the file must decode to: a leading run that the header's
// pre-skip hides, then ceil(N x 160/147) frames of the track.
#pragma once

#include "encode/owned.hpp"

#include <soxr.h>

#include <cstdint>
#include <span>
#include <vector>

namespace bgm {

class opus_resampler {
  public:
    // Ready for `frames` frames at 44100 Hz, which give `out_frames()`; false
    // where libsoxr could not be set up (its memory).
    bool start(std::int64_t frames);
    std::int64_t out_frames() const { return out_frames_; }

    // The 48 kHz frames, left and right in turn, that `samples` (16-bit, left
    // and right in turn) make, never past out_frames() in all; the span lives
    // until the next call.
    std::span<const float> convert(std::span<const std::int16_t> samples);
    // The frames that were still in the filter, then silence up to out_frames().
    std::span<const float> finish();

  private:
    std::span<const float> take(std::size_t frames);

    owned<soxr, soxr_delete> resampler_;
    std::vector<float> out_;
    std::int64_t out_frames_ = 0;
    std::int64_t given_ = 0;
};

} // namespace bgm
