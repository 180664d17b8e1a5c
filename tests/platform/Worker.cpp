/*
 * Checks a worker that runs posted jobs one after another beside the caller: their order, the
 * reporting of failures, the bounded queue and the shutdown. The tests hold the first job on a
 * future or wait for its signal, so that the state of the queue is known when the next step is
 * taken.
 */
#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Worker, RunsTheJobsInTheirOrderBesideTheCaller) {
    platform::Worker worker(8);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> done;  // written by the worker only, read after wait()
    worker.post([&] { released.wait(); done.push_back(1); });
    for (int n = 2; n <= 5; ++n) worker.post([&, n] { done.push_back(n); });
    // The vector can be read without a lock here because the first job is still blocked, so no job
    // has written to it.
    EXPECT_TRUE(done.empty()) << "post waited for the jobs";
    release.set_value();
    worker.wait();
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Worker, TheFirstFailureDropsTheLaterJobsAndReachesTheCaller) {
    platform::Worker worker(8);
    std::atomic<int> ran{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.post([&] { released.wait(); ++ran; throw std::runtime_error("first"); });
    worker.post([&] { ++ran; throw std::runtime_error("second"); });
    worker.post([&] { ++ran; });
    release.set_value();
    const auto messageOf = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    // settle hands the error back where wait throws it. The second job is dropped, so its message
    // never replaces the first.
    const std::exception_ptr error = worker.settle();
    ASSERT_TRUE(error);
    EXPECT_EQ(messageOf(error), "first");
    EXPECT_EQ(ran.load(), 1);
    EXPECT_THROW(worker.wait(), std::runtime_error) << "at every wait";
    EXPECT_THROW(worker.post([&] { ++ran; }), std::runtime_error) << "instead of queuing";
    worker.settle();
    EXPECT_EQ(ran.load(), 1);
}

// The queue is bounded: a caller ahead by more than maxQueued jobs waits for the worker.
TEST(Worker, PostWaitsWhileTheQueueIsFull) {
    platform::Worker worker(1);
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    worker.post([&] {
        started.set_value();
        released.wait();
        ++ran;
    });
    // Waits until the first job has left the queue; otherwise it could still hold the single
    // place, and the next post would block the test before it can release that job.
    started.get_future().wait();
    worker.post([&] { ++ran; });  // the one place in the queue
    std::future<void> third = std::async(std::launch::async, [&] { worker.post([&] { ++ran; }); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    third.get();
    worker.wait();
    EXPECT_EQ(ran.load(), 3);
}

TEST(Worker, EndingWaitsForTheRunningJobAndDropsTheRest) {
    std::atomic<int> ran{0};
    std::promise<void> started;
    {
        platform::Worker worker(8);
        worker.post([&] {
            started.set_value();
            std::this_thread::sleep_for(50ms);
            ++ran;
        });
        worker.post([&] { ran += 10; });
        // Without this the worker could be destroyed before the first job started. If the second
        // job ran as well, the total would be 11.
        started.get_future().wait();
    }
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
