// What a container's sink is made with, one record for every format, so that
// the next format's need is one more field.
#pragma once

#include "measure/decoded_peak.hpp"
#include "output/destination.hpp"
#include "render/track_sink.hpp"
#include "tags/track_metadata.hpp"

#include <memory>

namespace bgm {

class executor;

// How a container's files take a loudness measured beside their encoding, as
// its row says (containers.hpp); late_header.hpp writes their header so.
enum class late_loudness { none, patched, held, awaited };

struct sink_context {
    destination& out;
    const track_metadata& metadata;
    // The level of the format's option, or its default.
    double level;
    // The workers to cut the track's frames on, or none: the track is then
    // encoded whole, by one encoder.
    executor* pool = nullptr;
    // The row's, which its sink is made with; a sink made without its row
    // waits for a late loudness, which is always right, only slower.
    late_loudness loudness = late_loudness::awaited;
    // Where a lossy sink hands the peak its own frames decode to; none where
    // nothing asks for it.
    peak_report* peak = nullptr;
    // Whether the sink may end with its header still held, the loudness not
    // yet known, for its caller to finish once it is (track_sink::complete);
    // else it waits for it in end().
    bool may_hold = false;
    // The run's threads, for a lossy sink to decode its frames on beside its
    // encoding; none: it decodes each as it is made.
    executor* decoding = nullptr;
};

using sink_maker = std::unique_ptr<track_sink> (*)(const sink_context& context);

} // namespace bgm
