// The lossy formats read back with their own decoders (libvorbisfile,
// libopusfile, libmpg123 with its gapless handling), which share nothing with
// the tool's encoding code but the format. Each is there where the build found
// it: BGM_TEST_VORBISFILE, BGM_TEST_OPUSFILE, BGM_TEST_MPG123.
#pragma once

#include "support.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test {

// A picture a file carries, as its reader gives it.
struct decoded_picture {
    int type = -1;
    std::string mime_type;
    std::uint32_t width = 0, height = 0, depth = 0, colours = 0;
    std::string bytes;
};

// What a decoder saw: the frames at the stream's own rate, the audio as 16-bit
// samples where the decoder gives them, and the tags.
struct lossy_decoded {
    bool ok = false;
    std::int64_t frames = 0;
    std::vector<std::int16_t> samples;
    std::int64_t pre_skip = 0;   // Opus
    std::int64_t input_rate = 0; // Opus: the rate the audio had before
    int output_gain = 0;         // Opus: the header's, in 1/256 dB
    std::map<std::string, std::string> tags;
    // Vorbis and Opus: read by opusfile's parser of METADATA_BLOCK_PICTURE,
    // where it is built; MP3: by libmpg123.
    std::vector<decoded_picture> pictures;
};

// Whether this build writes the container, and whether it has the
// container's decoder.
bool built(const std::string& container);
bool can_read(const std::string& container);
// The same, the reason noted in skips where not.
bool writes(const std::string& container, case_skips& skips);
bool writes_and_reads(const std::string& container, case_skips& skips);

// The file read back with the decoder of its container ("vorbis", "opus",
// "mp3"); not ok where this build has none.
lossy_decoded decode_as(const std::string& container, const std::string& name,
                        bool with_samples = false);

#ifndef _WIN32
// An M4A file's tags as ffprobe reads them, their names in capitals as the
// other formats' readers give them; none where /usr/bin/ffprobe is missing.
std::map<std::string, std::string> probed_tags(const std::string& file);
#endif

#ifdef BGM_TEST_VORBISFILE
lossy_decoded decode_vorbis(const std::string& name, bool with_samples);
#endif
#ifdef BGM_TEST_OPUSFILE
// At 48000 Hz, as every Opus stream decodes.
lossy_decoded decode_opus(const std::string& name);
// The stream played as an engine loops it: to `end`, then from `start` to `end`
// again, `passes` times in all, each jump a seek of the decoder's own; as
// floats, which opusfile gives undithered.
std::vector<float> opus_looped(const std::string& name, std::int64_t start, std::int64_t end,
                               int passes);
#endif
#ifdef BGM_TEST_MPG123
lossy_decoded decode_mp3(const std::string& name, bool with_samples);
#endif

} // namespace test
