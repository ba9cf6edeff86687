/*
 * Passes each step of a track to the branches that have not failed, through one shared loop that
 * records failures. A failed branch gets no further calls, not even end, and its reason is kept
 * until result_of is asked for it.
 */
#include "render/tee_sink.hpp"

#include <utility>

namespace bgm {

// The sizes are read from branches_, not from the parameter, which has been moved from by then;
// this needs branches_ to stay declared first. The sinks are not owned.
tee_sink::tee_sink(std::vector<track_sink*> branches)
    : branches_(std::move(branches)), failed_(branches_.size()), live_(branches_.size()) {}

// With three branches and one failing, live_ drops to 2 and the step still succeeds. Once none is
// left, the reason returned is that of the lowest-numbered branch, whichever failed first.
render_result tee_sink::each(const step& run) {
    for (std::size_t i = 0; i < branches_.size(); ++i) {
        if (!failed_[i].ok())
            continue;
        if (render_result result = run(*branches_[i]); !result.ok()) {
            failed_[i] = std::move(result);
            --live_;
        }
    }
    if (live_ > 0)
        return {};
    // Every branch has failed: the rendering stops, with the first reason.
    for (const render_result& failure : failed_)
        if (!failure.ok())
            return failure;
    return {};
}

render_result tee_sink::begin(std::int32_t data_length) {
    return each([&](track_sink& branch) { return branch.begin(data_length); });
}

render_result tee_sink::copy(const host::data_file& data, std::int32_t offset,
                             std::span<std::byte> buffer) {
    // A branch alone copies as it would without the tee: a plain container's
    // bytes go unseen.
    if (live_ == 1)
        return each([&](track_sink& branch) { return branch.copy(data, offset, buffer); });
    // A failed read is not recorded against any branch; result_of hands it to those without a
    // failure of their own.
    if (const host::error reason = host::read_at(data, offset, buffer.data(), buffer.size()))
        return {reason, true};
    return write(buffer);
}

render_result tee_sink::write(std::span<const std::byte> audio) {
    return each([&](track_sink& branch) { return branch.write(audio); });
}

render_result tee_sink::end() {
    return each([&](track_sink& branch) { return branch.end(); });
}

render_result tee_sink::surround(std::span<const std::byte> before,
                                 std::span<const std::byte> after) {
    return each([&](track_sink& branch) { return branch.surround(before, after); });
}

render_result tee_sink::result_of(std::size_t branch, const render_result& rendered) const {
    return failed_[branch].ok() ? rendered : failed_[branch];
}

} // namespace bgm
