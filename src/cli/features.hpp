// The optional features that are no container, as rows as the containers
// are: whether this build has each, and what to say where it has not.
#pragma once

#include <string_view>

namespace bgm {

struct feature {
    // As on the command line.
    std::string_view option;
    bool built;
    std::string_view not_built;
};

// --play (SDL2), --replaygain (libebur128), --list=json (nlohmann/json).
const feature& play_feature();
const feature& loudness_feature();
const feature& json_feature();

// Prints the feature's not_built line where this build lacks it: false then.
bool feature_built(const feature& wanted);

} // namespace bgm
