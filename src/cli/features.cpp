// The one place that asks the build which optional features it has; the
// containers' rows do the same for the formats.
#include "cli/features.hpp"

#include "text/say.hpp"

#include <string>

namespace bgm {

namespace {

#ifdef BGM_HAVE_PLAY
constexpr bool has_play = true;
#else
constexpr bool has_play = false;
#endif
#ifdef BGM_HAVE_LOUDNESS
constexpr bool has_loudness = true;
#else
constexpr bool has_loudness = false;
#endif
#ifdef BGM_HAVE_JSON
constexpr bool has_json = true;
#else
constexpr bool has_json = false;
#endif

constexpr feature play{"--play", has_play, "--play is not built in (it needs libsdl2-dev)"};
constexpr feature loudness{"--replaygain", has_loudness,
                           "--replaygain is not built in (it needs libebur128-dev)"};
constexpr feature json{"--list=json", has_json,
                       "--list=json is not built in (it needs nlohmann-json3-dev)"};

} // namespace

const feature& play_feature() {
    return play;
}

const feature& loudness_feature() {
    return loudness;
}

const feature& json_feature() {
    return json;
}

bool feature_built(const feature& wanted) {
    if (!wanted.built)
        say("%s\n", std::string(wanted.not_built).c_str());
    return wanted.built;
}

} // namespace bgm
