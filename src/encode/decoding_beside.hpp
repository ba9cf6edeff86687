// A lossy sink's decoding of its own frames, for their peak, beside its
// encoding, so that the encoding thread only hands them over: the units made
// while the last batch was decoded go as the next task of the run's executor,
// at least `batch` of them, as a task costs the encoding thread a few
// microseconds; one batch at a time, so that they are decoded in order. A
// batch no worker has taken runs on the sink's thread when it waits for it;
// with no executor, each unit is decoded at once. Where nothing asks for the
// peak, nothing is decoded.
#pragma once

#include "encode/sink_context.hpp"
#include "executor/executor.hpp"
#include "render/track_sink.hpp"

#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace bgm {

template <typename unit> class decoding_beside {
  public:
    using decoder = std::function<render_result(unit&)>;

    decoding_beside(const sink_context& context, std::size_t batch, decoder decode)
        : report_(context.peak), pool_(context.decoding), batch_size_(batch),
          decode_(std::move(decode)) {}
    // The task refers to this.
    ~decoding_beside() { (void)taken(); }
    decoding_beside(const decoding_beside&) = delete;
    decoding_beside& operator=(const decoding_beside&) = delete;

    // Whether anything asks for the peak.
    bool wanted() const { return report_ != nullptr; }

    render_result put(const unit& made) {
        if (!wanted())
            return {};
        waiting_.push_back(made);
        if (pool_ == nullptr)
            return decoded(waiting_);
        if (waiting_.size() < batch_size_ || (task_ != nullptr && !pool_->is_done(task_)))
            return {};
        if (const render_result result = taken(); !result.ok())
            return result;
        batch_ = std::exchange(waiting_, {});
        task_ = std::make_shared<executor::task>([this] { result_ = decoded(batch_); });
        pool_->post(task_);
        return {};
    }

    // Every unit decoded, then `last` (the decoder's own end, where it has
    // one), then the meter's peak reported: or the first failure.
    template <typename meter>
    render_result finish(const meter& peak, const std::function<render_result()>& last = {}) {
        if (!wanted())
            return {};
        if (const render_result result = taken(); !result.ok())
            return result;
        if (const render_result result = decoded(waiting_); !result.ok())
            return result;
        if (last)
            if (const render_result result = last(); !result.ok())
                return result;
        report_->decoded_peak(peak.peak());
        return {};
    }

  private:
    render_result taken() {
        if (task_ == nullptr)
            return {};
        pool_->wait(task_);
        task_.reset();
        return std::exchange(result_, {});
    }
    render_result decoded(std::vector<unit>& units) {
        try {
            render_result result;
            for (unit& each : units)
                if (result = decode_(each); !result.ok())
                    break;
            units.clear();
            return result;
        } catch (const std::bad_alloc&) {
            return {host::out_of_memory()};
        }
    }

    peak_report* report_;
    executor* pool_;
    std::size_t batch_size_;
    decoder decode_;
    std::vector<unit> waiting_;
    // The task's, until it has run.
    std::vector<unit> batch_;
    executor::handle task_;
    render_result result_;
};

} // namespace bgm
