// An M4A file's tags, as iTunes and the engines read them: the ilst under
// moov/udta/meta, written by TagLib into the muxed file's bytes.
#pragma once

#include "render/track_sink.hpp"
#include "tags/track_metadata.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bgm {

// What Apple's players read for the exact length (iTunSMPB): the priming,
// the padding after the track's last frame, and the track's frames.
struct gapless_info {
    std::int64_t priming = 0;
    std::int64_t padding = 0;
    std::int64_t frames = 0;
};

std::string itunes_smpb(const gapless_info& gapless);

// The title, numbers, the user's tags, the loop, the gains and the cover,
// each in its own item where iTunes has one, the rest as freeform items
// "----:com.apple.iTunes:NAME" whose values are plain text, as the engines'
// readers take digits from them.
render_result tag_m4a(std::vector<std::uint8_t>& file, const track_metadata& tags,
                      const gapless_info& gapless);

// Why an item cannot carry the user's tag as given; empty where it can.
std::string m4a_tag_refused(std::string_view name, std::string_view value);

} // namespace bgm
