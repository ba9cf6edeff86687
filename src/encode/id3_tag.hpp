// A WAV file's id3 chunk (--tags): an ID3v2.3 tag holding the frames an MP3
// file of the track holds, with text beyond ASCII in UTF-16, which the
// readers that garble the LIST INFO chunk's text show as written.
#pragma once

#include "encode/track_metadata.hpp"

#include <cstddef>
#include <vector>

namespace bgm {

// The tag's bytes; none where this build has no LAME to make them, or LAME
// could not.
std::vector<std::byte> id3_chunk_tag(const track_metadata& metadata);

} // namespace bgm
