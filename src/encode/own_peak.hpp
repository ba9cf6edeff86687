// The decoded peak of a file that must be measured before it is written (on
// standard output, under a memory limit, or written in turn on one thread):
// the format's own sink, its bytes going nowhere, decoding its own frames as
// it does for the file, so that the peak is the file's.
#pragma once

#include "encode/sink_context.hpp"
#include "measure/decoded_peak.hpp"

#include <memory>

namespace bgm {

std::unique_ptr<decoded_peak_meter> own_peak_meter(sink_maker make, double level);

} // namespace bgm
