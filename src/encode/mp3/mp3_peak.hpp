// What an MP3 sink's frames decode to, at their peak, decoded as it makes
// them: libmpg123, one handle for each sink, so that sinks side by side
// share nothing (LAME's own decoder fills global tables and decodes into one
// static buffer). Floating point, unclipped, as the scanners decode.
#pragma once

#include "encode/owned.hpp"
#include "render/track_sink.hpp"

#include <mpg123.h>

#include <span>

namespace bgm {

class mp3_peak {
  public:
    render_result begin();
    // Frames as the encoder gave them, whole or not.
    render_result take(std::span<const unsigned char> encoded);
    double peak() const { return peak_; }

  private:
    owned<mpg123_handle, mpg123_delete> decoder_;
    double peak_ = 0;
};

} // namespace bgm
