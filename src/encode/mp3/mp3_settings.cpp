#include "encode/mp3/mp3_settings.hpp"

#include "bgm/audio.hpp"

#include <string>

namespace bgm {

render_result set_up_lame(lame_global_flags* lame, double quality) {
    lame_set_in_samplerate(lame, sample_rate);
    // At the low qualities LAME would go down to 22050 or 24000 Hz: the file
    // stays at the track's rate, so that its length and loop points hold.
    lame_set_out_samplerate(lame, sample_rate);
    lame_set_num_channels(lame, channel_count);
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_q(lame, static_cast<int>(quality));
    // The Info frame carries the encoder delay and padding, which decoders
    // that read it take off, so the track has exactly its length and loops
    // without a gap; the tag goes first, written here, not by LAME.
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0)
        return render_result::library_failed("the MP3 encoder failed: bad settings");
    return {};
}

render_result encoded_result(int bytes) {
    if (bytes < 0)
        return render_result::library_failed("the MP3 encoder failed: error " +
                                             std::to_string(bytes));
    return {};
}

} // namespace bgm
