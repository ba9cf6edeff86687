// The containers the tool writes, one row each: everything the rest of the
// program asks of a container but its sink's own work.
#pragma once

#include "encode/sink_context.hpp"
#include "measure/decoded_peak.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bgm {

// A container's option: its row's name, and its level (none: the row's default).
struct format_choice {
    std::string container;
    std::optional<double> level;
};

struct container {
    // As --version lists it, and as run_options names the choice.
    std::string_view name;
    // The long option that chooses it, "--flac[=LEVEL]"; empty for the one
    // written when no option chooses another.
    std::string_view option;
    // What the refusals call one of its files: "a WAV file".
    std::string_view file_words;
    std::string_view extension;
    // "=LEVEL": its default, and the refusal of a level out of range.
    double default_level;
    std::string_view level_refused;
    // Reads a level the option was given; false when it is out of range.
    bool (*read_level)(std::string_view text, double& level);
    // What the level is, and the range read_level takes, for a page or a
    // script to offer (--list=settings); an empty name for none (WAV).
    std::string_view level_name;
    double lowest_level;
    double highest_level;
    bool fractional_level;
    // Whether it holds a front cover (--picture).
    bool carries_picture;
    // Whether it carries the title, the numbers and the user's tags only
    // where --tags asks for them (WAV's LIST INFO chunk); the others always do.
    bool tags_asked_for;
    // Why it cannot carry the user's tag as given (--tag=NAME=VALUE), for a
    // refusal before anything is written; empty where it can.
    std::string (*tag_refused)(std::string_view name, std::string_view value);
    // What its audio decodes to at its peak, for the peak tags, where that
    // may pass the samples' own: a lossy format that carries a peak. Null
    // where the samples' peak is the file's, or it carries none (Opus).
    peak_meter_maker make_peak_meter;
    // Whether its sink, where it carries such a peak, decodes its own frames
    // beside the writing and hands their peak in (sink_context::peak), and
    // may end with its header held for the placing step to write
    // (track_sink::complete): no second encoding, and no worker waits for
    // the album. Else the measurement encodes its files again for the peak.
    bool peak_beside;
    // How its files take the loudness (--replaygain) measured beside their
    // encoding, where their tags come before the audio: not at all (it
    // carries none); patched into room left for it once the audio is out
    // (where the destination can go back); held, the audio encoded on and
    // kept until the loudness is known; or awaited before the audio, which
    // the header's own gain bears on. A sink that patches or awaits waits for
    // the measurement, which then takes every core it can, to be done
    // soonest. Its sink is made with it, and late_header.hpp follows it.
    late_loudness loudness;
    // What to say where this build cannot write it.
    std::string_view not_built;
    // The CPU milliseconds a minute of audio takes to encode at the default
    // level, on one core of the machine docs/speed.md names: a run's costliest
    // files start first. 0 for a plain copy, which already goes at the disk's
    // speed; the others, costing far more, go side by side.
    unsigned encoding_cost;
    // Whether its sink can cut a track's frames into pieces on workers.
    bool cuts;
    // What its library may take, to set up and to encode, without checking
    // that it got it: libvorbis and LAME crash where an allocation fails
    // instead of failing. A track of it starts only where that much is to be
    // had, and under a memory limit its tracks go one at a time. 0 where the
    // library reports a failed allocation as any other failure.
    std::size_t unchecked_bytes;
    // The frames per second of the decoded stream, in which loop points count.
    std::int32_t stream_rate;
    // Null where this build has no library for it.
    sink_maker make_sink;

    bool built() const { return make_sink != nullptr; }
    bool side_by_side() const { return encoding_cost > 0; }
    bool carries_gain() const { return loudness != late_loudness::none; }
    bool waits_for_loudness() const {
        return loudness == late_loudness::patched || loudness == late_loudness::awaited;
    }
    // The sink, made with the row's late loudness, behind the room its
    // library needs where it checks none.
    std::unique_ptr<track_sink> sink(const sink_context& context) const;
};

// A container as the run writes it: its row, and the level it is written at.
struct chosen_format {
    const container* row;
    double level;
};

std::span<const container> containers();

// The rows and levels of the formats chosen, in their order; none chosen: WAV.
std::vector<chosen_format> resolve_formats(std::span<const format_choice> chosen);

// The row of that name; a name that no row has is a fault of the caller's,
// and throws std::invalid_argument.
const container& container_named(std::string_view name);

// The names of the containers this build writes: "wav, flac".
std::string built_formats();

} // namespace bgm
