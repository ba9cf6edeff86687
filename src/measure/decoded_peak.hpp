// The largest sample a lossy file decodes to, which may pass full scale: what
// a player guards against clipping with, and what the scanners of ReplayGain
// measure. The encoder is set up as the format's sink sets it up, so that the
// audio it makes is the file's.
#pragma once

#include "render/track_sink.hpp"

#include <memory>

namespace bgm {

class decoded_peak_meter : public track_sink {
  public:
    // Once the audio has ended: 1.0 for full scale.
    virtual double peak() const = 0;
};

// Null where the samples' own peak is the file's (a lossless container), or
// where the format carries no peak.
using peak_meter_maker = std::unique_ptr<decoded_peak_meter> (*)(double level);

} // namespace bgm
