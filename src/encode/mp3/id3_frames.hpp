// The frames of a file's ID3v2.3 tag, set in LAME's context: MP3's tag, and
// the id3 chunk of a WAV file with --tags, which carry the same.
#pragma once

#include "tags/track_metadata.hpp"

#include <lame/lame.h>

#include <string>

namespace bgm {

// Every frame of the metadata but the cover; empty, or the words of a frame
// that LAME refused.
std::string set_id3_frames(lame_global_flags* lame, const track_metadata& known);

} // namespace bgm
