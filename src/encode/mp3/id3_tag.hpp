// A WAV file's id3 chunk (--tags): an ID3v2.3 tag holding the frames an MP3
// file of the track holds, with text beyond ASCII in UTF-16, which the
// readers that garble the LIST INFO chunk's text show as written.
#pragma once

#include "tags/track_metadata.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bgm {

// The tag's bytes; none where this build has no LAME to make them, or LAME
// could not.
std::vector<std::byte> id3_chunk_tag(const track_metadata& metadata);

// A GENRE as LAME writes it into TCON, which is not always as given: LAME
// writes a genre it matches, loosely, to an entry of ID3's list as the list
// spells it ("pop" and "(Rock)" as "Pop" and "Rock"). The genre itself where
// this build has no LAME.
std::string id3_genre_as_written(std::string_view genre);

} // namespace bgm
