/*
 * Runs tasks on a fixed set of threads fed from one queue, with the waiting thread as fallback. A
 * task's state moves from made to queued, running and done under lock_, while its function runs
 * with the lock released. queued_ wakes workers when there is something to take or the executor
 * closes; finished_ wakes waiters when a task ends or a held place is released. With no workers,
 * posted tasks merely stay marked as queued until wait() runs them, except in post_held(), which
 * runs them at once.
 */
#include "executor/executor.hpp"

#include "host/host.hpp"

#include <algorithm>
#include <exception>

namespace bgm {

// Under the lock.
void executor::start() {
    // Set before any thread is tried, so a failed start is not repeated by the next post.
    started_ = true;
    for (unsigned i = 0; i < wanted_; ++i) {
        try {
            workers_.emplace_back(&executor::work, this);
        } catch (const std::exception&) {
            break;
        }
    }
}

unsigned executor::workers() {
    const std::lock_guard<std::mutex> held(lock_);
    if (!started_)
        start();
    return static_cast<unsigned>(workers_.size());
}

void executor::close() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        closing_ = true;
        // None is started again.
        started_ = true;
    }
    queued_.notify_all();
    // Joined without the lock, which the workers still need to empty the queue. The emptied vector
    // then sends later tasks to their waiters.
    for (std::thread& worker : workers_)
        worker.join();
    const std::lock_guard<std::mutex> held(lock_);
    workers_.clear();
}

executor::~executor() {
    close();
}

void executor::finish(task& done) {
    bool queued = false;
    {
        const std::lock_guard<std::mutex> held(lock_);
        done.state_ = task::state::done;
        ++changes_;
        // The place passes on only while there are workers to take it; otherwise the rest stay for
        // their waiters.
        if (done.turn_ != nullptr && !done.turn_->empty() && !workers_.empty()) {
            queue_.push_back(std::move(done.turn_->front()));
            done.turn_->pop_front();
            queued = true;
        }
        done.turn_.reset();
    }
    if (queued)
        queued_.notify_one();
    finished_.notify_all();
}

void executor::unqueue(const handle& work) {
    if (const auto queued = std::find(queue_.begin(), queue_.end(), work); queued != queue_.end()) {
        queue_.erase(queued);
        // Its place in turn goes to the next.
        if (work->turn_ != nullptr && !work->turn_->empty() && !workers_.empty()) {
            queue_.push_back(std::move(work->turn_->front()));
            work->turn_->pop_front();
            queued_.notify_one();
        }
    } else if (work->turn_ != nullptr) {
        if (const auto waiting = std::find(work->turn_->begin(), work->turn_->end(), work);
            waiting != work->turn_->end())
            work->turn_->erase(waiting);
    }
    // Without this, the finish() that follows in wait() would pass the same place on a second
    // time.
    work->turn_.reset();
}

void executor::work() {
    // The one place where the run's threads leave the interrupting signals
    // to the main thread, which alone reacts to them.
    host::leave_interrupts_to_main_thread();
    for (;;) {
        handle next;
        {
            std::unique_lock<std::mutex> held(lock_);
            // Closing alone does not end a worker: it leaves only once the queue is empty too.
            queued_.wait(held, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
            next->state_ = task::state::running;
        }
        next->run();
        finish(*next);
    }
}

void executor::post(const handle& work) {
    std::unique_lock<std::mutex> held(lock_);
    if (!started_)
        start();
    work->state_ = task::state::queued;
    if (workers_.empty())
        return;
    queue_.push_back(work);
    held.unlock();
    queued_.notify_one();
}

void executor::post_in_turn(const std::vector<handle>& work, std::size_t at_once) {
    std::unique_lock<std::mutex> held(lock_);
    if (!started_)
        start();
    const auto rest = std::make_shared<std::deque<handle>>();
    for (std::size_t i = 0; i < work.size(); ++i) {
        work[i]->state_ = task::state::queued;
        if (workers_.empty() || at_once == 0)
            continue;
        // With five tasks and at_once 2, tasks 0 and 1 are queued and 2, 3 and 4 go to `rest`;
        // whichever of the first two ends first queues 2.
        if (i < at_once) {
            queue_.push_back(work[i]);
        } else {
            rest->push_back(work[i]);
        }
        // Whichever of those at once ends first queues the next.
        work[i]->turn_ = rest;
    }
    held.unlock();
    queued_.notify_all();
}

void executor::wait(const handle& work) {
    std::unique_lock<std::mutex> held(lock_);
    if (work->state_ == task::state::queued || work->state_ == task::state::made) {
        // Not taken, or never to be (never even posted, as where no thread
        // could be started): it is this thread's to run.
        unqueue(work);
        // Marked before unlocking, so that no other waiter runs it too and cancel() refuses it.
        work->state_ = task::state::running;
        held.unlock();
        work->run();
        finish(*work);
        return;
    }
    finished_.wait(held, [&] { return work->state_ == task::state::done; });
}

bool executor::is_done(const handle& work) {
    const std::lock_guard<std::mutex> held(lock_);
    return work->state_ == task::state::done;
}

bool executor::cancel(const handle& work) {
    const std::lock_guard<std::mutex> held(lock_);
    if (work->state_ != task::state::queued)
        return false;
    unqueue(work);
    // A later wait() returns at once. A task from post_held() still counts as held until
    // release().
    work->state_ = task::state::done;
    return true;
}

void executor::post_held(const handle& work, const std::function<void()>& drain) {
    std::unique_lock<std::mutex> held(lock_);
    if (!started_)
        start();
    if (workers_.empty()) {
        // Counted here too, so that the caller's release() balances whichever thread ran the task.
        ++held_;
        work->state_ = task::state::running;
        held.unlock();
        work->run();
        finish(*work);
        return;
    }
    // Enough to keep every worker busy while the callers give back what is
    // done, and no more, so that memory stays bounded whatever the tracks.
    const std::size_t cap = held_cap_ != 0 ? held_cap_ : 2 * workers_.size();
    while (held_ >= cap) {
        // Read before drain() runs unlocked: a task that ends meanwhile alters the count, and the
        // wait below returns at once instead of sleeping through it. A finished task leaves held_
        // as it was; only release() lowers it.
        const std::size_t seen = changes_;
        held.unlock();
        drain();
        held.lock();
        if (held_ < cap)
            break;
        finished_.wait(held, [&] { return changes_ != seen; });
    }
    work->state_ = task::state::queued;
    queue_.push_back(work);
    ++held_;
    held.unlock();
    queued_.notify_one();
}

void executor::release() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        // One release for one post_held(): held_ is unsigned, and an extra one at 0 would wrap and
        // block later posts.
        --held_;
        ++changes_;
    }
    finished_.notify_all();
}

} // namespace bgm
