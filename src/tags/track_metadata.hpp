// What a file may carry besides the audio, whatever its container.
#pragma once

#include "bgm/track_entry.hpp"
#include "bgm/track_plan.hpp"
#include "tags/cover_picture.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bgm {

using comment_list = std::vector<std::pair<std::string, std::string>>;

// How loud a file is, and the album of the run's files, as EBU R128 measures
// them (--replaygain).
struct loudness_tags {
    double track_lufs = 0;
    double track_peak = 0; // the largest sample, 1.0 for full scale
    // None where the album cannot be had (on standard output) or is silent.
    std::optional<double> album_lufs;
    double album_peak = 0;
    // The peaks of what a lossy format's files decode to, which may pass the
    // samples' own, for the formats whose row measures them.
    struct decoded_peaks {
        std::string_view format;
        double track = 0;
        double album = 0;
    };
    std::vector<decoded_peaks> decoded;
};

// The tags as the format's files carry them: its decoded peaks in place of
// the samples', where it has them.
loudness_tags in_format(const loudness_tags& loudness, std::string_view format);

// A file's loudness while it is still being measured, beside the encoding:
// a sink whose tags come before the audio encodes on, keeping what it made
// until the loudness is known, or waits for it where it cannot.
class later_loudness {
  public:
    virtual ~later_loudness() = default;
    virtual bool known() const = 0;
    // Waits until every file of the run is measured: this one's loudness, or
    // none (silent, or it could not be measured).
    virtual std::optional<loudness_tags> wait() const = 0;
};

struct track_metadata {
    // What of the track the file holds.
    track_part part = track_part::whole;
    // The first whole loop section, in frames of the file's audio: a loop
    // file's is the whole file. An intro file marks none, but keeps the track's
    // loop section's length, which its length at another rate depends on.
    bool loop_points = false;
    std::int32_t loop_start = 0;
    std::int32_t loop_frames = 0;

    bool tags = false;
    std::string title; // UTF-8
    int track_number = 0;
    // As the tags write them: the track's number and the count, or the
    // user's own (--tag=TRACKNUMBER=..., --tag=TRACKTOTAL=...).
    std::string number_text;
    std::string total_text;
    std::string software;
    // The user's other tags (--tag=NAME=VALUE), in the order given, the later
    // of two of a name in place of the earlier: names as given, values UTF-8.
    comment_list added;
    // The front cover (--picture), shared by every file of the run; or none.
    const cover_picture* picture = nullptr;
    // Where measured (--replaygain) and not silent.
    std::optional<loudness_tags> loudness;
    // Where the loudness is measured beside the encoding, in place of it.
    const later_loudness* loudness_later = nullptr;
    // The container the file is written in, whose peaks it carries.
    std::string_view format;
};

// The metadata with its loudness as measured, waiting for it where it is
// still being measured.
track_metadata with_loudness(const track_metadata& metadata);

// Loudness tags as wide as any can be, for a header written before they are
// known and filled in afterwards.
loudness_tags widest_loudness();

// Whether two tag names are the same, as Vorbis comments compare them.
bool same_name(std::string_view a, std::string_view b);

struct loop_tags {
    std::int64_t start;  // LOOPSTART, LOOP_START
    std::int64_t length; // LOOPLENGTH
    std::int64_t end;    // LOOP_END, the first frame after the loop
};

// The marked loop in frames of a stream at `rate`: the file's own 44100, or
// Opus's 48000, each end rounded to the nearest frame of that rate.
loop_tags loop_tags_at(const track_metadata& metadata, std::int64_t rate);

// How many frames a file of `source_frames` frames at 44100 decodes to at
// `rate`. A whole track rounds up; a loop file is a whole period, its loop's
// length rounded as the loop tags are; an intro file makes up the difference,
// so that the intro and two loop files last exactly as long as the track
// with its loop section played twice.
std::int64_t stream_frames(const track_metadata& metadata, std::int64_t rate,
                           std::int64_t source_frames);

// How the gain tags count: ReplayGain's decibels against -18 LUFS with the
// peak, or Opus's R128 gains (RFC 7845), 1/256 dB against -23 LUFS.
enum class gain_style { replaygain, r128 };

// The gain tags of the file, track then album: none where it was not measured.
comment_list gain_comments(const track_metadata& metadata, gain_style style);

// Where the loop's four comments go, where they are asked for: first in Ogg,
// as readers that scan only the first 255 bytes of its comment header want
// them; after the title and numbers in FLAC, where files have them so.
enum class loop_place { first, after_numbers };

// The comments of a container that carries Vorbis comments: the loop's four,
// the title and numbers, the user's tags, then the gains.
comment_list comments_for(const track_metadata& metadata, std::int64_t rate,
                          gain_style style = gain_style::replaygain,
                          loop_place place = loop_place::first);

} // namespace bgm
