#pragma once
// Jobs run one after another, in the order they were posted, on a thread of their own, while
// the caller goes on. The first job that throws ends the work: the jobs posted after it are
// dropped, and its error is thrown to the caller at its next post or wait, so the caller learns
// of it no later than at the next point where it depends on the jobs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class Worker {
public:
    // maxQueued: how many jobs may wait besides the one running; post waits beyond that.
    explicit Worker(std::size_t maxQueued);
    // Waits for the job running, drops the jobs waiting, ends the thread. Never throws.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues the job; throws the error of a job that failed instead (the job is not queued).
    void post(std::function<void()> job);
    // Returns once every job posted has run; throws the first error of a job, at every call.
    void wait();
    // As wait, but returns the error (null for none) instead of throwing it.
    std::exception_ptr settle() noexcept;
    // Settles, then forgets a failure: the jobs posted from now on run.
    void forgetFailure() noexcept;

private:
    void run();

    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;  // a job taken off the queue has not finished yet
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace platform
