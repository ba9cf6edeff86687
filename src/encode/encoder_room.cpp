#include "encode/encoder_room.hpp"

#include "host/host.hpp"

#include <cstdlib>
#include <cstring>

namespace bgm {

namespace {

std::mutex setting_up;

} // namespace

encoder_room::encoder_room(std::size_t bytes) : held_(setting_up) {
    if (const std::optional<std::uint64_t> headroom = host::memory_headroom()) {
        found_ = *headroom >= bytes;
        return;
    }
    // Touched, so that the pages are really there and not only promised.
    void* room = std::malloc(bytes);
    if (room == nullptr)
        return;
    std::memset(room, 0, bytes);
    std::free(room);
    found_ = true;
}

} // namespace bgm
