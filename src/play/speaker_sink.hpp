// A track played rather than written: its frames go to a speaker as the
// track writer makes them, as a file's go to its container.
#pragma once

#include "play/speaker.hpp"
#include "render/track_sink.hpp"

#include <array>
#include <functional>

namespace bgm {

class speaker_sink final : public track_sink {
  public:
    // keep_going is asked while the speaker has no room, every tenth of a
    // second at most: false stops the track (the listener moved on).
    speaker_sink(speaker& out, std::function<bool()> keep_going)
        : out_(out), keep_going_(std::move(keep_going)) {}

    render_result begin(std::int32_t) override { return {}; }
    render_result write(std::span<const std::byte> audio) override;
    // After keep_going said no, write fails with host::failure::stopped.
    render_result end() override { return {}; }

  private:
    speaker& out_;
    std::function<bool()> keep_going_;
};

} // namespace bgm
