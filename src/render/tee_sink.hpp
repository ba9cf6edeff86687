// One track's audio into several sinks at once: the track is read and
// rendered once, and every format of the run is written from it.
#pragma once

#include "executor/executor.hpp"
#include "render/track_sink.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace bgm {

// A branch that fails is left behind with its reason, and the others go on;
// the tee itself fails once no branch is left, or where the data file cannot
// be read, which ends every branch. With an executor, each branch but the
// first is a task of it, and each step returns once every branch has taken
// it, so that the audio handed over stays the caller's; a branch whose task
// no worker has taken yet takes the step on the caller's thread.
class tee_sink final : public track_sink {
  public:
    explicit tee_sink(std::vector<track_sink*> branches, executor* threads = nullptr);
    ~tee_sink() override;
    tee_sink(const tee_sink&) = delete;
    tee_sink& operator=(const tee_sink&) = delete;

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
    struct crew;

    render_result each(const step& run);
    void help(std::size_t branch);
    render_result take(std::size_t branch, const step& run, std::exception_ptr& thrown);
    void stop_crew();

    std::vector<track_sink*> branches_;
    std::vector<render_result> failed_;
    std::size_t live_;
    // The tasks of the branches after the first, where there are any.
    std::unique_ptr<crew> crew_;
};

} // namespace bgm
