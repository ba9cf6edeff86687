// Workers that encode pieces of tracks, shared by all the tracks of a run,
// so that one long track can use every core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bgm {

class piece_pool {
  public:
    // Up to `workers` threads, started with the first piece, fewer where the
    // system gives fewer; whether a track is cut on it is the run's plan.
    explicit piece_pool(unsigned workers) : wanted_(workers) {}
    ~piece_pool();
    piece_pool(const piece_pool&) = delete;
    piece_pool& operator=(const piece_pool&) = delete;

    // The workers go, with the memory they hold; a piece submitted later runs
    // on the caller's thread. No track may hold a piece.
    void close();

    // A piece of work; done is set, under the pool's lock, once it has run.
    struct task {
        std::function<void()> run;
        bool done = false;
    };

    // Queues the task once fewer than the cap of pieces are held, all tracks
    // together; meanwhile `drain` is called, under no lock, whenever a piece
    // of any track is done, so that the caller can give back its own finished
    // ones. Where no thread could be started, the task runs here. Held until
    // release.
    void submit(const std::shared_ptr<task>& work, const std::function<void()>& drain);
    // Whether the task has run, and waiting until it has.
    bool is_done(const task& work);
    void wait(const task& work);
    // A piece its track holds no more.
    void release();

  private:
    void work();
    void start();

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<task>> queue_;
    std::size_t held_ = 0;
    // Counts every piece done or given back, so that a wait misses none.
    std::size_t changes_ = 0;
    std::size_t cap_ = 0;
    bool closing_ = false;
    bool started_ = false;
    unsigned wanted_;
    std::vector<std::thread> workers_;
};

} // namespace bgm
