// The one executor: a task no worker takes runs on its waiter, so that no
// wait hangs on a thread that is not there; and the run's files come out the
// same whatever the threads it measures and writes them on.
#include "short_tracks.hpp"
#include "support.hpp"

#include "encode/containers.hpp"
#include "executor/executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace test;

// A task that holds its worker until it is let go.
struct gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void hold() {
        std::unique_lock<std::mutex> held(lock);
        entered = true;
        changed.notify_all();
        changed.wait(held, [&] { return open; });
    }
    void wait_entered() {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return entered; });
    }
    void let_go() {
        const std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(executor, with_no_worker_a_task_runs_on_its_waiter_when_waited_for) {
    bgm::executor none(0);
    EXPECT_EQ(none.workers(), 0u);
    std::thread::id ran_on;
    const auto task =
        std::make_shared<bgm::executor::task>([&] { ran_on = std::this_thread::get_id(); });
    none.post(task);
    EXPECT_FALSE(none.is_done(task));
    none.wait(task);
    EXPECT_TRUE(none.is_done(task));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // A held task runs at once, where no worker would ever take it.
    bool held_ran = false;
    none.post_held(std::make_shared<bgm::executor::task>([&] { held_ran = true; }), [] {});
    EXPECT_TRUE(held_ran);
    none.release();
}

TEST(executor, a_task_no_worker_took_runs_on_its_waiter_and_one_taken_back_never_runs) {
    bgm::executor one(1);
    ASSERT_EQ(one.workers(), 1u);
    gate busy;
    const auto blocker = std::make_shared<bgm::executor::task>([&] { busy.hold(); });
    one.post(blocker);
    busy.wait_entered();
    std::thread::id ran_on;
    const auto queued =
        std::make_shared<bgm::executor::task>([&] { ran_on = std::this_thread::get_id(); });
    one.post(queued);
    std::atomic<bool> never{false};
    const auto taken_back = std::make_shared<bgm::executor::task>([&] { never = true; });
    one.post(taken_back);
    // The only worker is held: waiting runs the queued task here.
    one.wait(queued);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(one.cancel(taken_back));
    EXPECT_FALSE(one.cancel(blocker));
    busy.let_go();
    one.wait(blocker);
    one.wait(taken_back);
    one.close();
    EXPECT_FALSE(never);
}

// Tasks posted in turn start in their order, never more at once than asked
// even with workers to spare; one taken back or run on its waiter passes its
// place on, so that the rest still start.
TEST(executor, tasks_in_turn_go_in_order_and_no_more_at_once_than_asked) {
    bgm::executor four(4);
    ASSERT_EQ(four.workers(), 4u);
    std::mutex lock;
    std::vector<int> started;
    int running = 0;
    int most = 0;
    gate first;
    std::vector<bgm::executor::handle> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(std::make_shared<bgm::executor::task>([&, i] {
            {
                const std::lock_guard<std::mutex> held(lock);
                started.push_back(i);
                most = std::max(most, ++running);
            }
            if (i == 0)
                first.hold();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard<std::mutex> held(lock);
            --running;
        }));
    four.post_in_turn(tasks, 2);
    first.wait_entered();
    // Task 0 holds one place; 7, never taken yet, is taken back, and 6 is run
    // here; the others go on the other place, one after another.
    EXPECT_TRUE(four.cancel(tasks[7]));
    four.wait(tasks[6]);
    while (!four.is_done(tasks[5]))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    first.let_go();
    four.wait(tasks[0]);
    four.close();
    EXPECT_LE(most, 3) << "two places, and this thread";
    EXPECT_EQ(std::count(started.begin(), started.end(), 7), 0);
    std::vector<int> in_order = started;
    in_order.erase(std::remove(in_order.begin(), in_order.end(), 6), in_order.end());
    // The first two start together, on two workers, in either order.
    ASSERT_GE(in_order.size(), 2u);
    std::sort(in_order.begin(), in_order.begin() + 2);
    EXPECT_EQ(in_order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Where no thread could be started, the loudness measured beside the
// writing is waited for without being posted: it runs on its waiter too. A
// wait that hangs fails here, its thread left behind.
TEST(executor, a_task_never_posted_runs_on_its_waiter) {
    for (const unsigned threads : {0u, 2u}) {
        auto pool = std::make_shared<bgm::executor>(threads);
        (void)pool->workers();
        auto ran_on = std::make_shared<std::thread::id>();
        const auto task = std::make_shared<bgm::executor::task>(
            [ran_on] { *ran_on = std::this_thread::get_id(); });
        auto waited = std::make_shared<std::promise<std::thread::id>>();
        std::future<std::thread::id> waiter = waited->get_future();
        std::thread([pool, task, waited] {
            pool->wait(task);
            waited->set_value(std::this_thread::get_id());
        }).detach();
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "with " << threads << " threads, the wait never ended";
        EXPECT_EQ(*ran_on, waiter.get()) << "with " << threads << " threads";
    }
}

TEST(executor, tasks_in_turn_with_no_worker_run_on_their_waiter) {
    bgm::executor none(0);
    std::vector<std::thread::id> ran_on(3);
    std::vector<bgm::executor::handle> tasks;
    for (std::size_t i = 0; i < 3; ++i)
        tasks.push_back(std::make_shared<bgm::executor::task>(
            [&, i] { ran_on[i] = std::this_thread::get_id(); }));
    none.post_in_turn(tasks, 2);
    for (const auto& task : tasks) {
        EXPECT_FALSE(none.is_done(task));
        none.wait(task);
    }
    for (const std::thread::id id : ran_on)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// The loudness measured beside the writing, as tasks beside the tracks and
// FLAC's pieces on every core, gives the files of one job at a time.
TEST(executor, measured_and_written_side_by_side_the_files_are_those_of_one_job) {
#ifndef BGM_HAVE_LOUDNESS
    GTEST_SKIP() << "--replaygain is not built";
#endif
    case_skips skipped;
    std::vector<std::string> formats;
    for (const char* format : {"flac", "vorbis", "mp3"}) {
        if (bgm::container_named(format).built())
            formats.push_back(std::string("--") + format);
        else
            skipped.skip(std::string(format) + " is not built");
    }
    if (formats.empty())
        GTEST_SKIP() << "no format that carries the loudness";
    scratch_folder folder;
    make_counting_data(short_tracks()[5].end_offset);
    const auto run = [&](const std::string& where, const std::string& jobs) {
        fs::create_directory(where);
        std::vector<std::string> arguments = {"1", "--replaygain", "--output-dir=" + where};
        arguments.insert(arguments.end(), formats.begin(), formats.end());
        if (!jobs.empty())
            arguments.push_back(jobs);
        return run_tool(arguments, short_catalogue());
    };
    const run_result alone = run("alone", "--jobs=1");
    const run_result together = run("together", "");
    EXPECT_EQ(together.status, alone.status);
    EXPECT_EQ(together.out, alone.out);
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator("alone")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(same_bytes(read_file("alone/" + name), read_file("together/" + name))) << name;
        ++compared;
    }
    // Tracks 2, 5 and 6 are in the data file, in each format.
    EXPECT_EQ(compared, 3 * formats.size());
    SKIP_THE_CASES_NOT_RUN(skipped);
}

} // namespace
