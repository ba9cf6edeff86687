// How each container's option reads its level, and which tags each refuses:
// what the table of containers names for its rows, kept apart from it.
#pragma once

#include <string>
#include <string_view>

namespace bgm {

// Each level's range, as its option reads it and as the listing gives it.
struct level_range {
    double lowest;
    double highest;
};
inline constexpr level_range flac_levels{0, 8};
inline constexpr level_range vorbis_qualities{-1, 10};
inline constexpr level_range opus_bitrates{6, 256};
inline constexpr level_range mp3_qualities{0, 9};
inline constexpr level_range m4a_bitrates{32, 320};

// The tags a container carries as given, whatever they are.
std::string any_tag(std::string_view name, std::string_view value);
std::string mp3_tag_refused(std::string_view name, std::string_view value);

// Each reads its option's level into level; false where it is out of range.
bool no_level(std::string_view text, double& level);
bool read_flac_level(std::string_view text, double& level);
bool read_vorbis_quality(std::string_view text, double& level);
bool read_opus_bitrate(std::string_view text, double& level);
bool read_mp3_quality(std::string_view text, double& level);
bool read_m4a_bitrate(std::string_view text, double& level);

} // namespace bgm
