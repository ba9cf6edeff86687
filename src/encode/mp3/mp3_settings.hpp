// LAME as an MP3 file's sink sets it up.
#pragma once

#include "render/track_sink.hpp"

#include <lame/lame.h>

#include <cstddef>

namespace bgm {

// The file's encoder settings.
render_result set_up_lame(lame_global_flags* lame, double quality);

// LAME's own bound on what a call may give back of that many frames; a
// flush's, of none.
constexpr std::size_t encoded_bound(std::size_t frames) {
    return frames * 5 / 4 + 7200;
}

// What LAME's encoding call returned: the bytes it made, or its error.
render_result encoded_result(int bytes);

} // namespace bgm
