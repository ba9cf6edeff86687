#include "encode/mp3/id3_tag.hpp"

namespace bgm {

// Without LAME a WAV file keeps its LIST INFO chunk alone.
std::vector<std::byte> id3_chunk_tag(const track_metadata&) {
    return {};
}

std::string id3_genre_as_written(std::string_view genre) {
    return std::string(genre);
}

} // namespace bgm
