/*
 * Locks out other encoder set-ups, then checks for memory.
 */
#include "encode/encoder_room.hpp"

#include "host/host.hpp"

namespace bgm {

namespace {

std::mutex setting_up;

} // namespace

encoder_room::encoder_room(std::size_t bytes) : held_(setting_up) {
    // A known headroom decides alone; without one, a probe does.
    if (const std::optional<std::uint64_t> headroom = host::memory_headroom()) {
        found_ = *headroom >= bytes;
        return;
    }
    found_ = host::can_commit(bytes);
}

} // namespace bgm
