/*
 * Runs a Vorbis encoder's packets back through libvorbis's decoder and keeps the largest absolute
 * sample that comes out. begin() hands the encoder's headers to the decoder and sets up its state;
 * take() then needs the audio packets in stream order, and raises peak_ as their samples appear.
 */
#include "encode/vorbis/vorbis_peak.hpp"

#include "encode/own_peak.hpp"
#include "encode/vorbis/vorbis_sink.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace bgm {

namespace {

render_result decoder_failed(int error) {
    return render_result::library_failed("the Vorbis decoder failed: error " +
                                         std::to_string(error));
}

} // namespace

vorbis_peak::vorbis_peak() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
}

vorbis_peak::~vorbis_peak() {
    if (decoding_) {
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
}

render_result vorbis_peak::begin(vorbis_dsp_state& encoder) {
    vorbis_comment none;
    vorbis_comment_init(&none);
    ogg_packet identification, comments, codebooks;
    // After a failure the remaining headers are skipped, but control still reaches the clear
    // below, so `none` is released on both paths.
    int failed = vorbis_analysis_headerout(&encoder, &none, &identification, &comments, &codebooks);
    // The packets are the encoder's until it makes the headers again, and are
    // read here at once.
    for (ogg_packet* packet : {&identification, &comments, &codebooks})
        if (failed == 0)
            failed = vorbis_synthesis_headerin(&info_, &comment_, packet);
    vorbis_comment_clear(&none);
    if (failed != 0)
        return decoder_failed(failed);
    if ((failed = vorbis_synthesis_init(&dsp_, &info_)) != 0)
        return decoder_failed(failed);
    // Set between the two inits, because from here on dsp_ holds memory the destructor has to
    // clear.
    decoding_ = true;
    if ((failed = vorbis_block_init(&dsp_, &block_)) != 0)
        return decoder_failed(failed);
    return {};
}

render_result vorbis_peak::take(ogg_packet& packet) {
    if (const int failed = vorbis_synthesis(&block_, &packet); failed != 0)
        return decoder_failed(failed);
    vorbis_synthesis_blockin(&dsp_, &block_);
    float** channels = nullptr;
    // Blocks overlap, so the first packet yields no frames. pcmout only shows what is ready;
    // without the read below it would return the same frames forever.
    for (int frames; (frames = vorbis_synthesis_pcmout(&dsp_, &channels)) > 0;) {
        for (int channel = 0; channel < info_.channels; ++channel)
            for (int i = 0; i < frames; ++i)
                peak_ = std::max(peak_, static_cast<double>(std::fabs(channels[channel][i])));
        vorbis_synthesis_read(&dsp_, frames);
    }
    return {};
}

std::unique_ptr<decoded_peak_meter> make_vorbis_peak_meter(double quality) {
    return own_peak_meter(make_vorbis_sink, quality);
}

} // namespace bgm
