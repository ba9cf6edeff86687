#pragma once

#include <cstddef>
#include <mutex>

namespace bgm {

// libvorbis and LAME do not check every allocation, and crash where memory
// runs out instead of failing. So such an encoder is set up only once room
// for it has been found, one at a time, so that no other set-up takes that
// room first; where there is none, the track fails as out of memory, and the
// run tries it again alone. Under a memory limit such tracks go one at a time
// with nothing else at work, and the room is what the limit leaves; elsewhere
// a probe of that size must succeed.
class encoder_room {
  public:
    explicit encoder_room(std::size_t bytes);
    bool found() const { return found_; }

  private:
    std::unique_lock<std::mutex> held_;
    bool found_ = false;
};

} // namespace bgm
