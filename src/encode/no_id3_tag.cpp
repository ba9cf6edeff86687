#include "encode/id3_tag.hpp"

namespace bgm {

// Without LAME a WAV file keeps its LIST INFO chunk alone.
std::vector<std::byte> id3_chunk_tag(const track_metadata&) {
    return {};
}

} // namespace bgm
