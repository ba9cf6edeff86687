// A lossy sink's decoding of its own frames, for their peak, beside its
// encoding, so that the encoding thread only hands them over: the units made
// while the last batch was decoded go as the next task of the run's executor,
// at least `batch` of them, as a task costs the encoding thread a few
// microseconds; one batch at a time, so that they are decoded in order. A
// batch no worker has taken runs on the sink's thread when it waits for it;
// with no executor, each unit is decoded at once.
#pragma once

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
    using decoder = std::function<render_result(std::vector<unit>&)>;

    decoding_beside(executor* pool, std::size_t batch, decoder decode)
        : pool_(pool), batch_size_(batch), decode_(std::move(decode)) {}
    // The task refers to this.
    ~decoding_beside() { (void)taken(); }
    decoding_beside(const decoding_beside&) = delete;
    decoding_beside& operator=(const decoding_beside&) = delete;

    render_result put(unit made) {
        waiting_.push_back(std::move(made));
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

    // Every unit decoded: the first failure, if any.
    render_result finish() {
        if (const render_result result = taken(); !result.ok())
            return result;
        return decoded(waiting_);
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
            render_result result = decode_(units);
            units.clear();
            return result;
        } catch (const std::bad_alloc&) {
            return {host::out_of_memory()};
        }
    }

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
