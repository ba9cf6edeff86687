/*
 * Finds the highest absolute sample that MP3 frames decode to, while they are still being made.
 * begin() has to succeed before take(), as it creates the handle and opens it for feeding; each
 * take() then decodes as far as its bytes reach and raises the running peak.
 */
#include "encode/mp3/mp3_peak.hpp"

#include "bgm/audio.hpp"
#include "encode/mp3/mp3_sink.hpp"
#include "encode/own_peak.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace bgm {

namespace {

// One flag for the process, so that sinks beginning on several threads at once still initialise
// the library a single time.
std::once_flag library_started;

render_result decoder_failed(int error) {
    return render_result::library_failed(std::string("the MP3 decoder failed: ") +
                                         mpg123_plain_strerror(error));
}

} // namespace

// format_none empties the list of output formats before one is added, so take() can rely on stereo
// floats when it casts the decoder's bytes.
render_result mp3_peak::begin() {
    // A no-op in current libmpg123, but older ones fill their tables here,
    // once for the process.
    std::call_once(library_started, [] { (void)mpg123_init(); });
    int error = MPG123_OK;
    decoder_.reset(mpg123_new(nullptr, &error));
    if (decoder_ == nullptr)
        return decoder_failed(error);
    mpg123_handle* decoder = decoder_.get();
    // Every frame the file holds, the encoder's delay and padding too: nothing
    // to trim by, as the Info frame is still blank.
    if ((error = mpg123_param(decoder, MPG123_ADD_FLAGS, long{MPG123_FORCE_FLOAT | MPG123_QUIET},
                              0)) != MPG123_OK ||
        (error = mpg123_param(decoder, MPG123_REMOVE_FLAGS, long{MPG123_GAPLESS}, 0)) !=
            MPG123_OK ||
        (error = mpg123_format_none(decoder)) != MPG123_OK ||
        (error = mpg123_format(decoder, sample_rate, MPG123_STEREO, MPG123_ENC_FLOAT_32)) !=
            MPG123_OK ||
        (error = mpg123_open_feed(decoder)) != MPG123_OK)
        return decoder_failed(error);
    return {};
}

render_result mp3_peak::take(std::span<const unsigned char> encoded) {
    if (encoded.empty())
        return {};
    mpg123_handle* decoder = decoder_.get();
    if (const int error = mpg123_feed(decoder, encoded.data(), encoded.size()); error != MPG123_OK)
        return decoder_failed(error);
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int status = mpg123_decode_frame(decoder, &frame, &audio, &bytes);
        // The usual way out: a frame cut off at the end of the bytes stays inside the decoder
        // until the next feed completes it.
        if (status == MPG123_NEED_MORE)
            return {};
        // Announces the stream's format and brings no samples; the next call goes on to the audio.
        if (status == MPG123_NEW_FORMAT)
            continue;
        if (status != MPG123_OK)
            return decoder_failed(status);
        // Both channels together: 1152 stereo frames come as 9216 bytes, so 2304 floats.
        const std::span samples(reinterpret_cast<const float*>(audio), bytes / sizeof(float));
        for (const float sample : samples)
            peak_ = std::max(peak_, static_cast<double>(std::fabs(sample)));
    }
}

std::unique_ptr<decoded_peak_meter> make_mp3_peak_meter(double level) {
    return own_peak_meter(make_mp3_sink, level);
}

} // namespace bgm
