// A build without libebur128: --replaygain is refused as the command line is
// read, so no run ever measures; the meter is here for the run to link.
#include "measure/loudness_meter.hpp"

namespace bgm {

struct loudness_meter::state {};

loudness_meter::loudness_meter() = default;
loudness_meter::~loudness_meter() = default;

render_result loudness_meter::begin(std::int32_t) {
    return render_result::library_failed("this build has no --replaygain");
}

render_result loudness_meter::encode(std::span<const std::int16_t>) {
    return render_result::library_failed("this build has no --replaygain");
}

std::optional<double> loudness_meter::lufs() const {
    return std::nullopt;
}

double loudness_meter::peak() const {
    return 0;
}

std::optional<double> album_lufs(std::span<const loudness_meter* const>) {
    return std::nullopt;
}

} // namespace bgm
