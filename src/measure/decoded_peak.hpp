// The largest sample a lossy file decodes to, which may pass full scale: what
// a player guards against clipping with, and what the scanners of ReplayGain
// measure. A lossy sink decodes its own frames as it writes them, and hands
// the peak on once its audio is encoded; a meter is such a sink whose bytes
// go nowhere, for a file that must be measured before it is written.
#pragma once

#include "render/track_sink.hpp"

#include <memory>

namespace bgm {

// Where a sink hands the peak of its decoded frames: 1.0 for full scale.
class peak_report {
  public:
    virtual void decoded_peak(double peak) = 0;

  protected:
    ~peak_report() = default;
};

class decoded_peak_meter : public track_sink {
  public:
    // Once the audio has ended: 1.0 for full scale.
    virtual double peak() const = 0;
};

// Null where the samples' own peak is the file's (a lossless container), or
// where the format carries no peak.
using peak_meter_maker = std::unique_ptr<decoded_peak_meter> (*)(double level);

} // namespace bgm
