// What a sink encodes while the loudness its header carries is still being
// measured beside it: kept in order, and handed on once the header is out.
// The formats whose audio does not depend on their header (Vorbis's packets,
// MP3's frames) encode on this way; the row says which do.
#pragma once

#include "tags/track_metadata.hpp"

#include <utility>
#include <vector>

namespace bgm {

template <typename unit> class held_output {
  public:
    explicit held_output(const later_loudness* later) : later_(later) {}

    // Whether the header may go out now: the loudness is known, or was
    // never waited for, and the header is not out yet.
    bool header_due() const { return !header_out_ && (later_ == nullptr || later_->known()); }
    // Whether what is encoded must still be kept.
    bool holding() const { return !header_out_; }
    void keep(unit kept) { kept_.push_back(std::move(kept)); }
    // The header is out: what was kept, in order, for the sink to hand on.
    std::vector<unit> release() {
        header_out_ = true;
        return std::exchange(kept_, {});
    }

  private:
    const later_loudness* later_;
    bool header_out_ = false;
    std::vector<unit> kept_;
};

} // namespace bgm
