/*
 * Feeds rendered audio to the speaker piece by piece, waiting for room between offers.
 */
#include "play/speaker_sink.hpp"

namespace bgm {

render_result speaker_sink::write(std::span<const std::byte> audio) {
    for (;;) {
        audio = audio.subspan(out_.offer(audio));
        // Asked even when everything fitted, so each write can be stopped.
        if (!keep_going_())
            return {host::failure::stopped};
        if (audio.empty())
            return {};
        out_.wait(100);
    }
}

} // namespace bgm
