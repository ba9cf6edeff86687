#include "tags/track_metadata.hpp"

#include "bgm/decimal.hpp"

#include "bgm/audio.hpp"
#include "bgm/catalogue_view.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace bgm {

bool same_name(std::string_view a, std::string_view b) {
    // Vorbis comment names are ASCII, and case does not count.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

namespace {

// round(frames * rate / 44100), in integers: 160/147 for 48 kHz.
std::int64_t rounded_to(std::int64_t rate, std::int64_t frames) {
    return (2 * frames * rate + sample_rate) / (2 * sample_rate);
}

std::int64_t rounded_up_to(std::int64_t rate, std::int64_t frames) {
    return (frames * rate + sample_rate - 1) / sample_rate;
}

} // namespace

std::int64_t stream_frames(const track_metadata& metadata, std::int64_t rate,
                           std::int64_t source_frames) {
    switch (metadata.part) {
    case track_part::loop:
        return rounded_to(rate, metadata.loop_frames);
    case track_part::intro:
        return rounded_up_to(rate, source_frames + 2 * std::int64_t{metadata.loop_frames}) -
               2 * rounded_to(rate, metadata.loop_frames);
    case track_part::whole:
        break;
    }
    return rounded_up_to(rate, source_frames);
}

loop_tags loop_tags_at(const track_metadata& metadata, std::int64_t rate) {
    const auto scaled = [rate](std::int64_t frames) { return rounded_to(rate, frames); };
    const std::int64_t start = scaled(metadata.loop_start);
    const std::int64_t end = scaled(std::int64_t{metadata.loop_start} + metadata.loop_frames);
    return {start, end - start, end};
}

namespace {

// Fixed, with that many decimals, whatever the locale; the sign shown always
// where asked, and never for a value that rounds to zero.
std::string fixed(double value, int decimals, bool sign) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // not -0
    const std::string digits = fixed_decimal(rounded, decimals);
    return sign && rounded >= 0 ? "+" + digits : digits;
}

// An R128 gain: whole 1/256 dB, in the 16 bits the header's gain has.
std::string r128_gain(double lufs) {
    const double gain = std::round(256.0 * (-23.0 - lufs));
    return std::to_string(static_cast<int>(std::clamp(gain, -32768.0, 32767.0)));
}

} // namespace

comment_list gain_comments(const track_metadata& metadata, gain_style style) {
    if (!metadata.loudness)
        return {};
    const loudness_tags& loudness = *metadata.loudness;
    comment_list comments;
    if (style == gain_style::r128) {
        comments.push_back({"R128_TRACK_GAIN", r128_gain(loudness.track_lufs)});
        if (loudness.album_lufs)
            comments.push_back({"R128_ALBUM_GAIN", r128_gain(*loudness.album_lufs)});
        return comments;
    }
    // ReplayGain's reference is 5 dB above R128's.
    comments.push_back(
        {"REPLAYGAIN_TRACK_GAIN", fixed(-18.0 - loudness.track_lufs, 2, true) + " dB"});
    comments.push_back({"REPLAYGAIN_TRACK_PEAK", fixed(loudness.track_peak, 6, false)});
    if (loudness.album_lufs) {
        comments.push_back(
            {"REPLAYGAIN_ALBUM_GAIN", fixed(-18.0 - *loudness.album_lufs, 2, true) + " dB"});
        comments.push_back({"REPLAYGAIN_ALBUM_PEAK", fixed(loudness.album_peak, 6, false)});
    }
    return comments;
}

comment_list comments_for(const track_metadata& metadata, std::int64_t rate, gain_style style,
                          loop_place place) {
    comment_list loop_comments;
    if (metadata.loop_points) {
        const loop_tags loop = loop_tags_at(metadata, rate);
        // In Ogg each value is followed by the 4-byte length of the next
        // comment, whose first byte a reader that takes digits up to a
        // non-digit must not take for one: these are all shorter than 48
        // bytes ('0').
        loop_comments = {{"LOOPSTART", std::to_string(loop.start)},
                         {"LOOPLENGTH", std::to_string(loop.length)},
                         {"LOOP_START", std::to_string(loop.start)},
                         {"LOOP_END", std::to_string(loop.end)}};
    }
    comment_list comments = {{"TITLE", metadata.title},
                             {"TRACKNUMBER", metadata.number_text},
                             {"TRACKTOTAL", metadata.total_text}};
    comments.insert(place == loop_place::first ? comments.begin() : comments.end(),
                    loop_comments.begin(), loop_comments.end());
    comments.insert(comments.end(), metadata.added.begin(), metadata.added.end());
    const comment_list gains = gain_comments(metadata, style);
    comments.insert(comments.end(), gains.begin(), gains.end());
    return comments;
}

loudness_tags in_format(const loudness_tags& loudness, std::string_view format) {
    loudness_tags tags = loudness;
    for (const loudness_tags::decoded_peaks& peaks : loudness.decoded)
        if (peaks.format == format) {
            tags.track_peak = peaks.track;
            tags.album_peak = peaks.album;
        }
    return tags;
}

track_metadata with_loudness(const track_metadata& metadata) {
    track_metadata known = metadata;
    if (metadata.loudness_later != nullptr)
        if (const std::optional<loudness_tags> measured = metadata.loudness_later->wait())
            known.loudness = in_format(*measured, metadata.format);
    known.loudness_later = nullptr;
    return known;
}

loudness_tags widest_loudness() {
    // Gated loudness lies between -70 LUFS and a few above 0, so a gain
    // against -18 LUFS has two digits before the point at most: -68 LUFS
    // gives "+50.00 dB". A peak is below 1, "0.999969" at most for 16 bits.
    return {-68.0, 0.999999, -68.0, 0.999999, {}};
}

} // namespace bgm
