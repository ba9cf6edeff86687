/*
 * Holds one constant table of audio containers and answers questions about it: look a row up by
 * name, turn the user's choices into rows with levels, list what this build can write, and make a
 * row's sink. Preprocessor switches put each library's maker functions, or null, into constants
 * that the rows take, so the rows stay the same in every build. Choices become rows and levels in
 * resolve_formats, and a row then makes its sink, putting the room check of room_first in front
 * where the row names unchecked bytes. Nothing here changes after start-up, so pointers and
 * references to rows stay good for the whole run.
 */
#include "encode/containers.hpp"

#include "bgm/audio.hpp"
#include "encode/wav/wav_sink.hpp"
#ifdef BGM_HAVE_FLAC
#include "encode/flac/flac_sink.hpp"
#endif
#ifdef BGM_HAVE_VORBIS
#include "encode/vorbis/vorbis_sink.hpp"
#endif
#ifdef BGM_HAVE_OPUS
#include "encode/opus/opus_sink.hpp"
#endif
#ifdef BGM_HAVE_MP3
#include "encode/mp3/mp3_sink.hpp"
#endif
#ifdef BGM_HAVE_M4A
#include "encode/m4a/m4a_items.hpp"
#include "encode/m4a/m4a_sink.hpp"
#endif
#include "encode/container_levels.hpp"
#include "encode/encoder_room.hpp"

#include <array>
#include <charconv>
#include <stdexcept>

namespace bgm {

namespace {

// A row's sink where its library was built in; none where it was not.
#ifdef BGM_HAVE_FLAC
constexpr sink_maker flac_maker = make_flac_sink;
#else
// Null is what built() tests. The row itself stays in the table, so its name is still found and
// its not_built text can be shown.
constexpr sink_maker flac_maker = nullptr;
#endif
#ifdef BGM_HAVE_VORBIS
constexpr sink_maker vorbis_maker = make_vorbis_sink;
constexpr peak_meter_maker vorbis_peak_maker = make_vorbis_peak_meter;
#else
constexpr sink_maker vorbis_maker = nullptr;
// Null here says only that the library is absent. The row's peak_beside stays true all the same,
// so built() has to be asked before the peak fields mean anything.
constexpr peak_meter_maker vorbis_peak_maker = nullptr;
#endif
#ifdef BGM_HAVE_OPUS
constexpr sink_maker opus_maker = make_opus_sink;
#else
constexpr sink_maker opus_maker = nullptr;
#endif
#ifdef BGM_HAVE_MP3
constexpr sink_maker mp3_maker = make_mp3_sink;
constexpr peak_meter_maker mp3_peak_maker = make_mp3_peak_meter;
#else
constexpr sink_maker mp3_maker = nullptr;
constexpr peak_meter_maker mp3_peak_maker = nullptr;
#endif
#ifdef BGM_HAVE_M4A
constexpr sink_maker m4a_maker = make_m4a_sink;
constexpr peak_meter_maker m4a_peak_maker = make_m4a_peak_meter;
constexpr auto m4a_refusal = m4a_tag_refused;
#else
constexpr sink_maker m4a_maker = nullptr;
constexpr peak_meter_maker m4a_peak_maker = nullptr;
// The M4A refusal comes from headers included only in an M4A build, so otherwise the row falls
// back on any_tag, which refuses nothing. Both functions need the signature of
// container::tag_refused, as either may fill that field.
constexpr auto m4a_refusal = any_tag;
#endif

// About twice what one libvorbis encoder holds at quality 10, or one LAME
// encoder at any quality, and far more than libsoxr's resampler.
constexpr std::size_t unchecked_encoder_bytes = std::size_t{16} << 20;

// Row order is the order in which containers() and built_formats() give them. The size is written
// out: one row too many does not compile, but one too few leaves an empty row with a blank name
// and null functions. Fields must follow the order of their declaration in container. The ranges
// come from container_levels.hpp, shared with the level readers, but the wording of level_refused
// repeats them by hand, as "0-8" does for flac_levels, so a changed range needs its text changed
// too.
const std::array<container, 6> table = {{
    {.name = "wav",
     .option = "",
     .file_words = "a WAV file",
     .extension = ".wav",
     .default_level = 0,
     .level_refused = "",
     .read_level = no_level,
     .level_name = "",
     .lowest_level = 0,
     .highest_level = 0,
     .fractional_level = false,
     .carries_picture = false,
     .tags_asked_for = true,
     .tag_refused = any_tag,
     .make_peak_meter = nullptr,
     .peak_beside = false,
     .loudness = late_loudness::none,
     .not_built = "",
     .encoding_cost = 0,
     .cuts = false,
     .unchecked_bytes = 0,
     .stream_rate = sample_rate,
     .make_sink = make_wav_sink},
    {.name = "flac",
     .option = "flac",
     .file_words = "a FLAC file",
     .extension = ".flac",
     .default_level = 5,
     .level_refused = "flac level must be 0-8",
     .read_level = read_flac_level,
     .level_name = "level",
     .lowest_level = flac_levels.lowest,
     .highest_level = flac_levels.highest,
     .fractional_level = false,
     .carries_picture = true,
     .tags_asked_for = false,
     .tag_refused = any_tag,
     .make_peak_meter = nullptr,
     .peak_beside = false,
     .loudness = late_loudness::patched,
     .not_built = "this build has no FLAC support: build it with libFLAC and Nettle (on Debian, "
                  "install libflac-dev and nettle-dev) to write FLAC",
     .encoding_cost = 360,
     .cuts = true,
     .unchecked_bytes = 0,
     .stream_rate = sample_rate,
     .make_sink = flac_maker},
    {.name = "vorbis",
     .option = "vorbis",
     .file_words = "an Ogg Vorbis file",
     .extension = ".ogg",
     .default_level = 6,
     .level_refused = "vorbis quality must be -1 to 10",
     .read_level = read_vorbis_quality,
     .level_name = "quality",
     .lowest_level = vorbis_qualities.lowest,
     .highest_level = vorbis_qualities.highest,
     .fractional_level = true,
     .carries_picture = true,
     .tags_asked_for = false,
     .tag_refused = any_tag,
     .make_peak_meter = vorbis_peak_maker,
     .peak_beside = true,
     .loudness = late_loudness::held,
     .not_built = "this build has no Ogg Vorbis support: build it with libvorbisenc and Nettle (on "
                  "Debian, install libvorbis-dev and nettle-dev) to write Ogg Vorbis",
     .encoding_cost = 1400,
     .cuts = false,
     .unchecked_bytes = unchecked_encoder_bytes,
     .stream_rate = sample_rate,
     .make_sink = vorbis_maker},
    {.name = "opus",
     .option = "opus",
     .file_words = "an Ogg Opus file",
     .extension = ".opus",
     .default_level = 128,
     .level_refused = "opus bitrate must be 6-256",
     .read_level = read_opus_bitrate,
     .level_name = "kbit/s",
     .lowest_level = opus_bitrates.lowest,
     .highest_level = opus_bitrates.highest,
     .fractional_level = false,
     .carries_picture = true,
     .tags_asked_for = false,
     .tag_refused = any_tag,
     .make_peak_meter = nullptr,
     .peak_beside = false,
     .loudness = late_loudness::awaited,
     .not_built = "this build has no Opus support: build it with libopusenc, libsoxr and libogg "
                  "(on Debian, install libopusenc-dev, libsoxr-dev and libogg-dev) to write Ogg "
                  "Opus",
     .encoding_cost = 1900,
     .cuts = false,
     // libsoxr, which resamples for it, does not check all of its allocations.
     .unchecked_bytes = unchecked_encoder_bytes,
     .stream_rate = 48000,
     .make_sink = opus_maker},
    {.name = "mp3",
     .option = "mp3",
     .file_words = "an MP3 file",
     .extension = ".mp3",
     .default_level = 2,
     .level_refused = "mp3 quality must be 0-9",
     .read_level = read_mp3_quality,
     .level_name = "quality",
     .lowest_level = mp3_qualities.lowest,
     .highest_level = mp3_qualities.highest,
     .fractional_level = false,
     .carries_picture = true,
     .tags_asked_for = false,
     .tag_refused = mp3_tag_refused,
     .make_peak_meter = mp3_peak_maker,
     .peak_beside = true,
     .loudness = late_loudness::held,
     .not_built = "this build has no MP3 support: build it with libmp3lame (on Debian, install "
                  "libmp3lame-dev) to write MP3",
     .encoding_cost = 800,
     .cuts = false,
     .unchecked_bytes = unchecked_encoder_bytes,
     .stream_rate = sample_rate,
     .make_sink = mp3_maker},
    {.name = "m4a",
     .option = "m4a",
     .file_words = "an M4A file",
     .extension = ".m4a",
     .default_level = 192,
     .level_refused = "m4a bitrate must be 32-320",
     .read_level = read_m4a_bitrate,
     .level_name = "kbit/s",
     .lowest_level = m4a_bitrates.lowest,
     .highest_level = m4a_bitrates.highest,
     .fractional_level = false,
     .carries_picture = true,
     .tags_asked_for = false,
     .tag_refused = m4a_refusal,
     .make_peak_meter = m4a_peak_maker,
     .peak_beside = true,
     // The file goes out whole once its moov is written, which holds the tags.
     .loudness = late_loudness::held,
     .not_built = "this build has no m4a support: build it with libavcodec, libavformat and "
                  "TagLib (on Debian, install libavcodec-dev, libavformat-dev and libtag1-dev) "
                  "to write M4A",
     .encoding_cost = 4500,
     .cuts = false,
     // FFmpeg reports a failed allocation, and TagLib's throws, which the run
     // takes; but loading FFmpeg maps some 180 MiB at once, which encoders
     // beside it leave no room for under a limit: there its tracks go one at
     // a time, each where its encoder and its file have room.
     .unchecked_bytes = unchecked_encoder_bytes,
     .stream_rate = sample_rate,
     .make_sink = m4a_maker},
}};

// A sink whose library checks no allocation sets up only once room for it is
// found, so that it fails as out of memory instead of crashing.
class room_first final : public track_sink {
  public:
    // Takes ownership of the inner sink, which must not be null: the calls below use it unchecked.
    room_first(std::unique_ptr<track_sink> inner, std::size_t bytes)
        : inner_(std::move(inner)), bytes_(bytes) {}
    render_result begin(std::int32_t data_length) override {
        // A local object, so it lives until the inner begin has returned, not only while found()
        // is asked.
        const encoder_room room(bytes_);
        // Without room the inner sink's begin is not called at all, and the caller gets an
        // ordinary failed result.
        if (!room.found())
            return {host::out_of_memory()};
        return inner_->begin(data_length);
    }
    // From here on calls go straight to the inner sink, with its results handed back untouched. A
    // virtual function added to track_sink with a default body needs forwarding here as well, or
    // wrapped sinks would quietly use the default.
    render_result copy(const host::data_file& data, std::int32_t offset,
                       std::span<std::byte> buffer) override {
        return inner_->copy(data, offset, buffer);
    }
    render_result write(std::span<const std::byte> audio) override { return inner_->write(audio); }
    render_result end() override { return inner_->end(); }
    bool held() const override { return inner_->held(); }
    render_result complete() override { return inner_->complete(); }
    render_result surround(std::span<const std::byte> before,
                           std::span<const std::byte> after) override {
        return inner_->surround(before, after);
    }

  private:
    std::unique_ptr<track_sink> inner_;
    std::size_t bytes_;
};

} // namespace

std::span<const container> containers() {
    return table;
}

// The match is exact, case included: "flac" finds its row, "FLAC" throws. Rows this build cannot
// write are found too, so built() is for the caller to check.
const container& container_named(std::string_view name) {
    for (const container& row : table)
        if (row.name == name)
            return row;
    throw std::invalid_argument("no container is named " + std::string(name));
}

// Keeps the order given and merges nothing, so a container named twice comes out twice. Levels are
// taken as they are, their range having been the concern of read_level.
std::vector<chosen_format> resolve_formats(std::span<const format_choice> chosen) {
    if (chosen.empty())
        return {{&container_named("wav"), container_named("wav").default_level}};
    std::vector<chosen_format> formats;
    for (const format_choice& format : chosen) {
        const container& row = container_named(format.container);
        // The level is optional so that a given 0 differs from none: flac without a level gets 5,
        // flac with level 0 keeps 0.
        formats.push_back({&row, format.level.value_or(row.default_level)});
    }
    return formats;
}

// Only for a row that is built(), as make_sink is called without a look at whether it is null.
std::unique_ptr<track_sink> container::sink(const sink_context& context) const {
    sink_context with_row = context;
    // The context is copied because the caller's is const. Whatever loudness the caller had set is
    // replaced by the row's.
    with_row.loudness = loudness;
    // WAV and FLAC have 0 here and get their sink bare; the other four go behind the room check.
    if (unchecked_bytes == 0)
        return make_sink(with_row);
    // The inner sink is constructed at this point, before room is looked for; the check covers
    // what its begin sets up.
    return std::make_unique<room_first>(make_sink(with_row), unchecked_bytes);
}

std::string built_formats() {
    std::string names;
    for (const container& row : table) {
        if (!row.built())
            continue;
        // The separator goes before each name but the first, so skipped rows leave no stray comma.
        // WAV's maker is in every build, so the list is never empty.
        if (!names.empty())
            names += ", ";
        names += row.name;
    }
    return names;
}

} // namespace bgm
