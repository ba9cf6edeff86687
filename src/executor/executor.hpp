// The one set of threads a run works on, and its one queue: each file's
// writing (in one format, or in all of them at once), each file's loudness
// measurement and FLAC's pieces are its tasks. The run's schedule says how
// many threads; with none, every task runs on the thread that waits for it,
// which is the run of one file at a time (and the browser's).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bgm {

class executor {
  public:
    // Up to `threads` workers, started with the first task, fewer where the
    // system gives fewer: that only makes the run slower. `held` caps the
    // tasks post_held holds; 0: twice the workers.
    explicit executor(unsigned threads, std::size_t held = 0) : held_cap_(held), wanted_(threads) {}
    ~executor();
    executor(const executor&) = delete;
    executor& operator=(const executor&) = delete;

    // A piece of work, shared between the one who posts it and the worker.
    class task {
      public:
        task() = default;
        explicit task(std::function<void()> work) : run(std::move(work)) {}
        virtual ~task() = default;
        std::function<void()> run;

      private:
        friend class executor;
        enum class state { made, queued, running, done };
        state state_ = state::made;
        // The tasks posted in turn with it that are still to be queued.
        std::shared_ptr<std::deque<std::shared_ptr<task>>> turn_;
    };
    using handle = std::shared_ptr<task>;

    // How many workers there are, started now where they were not: 0 where
    // none could be, or none was wanted, and every task runs on its waiter.
    unsigned workers();
    // The workers go, with their stacks and the memory they hold, once the
    // tasks they took are done; a task posted later runs on its waiter. Only
    // for a run that goes on alone: no task may be left waiting on another.
    void close();

    // Queued for the next free worker.
    void post(const handle& work);
    // Queued in the order given, no more than `at_once` of them at a time:
    // each that ends queues the next. Waited for, taken back or run on their
    // waiter, they are each as one posted alone; with no worker, or none at
    // once, every one runs on its waiter.
    void post_in_turn(const std::vector<handle>& work, std::size_t at_once);
    // Returns once it has run: one no worker has taken, or one never posted,
    // runs here, now, so that a waiter never waits on a task no thread is
    // left to run.
    void wait(const handle& work);
    bool is_done(const handle& work);
    // Takes it back where no worker has taken it: true, and it never runs.
    bool cancel(const handle& work);

    // For many small tasks of one kind (FLAC's pieces): queued once fewer
    // than the cap are held, by every caller together; meanwhile `drain` is called, under no lock,
    // whenever a task is done, so that the caller can give back its own finished ones. With no
    // worker it runs here, at once. Held until released.
    void post_held(const handle& work, const std::function<void()>& drain);
    void release();

  private:
    void start();
    void work();
    void finish(task& done);
    // Under the lock: the task is no longer queued, wherever it waited; one
    // that held a place of those in turn passes it on.
    void unqueue(const handle& work);

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<handle> queue_;
    // Counts every task done or given back, so that a wait misses none.
    std::size_t changes_ = 0;
    std::size_t held_ = 0;
    std::size_t held_cap_;
    bool closing_ = false;
    bool started_ = false;
    unsigned wanted_;
    std::vector<std::thread> workers_;
};

} // namespace bgm
