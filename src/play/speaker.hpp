// Where a played track goes: the computer's audio output, which takes the
// track's frames as they are (16-bit stereo at 44100 Hz) and plays them in
// order, a little behind what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace bgm {

class speaker {
  public:
    virtual ~speaker() = default;

    // Takes what there is room for of `audio`, in whole frames; returns the
    // bytes taken.
    virtual std::size_t offer(std::span<const std::byte> audio) = 0;
    // Waits at most `milliseconds` for room to be made.
    virtual void wait(int milliseconds) = 0;
    virtual void pause(bool paused) = 0;
    // Drops what was given and not yet played.
    virtual void clear() = 0;
    // The frames given so far are all there is for now: waits, at most
    // `milliseconds`, until they have been played. False where they have not.
    virtual bool drain(int milliseconds) = 0;
    // What is played from now on falls to silence over half a second; waits,
    // at most `milliseconds`, until it has.
    virtual void fade_out(int milliseconds) = 0;
    // The frames played since the speaker was opened.
    virtual std::int64_t frames_played() const = 0;
};

// The default audio output, or none with the reason in `reason`: no device,
// or none that takes 16-bit stereo at 44100 Hz even converted.
std::unique_ptr<speaker> open_speaker(std::string& reason);

} // namespace bgm
