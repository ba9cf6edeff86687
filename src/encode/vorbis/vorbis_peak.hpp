// What a Vorbis sink's packets decode to, at their peak, decoded as it makes
// them with libvorbis's synthesis, as a player decodes them: unclipped.
#pragma once

#include "render/track_sink.hpp"

#include <vorbis/codec.h>

namespace bgm {

class vorbis_peak {
  public:
    vorbis_peak();
    ~vorbis_peak();
    vorbis_peak(const vorbis_peak&) = delete;
    vorbis_peak& operator=(const vorbis_peak&) = delete;

    // The headers the encoder makes, its comments left empty: the decoder
    // needs only its setup, and the file's comments may not be known yet.
    render_result begin(vorbis_dsp_state& encoder);
    render_result take(ogg_packet& packet);
    double peak() const { return peak_; }

  private:
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    bool decoding_ = false;
    double peak_ = 0;
};

} // namespace bgm
