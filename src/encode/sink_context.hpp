// What a container's sink is made with, one record for every format, so that
// the next format's need is one more field.
#pragma once

#include "output/destination.hpp"
#include "render/track_sink.hpp"
#include "tags/track_metadata.hpp"

#include <memory>

namespace bgm {

class executor;

struct sink_context {
    destination& out;
    const track_metadata& metadata;
    // The level of the format's option, or its default.
    double level;
    // The workers to cut the track's frames on, or none: the track is then
    // encoded whole, by one encoder.
    executor* pool = nullptr;
};

using sink_maker = std::unique_ptr<track_sink> (*)(const sink_context& context);

} // namespace bgm
