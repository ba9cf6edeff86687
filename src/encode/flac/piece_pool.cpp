/*
 * Runs submitted pieces on worker threads, with one mutex guarding the queue, the counts and each
 * task's done flag. A piece counts as held from submit until its track calls release, so a
 * finished piece nobody has given back still takes up room. Workers sleep on queued_; tracks sleep
 * on finished_, which is signalled for every piece done or released.
 */
#include "encode/flac/piece_pool.hpp"

#include "host/host.hpp"

#include <exception>

namespace bgm {

// Under the lock.
void piece_pool::start() {
    started_ = true;
    for (unsigned i = 0; i < wanted_; ++i) {
        try {
            workers_.emplace_back(&piece_pool::work, this);
        } catch (const std::exception&) {
            // Fewer threads are enough; with none, submit runs each piece itself.
            break;
        }
    }
    // Enough to keep every worker busy while the tracks give back what is
    // done, and no more, so that memory stays bounded whatever the tracks.
    cap_ = 2 * workers_.size();
}

void piece_pool::close() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        closing_ = true;
        // None is started again.
        started_ = true;
    }
    queued_.notify_all();
    // Joined without the lock, which the workers need to finish.
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

piece_pool::~piece_pool() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        closing_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void piece_pool::work() {
    host::leave_interrupts_to_main_thread();
    for (;;) {
        std::shared_ptr<task> next;
        {
            std::unique_lock<std::mutex> held(lock_);
            queued_.wait(held, [&] { return closing_ || !queue_.empty(); });
            // Closing alone does not end a worker: pieces still queued are run first.
            if (queue_.empty())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without the lock, so that pieces overlap and submit is not blocked.
        next->run();
        {
            const std::lock_guard<std::mutex> held(lock_);
            next->done = true;
            ++changes_;
        }
        finished_.notify_all();
    }
}

void piece_pool::submit(const std::shared_ptr<task>& work, const std::function<void()>& drain) {
    std::unique_lock<std::mutex> held(lock_);
    if (!started_)
        start();
    if (workers_.empty()) {
        held.unlock();
        work->run();
        held.lock();
        work->done = true;
        ++held_;
        return;
    }
    while (held_ >= cap_) {
        // Read before the lock is dropped: a piece finished during drain then makes the wait below
        // return at once instead of being missed.
        const std::size_t seen = changes_;
        held.unlock();
        drain();
        held.lock();
        if (held_ < cap_)
            break;
        finished_.wait(held, [&] { return changes_ != seen; });
    }
    queue_.push_back(work);
    ++held_;
    held.unlock();
    queued_.notify_one();
}

bool piece_pool::is_done(const task& work) {
    const std::lock_guard<std::mutex> held(lock_);
    return work.done;
}

void piece_pool::wait(const task& work) {
    std::unique_lock<std::mutex> held(lock_);
    finished_.wait(held, [&] { return work.done; });
}

void piece_pool::release() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        --held_;
        ++changes_;
    }
    finished_.notify_all();
}

} // namespace bgm
