// A build without an audio library: --play is refused before this is reached.
#include "play/speaker.hpp"

namespace bgm {

std::unique_ptr<speaker> open_speaker(std::string& reason) {
    reason = "this build has no audio output";
    return nullptr;
}

} // namespace bgm
