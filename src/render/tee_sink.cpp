#include "render/tee_sink.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace bgm {

struct tee_sink::crew {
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
    std::vector<std::thread> threads;
};

tee_sink::tee_sink(std::vector<track_sink*> branches, bool threads)
    : branches_(std::move(branches)), failed_(branches_.size()), live_(branches_.size()) {
    if (!threads || branches_.size() < 2)
        return;
    crew_ = std::make_unique<crew>();
    crew_->results.resize(branches_.size());
    crew_->thrown.resize(branches_.size());
    try {
        for (std::size_t i = 1; i < branches_.size(); ++i)
            crew_->threads.emplace_back(&tee_sink::help, this, i);
    } catch (const std::system_error&) {
        // Fewer threads than branches: all of them on this one, only slower.
        stop_crew();
    }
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
    for (std::thread& thread : crew_->threads)
        thread.join();
    crew_.reset();
}

void tee_sink::help(std::size_t branch) {
    host::leave_interrupts_to_main_thread();
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> held(crew_->lock);
    for (;;) {
        crew_->go.wait(held, [&] { return crew_->stop || crew_->round != seen; });
        if (crew_->stop)
            return;
        seen = crew_->round;
        const step& run = *crew_->current;
        held.unlock();
        render_result result;
        std::exception_ptr thrown;
        if (failed_[branch].ok()) {
            try {
                result = run(*branches_[branch]);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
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
        {
            const std::lock_guard<std::mutex> held(crew_->lock);
            crew_->current = &run;
            crew_->pending = crew_->threads.size();
            ++crew_->round;
        }
        crew_->go.notify_all();
        render_result first;
        std::exception_ptr thrown;
        if (failed_[0].ok()) {
            try {
                first = run(*branches_[0]);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        std::unique_lock<std::mutex> held(crew_->lock);
        crew_->done.wait(held, [&] { return crew_->pending == 0; });
        crew_->results[0] = std::move(first);
        crew_->thrown[0] = std::move(thrown);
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
