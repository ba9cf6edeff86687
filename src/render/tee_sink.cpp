#include "render/tee_sink.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

namespace bgm {

struct tee_sink::crew {
    executor* threads = nullptr;
    std::mutex lock;
    std::condition_variable go;
    std::condition_variable done;
    // The step of the current round, and the round's number.
    const step* current = nullptr;
    std::uint64_t round = 0;
    std::size_t pending = 0;
    bool stop = false;
    // What each branch's step gave, and what it threw.
    std::vector<render_result> results;
    std::vector<std::exception_ptr> thrown;
    // Each branch's task, and whether a worker has taken it; until one has,
    // the caller takes the branch's steps.
    std::vector<executor::handle> tasks;
    std::vector<bool> taken;
};

tee_sink::tee_sink(std::vector<track_sink*> branches, executor* threads)
    : branches_(std::move(branches)), failed_(branches_.size()), live_(branches_.size()) {
    if (threads == nullptr || threads->workers() == 0 || branches_.size() < 2)
        return;
    crew_ = std::make_unique<crew>();
    crew_->threads = threads;
    crew_->results.resize(branches_.size());
    crew_->thrown.resize(branches_.size());
    crew_->taken.resize(branches_.size());
    for (std::size_t i = 1; i < branches_.size(); ++i)
        crew_->tasks.push_back(std::make_shared<executor::task>([this, i] { help(i); }));
    for (const executor::handle& task : crew_->tasks)
        threads->post(task);
}

tee_sink::~tee_sink() {
    stop_crew();
}

void tee_sink::stop_crew() {
    if (crew_ == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> held(crew_->lock);
        crew_->stop = true;
    }
    crew_->go.notify_all();
    for (const executor::handle& task : crew_->tasks)
        crew_->threads->wait(task);
    crew_.reset();
}

render_result tee_sink::take(std::size_t branch, const step& run, std::exception_ptr& thrown) {
    if (!failed_[branch].ok())
        return {};
    try {
        return run(*branches_[branch]);
    } catch (...) {
        thrown = std::current_exception();
    }
    return {};
}

void tee_sink::help(std::size_t branch) {
    std::unique_lock<std::mutex> held(crew_->lock);
    // A round begun before now is the caller's to take for this branch.
    crew_->taken[branch] = true;
    std::uint64_t seen = crew_->round;
    for (;;) {
        crew_->go.wait(held, [&] { return crew_->stop || crew_->round != seen; });
        if (crew_->stop)
            return;
        seen = crew_->round;
        const step& run = *crew_->current;
        held.unlock();
        std::exception_ptr thrown;
        render_result result = take(branch, run, thrown);
        held.lock();
        crew_->results[branch] = std::move(result);
        crew_->thrown[branch] = std::move(thrown);
        if (--crew_->pending == 0)
            crew_->done.notify_one();
    }
}

render_result tee_sink::each(const step& run) {
    if (crew_ == nullptr) {
        for (std::size_t i = 0; i < branches_.size(); ++i) {
            if (!failed_[i].ok())
                continue;
            if (render_result result = run(*branches_[i]); !result.ok()) {
                failed_[i] = std::move(result);
                --live_;
            }
        }
    } else {
        // The branches whose tasks no worker has taken: this thread's.
        std::vector<std::size_t> mine = {0};
        {
            const std::lock_guard<std::mutex> held(crew_->lock);
            crew_->current = &run;
            crew_->pending = 0;
            for (std::size_t i = 1; i < branches_.size(); ++i) {
                if (crew_->taken[i])
                    ++crew_->pending;
                else
                    mine.push_back(i);
            }
            ++crew_->round;
        }
        crew_->go.notify_all();
        std::vector<render_result> results(mine.size());
        std::vector<std::exception_ptr> thrown(mine.size());
        for (std::size_t m = 0; m < mine.size(); ++m)
            results[m] = take(mine[m], run, thrown[m]);
        std::unique_lock<std::mutex> held(crew_->lock);
        crew_->done.wait(held, [&] { return crew_->pending == 0; });
        for (std::size_t m = 0; m < mine.size(); ++m) {
            crew_->results[mine[m]] = std::move(results[m]);
            crew_->thrown[mine[m]] = std::move(thrown[m]);
        }
        for (std::size_t i = 0; i < branches_.size(); ++i) {
            if (crew_->thrown[i] != nullptr)
                std::rethrow_exception(std::exchange(crew_->thrown[i], nullptr));
            if (failed_[i].ok() && !crew_->results[i].ok()) {
                failed_[i] = std::move(crew_->results[i]);
                --live_;
            }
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
