#include "encode/late_header.hpp"

namespace bgm {

header_timing header_timing_for(const sink_context& context, bool hands_units_on) {
    if (context.metadata.loudness_later == nullptr || context.loudness == late_loudness::none)
        return header_timing::now;
    switch (context.loudness) {
    case late_loudness::patched:
        // A stream cannot go back to fill it in.
        return context.out.can_patch() ? header_timing::patched : header_timing::awaited;
    case late_loudness::held:
        // Audio that goes out as it is encoded cannot wait behind its header.
        return hands_units_on ? header_timing::held : header_timing::awaited;
    case late_loudness::none:
    case late_loudness::awaited:
        break;
    }
    return header_timing::awaited;
}

track_metadata widest_tags(const track_metadata& metadata) {
    track_metadata widest = metadata;
    widest.loudness = widest_loudness();
    widest.loudness_later = nullptr;
    return widest;
}

} // namespace bgm
