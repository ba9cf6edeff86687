#include "encode/container_levels.hpp"

#include "bgm/decimal.hpp"
// What MP3's tags cannot carry is known whether or not this build writes MP3.
#include "encode/mp3/id3_tag.hpp"
#include "tags/id3_text.hpp"

namespace bgm {

namespace {

// A decimal number, a sign and a fraction allowed, within [lowest, highest].
bool read_decimal(std::string_view text, double lowest, double highest, bool fraction,
                  double& level) {
    const std::size_t digit = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digit || text[digit] < '0' || text[digit] > '9')
        return false;
    double value = 0;
    if (!read_fixed_decimal(text, value) || !(value >= lowest && value <= highest))
        return false;
    if (!fraction && text.find('.') != text.npos)
        return false;
    level = value;
    return true;
}

} // namespace

std::string any_tag(std::string_view, std::string_view) {
    return {};
}

// What ID3's readers would take for something else, then what LAME would
// write otherwise: a genre it matches to an entry of ID3's list, in the
// list's spelling.
std::string mp3_tag_refused(std::string_view name, std::string_view value) {
    if (const std::string_view reason = id3_refusal(name, value); !reason.empty())
        return std::string(reason);
    if (!same_name(name, "GENRE"))
        return {};
    const std::string written = id3_genre_as_written(value);
    if (written == value)
        return {};
    if (written.empty())
        return "the MP3 encoder writes no such genre";
    std::string reason = "MP3 writes this genre as ID3's genre list spells it, \"";
    return reason.append(written).append("\": give that");
}

bool no_level(std::string_view, double&) {
    return false;
}

// One digit, as libFLAC numbers its levels.
bool read_flac_level(std::string_view text, double& level) {
    if (text.size() != 1 || text[0] < '0' || text[0] - '0' > flac_levels.highest)
        return false;
    level = text[0] - '0';
    return true;
}

bool read_vorbis_quality(std::string_view text, double& level) {
    return read_decimal(text, vorbis_qualities.lowest, vorbis_qualities.highest, true, level);
}

bool read_opus_bitrate(std::string_view text, double& level) {
    return text.find('-') == text.npos &&
           read_decimal(text, opus_bitrates.lowest, opus_bitrates.highest, false, level);
}

bool read_mp3_quality(std::string_view text, double& level) {
    return text.size() == 1 &&
           read_decimal(text, mp3_qualities.lowest, mp3_qualities.highest, false, level);
}

bool read_m4a_bitrate(std::string_view text, double& level) {
    return text.find('-') == text.npos &&
           read_decimal(text, m4a_bitrates.lowest, m4a_bitrates.highest, false, level);
}

} // namespace bgm
