// The containers the tool writes, one row each: everything the rest of the
// program asks of a container but its sink's own work.
#pragma once

#include "encode/track_metadata.hpp"
#include "play/track_sink.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bgm {

class destination;

struct container {
    // As --version lists it, and as run_options names the choice.
    std::string_view name;
    // The long option that chooses it, "--flac[=LEVEL]"; empty for the one
    // written when no option chooses another.
    std::string_view option;
    std::string_view extension;
    // "=LEVEL": its default, and the refusal of a level out of range.
    double default_level;
    std::string_view level_refused;
    // Reads a level the option was given; false when it is out of range.
    bool (*read_level)(std::string_view text, double& level);
    // Whether this build can write it, and what to say where it cannot.
    bool built;
    std::string_view not_built;
    // Encoding costs far more than copying: such tracks go side by side; a
    // plain copy already goes at the disk's speed.
    bool side_by_side;
    // Its library crashes where an allocation fails, instead of failing: under
    // a memory limit its tracks go one at a time, with nothing beside them to
    // take the room one was found.
    bool crashes_short_of_memory;
    // The frames per second of the decoded stream, in which loop points count.
    std::int32_t stream_rate;
    std::unique_ptr<track_sink> (*make_sink)(destination& out, const track_metadata& metadata,
                                             double level, piece_pool& pool);
};

std::span<const container> containers();

// The row of that name; the first, the plain one, where no row has it.
const container& container_named(std::string_view name);

// The names of the containers this build writes: "wav, flac".
std::string built_formats();

} // namespace bgm
