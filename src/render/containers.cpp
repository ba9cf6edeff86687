/*
 * Keeps one table row per output container and answers lookups by name. Each row pairs its names
 * and messages with the function that reads its level and the one that makes its sink. Whether
 * libFLAC was built in changes only two values of the FLAC row, so that row is present in each
 * build and can explain its own refusal.
 */
#include "render/containers.hpp"

#include "render/wav_sink.hpp"
#ifdef BGM_HAVE_FLAC
#include "render/flac_sink.hpp"
#endif

#include <array>

namespace bgm {

namespace {

// For a container without levels: refuses whatever text it is given and leaves the level as it
// was.
bool no_level(std::string_view, double&) {
    return false;
}

// One digit, 0 to 8, as libFLAC numbers its levels.
bool read_flac_level(std::string_view text, double& level) {
    // The size is tested first, so empty text is refused before text[0] is read, and "10" is
    // refused rather than taken as 1.
    if (text.size() != 1 || text[0] < '0' || text[0] > '8')
        return false;
    level = text[0] - '0';
    return true;
}

#ifdef BGM_HAVE_FLAC
constexpr bool flac_built = true;
constexpr auto flac_sink_maker = make_flac_sink;
#else
constexpr bool flac_built = false;
constexpr auto flac_sink_maker = make_wav_sink; // never called: the option is refused
#endif

const std::array<container, 2> table = {{
    {"wav", "", ".wav", 0, "", no_level, true, "", false, make_wav_sink},
    {"flac", "flac", ".flac", 5, "flac level must be 0-8", read_flac_level, flac_built,
     "this build has no FLAC support: build it with libFLAC (on Debian, install libflac-dev) "
     "to write FLAC",
     true, flac_sink_maker},
}};

} // namespace

std::span<const container> containers() {
    return table;
}

// An unknown name gets the first row, so wav must stay at the front of the table.
const container& container_named(std::string_view name) {
    for (const container& row : table)
        if (row.name == name)
            return row;
    return table.front();
}

// Gives "wav, flac" with libFLAC and "wav" without it, in table order.
std::string built_formats() {
    std::string names;
    for (const container& row : table) {
        if (!row.built)
            continue;
        if (!names.empty())
            names += ", ";
        names += row.name;
    }
    return names;
}

} // namespace bgm
