#include "encode/containers.hpp"

#include "bgm/audio.hpp"
#include "encode/wav_sink.hpp"
#ifdef BGM_HAVE_FLAC
#include "encode/flac/flac_sink.hpp"
#endif
#ifdef BGM_HAVE_VORBIS
#include "encode/vorbis_sink.hpp"
#endif
#ifdef BGM_HAVE_OPUS
#include "encode/opus_sink.hpp"
#endif
#ifdef BGM_HAVE_MP3
#include "encode/mp3_sink.hpp"
#endif

#include <array>
#include <charconv>

namespace bgm {

namespace {

bool no_level(std::string_view, double&) {
    return false;
}

// One digit, 0 to 8, as libFLAC numbers its levels.
bool read_flac_level(std::string_view text, double& level) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '8')
        return false;
    level = text[0] - '0';
    return true;
}

// A decimal number, a sign and a fraction allowed, within [lowest, highest].
bool read_decimal(std::string_view text, double lowest, double highest, bool fraction,
                  double& level) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const std::size_t digit = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digit || text[digit] < '0' || text[digit] > '9')
        return false;
    double value = 0;
    const auto [end, failed] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (failed != std::errc{} || end != last || !(value >= lowest && value <= highest))
        return false;
    if (!fraction && text.find('.') != text.npos)
        return false;
    level = value;
    return true;
}

bool read_vorbis_quality(std::string_view text, double& level) {
    return read_decimal(text, -1, 10, true, level);
}

bool read_opus_bitrate(std::string_view text, double& level) {
    return text.find('-') == text.npos && read_decimal(text, 6, 256, false, level);
}

bool read_mp3_quality(std::string_view text, double& level) {
    return text.size() == 1 && read_decimal(text, 0, 9, false, level);
}

// A row's sink where its library was built in; else a stand-in never called,
// as the option is refused first.
#ifdef BGM_HAVE_FLAC
constexpr bool flac_built = true;
constexpr auto flac_sink_maker = make_flac_sink;
#else
constexpr bool flac_built = false;
constexpr auto flac_sink_maker = make_wav_sink;
#endif
#ifdef BGM_HAVE_VORBIS
constexpr bool vorbis_built = true;
constexpr auto vorbis_sink_maker = make_vorbis_sink;
#else
constexpr bool vorbis_built = false;
constexpr auto vorbis_sink_maker = make_wav_sink;
#endif
#ifdef BGM_HAVE_OPUS
constexpr bool opus_built = true;
constexpr auto opus_sink_maker = make_opus_sink;
#else
constexpr bool opus_built = false;
constexpr auto opus_sink_maker = make_wav_sink;
#endif
#ifdef BGM_HAVE_MP3
constexpr bool mp3_built = true;
constexpr auto mp3_sink_maker = make_mp3_sink;
#else
constexpr bool mp3_built = false;
constexpr auto mp3_sink_maker = make_wav_sink;
#endif

const std::array<container, 5> table = {{
    {"wav", "", ".wav", 0, "", no_level, true, "", false, false, sample_rate, make_wav_sink},
    {"flac", "flac", ".flac", 5, "flac level must be 0-8", read_flac_level, flac_built,
     "this build has no FLAC support: build it with libFLAC and Nettle (on Debian, install "
     "libflac-dev and nettle-dev) to write FLAC",
     true, false, sample_rate, flac_sink_maker},
    {"vorbis", "vorbis", ".ogg", 6, "vorbis quality must be -1 to 10", read_vorbis_quality,
     vorbis_built,
     "this build has no Ogg Vorbis support: build it with libvorbisenc (on Debian, install "
     "libvorbis-dev) to write Ogg Vorbis",
     true, true, sample_rate, vorbis_sink_maker},
    {"opus", "opus", ".opus", 128, "opus bitrate must be 6-256", read_opus_bitrate, opus_built,
     "this build has no Opus support: build it with libopusenc (on Debian, install "
     "libopusenc-dev) to write Ogg Opus",
     true, false, 48000, opus_sink_maker},
    {"mp3", "mp3", ".mp3", 2, "mp3 quality must be 0-9", read_mp3_quality, mp3_built,
     "this build has no MP3 support: build it with libmp3lame (on Debian, install "
     "libmp3lame-dev) to write MP3",
     true, true, sample_rate, mp3_sink_maker},
}};

} // namespace

std::span<const container> containers() {
    return table;
}

const container& container_named(std::string_view name) {
    for (const container& row : table)
        if (row.name == name)
            return row;
    return table.front();
}

std::string built_formats() {
    std::string names;
    for (const container& row : table) {
        if (!row.built)
            continue;
        if (!names.empty())
            names += ", ";
        names += row.name;
    }
    return names;
}

} // namespace bgm
