// One track's audio into several sinks at once: the track is read and
// rendered once, and every format of the run is written from it.
#pragma once

#include "render/track_sink.hpp"

#include <functional>
#include <vector>

namespace bgm {

// A branch that fails is left behind with its reason, and the others go on;
// the tee itself fails once no branch is left, or where the data file cannot
// be read, which ends every branch. The branches take each step in turn, on
// the caller's thread: where a run's formats go side by side, each is a task
// of its own, rendered for it alone, and needs no tee.
class tee_sink final : public track_sink {
  public:
    explicit tee_sink(std::vector<track_sink*> branches);

    render_result begin(std::int32_t data_length) override;
    render_result copy(const host::data_file& data, std::int32_t offset,
                       std::span<std::byte> buffer) override;
    render_result write(std::span<const std::byte> audio) override;
    render_result end() override;
    render_result surround(std::span<const std::byte> before,
                           std::span<const std::byte> after) override;

    // How the branch went, given how the rendering into the tee went.
    render_result result_of(std::size_t branch, const render_result& rendered) const;

  private:
    using step = std::function<render_result(track_sink&)>;

    render_result each(const step& run);

    std::vector<track_sink*> branches_;
    std::vector<render_result> failed_;
    std::size_t live_;
};

} // namespace bgm
