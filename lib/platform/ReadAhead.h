#pragma once
// A result read ahead of its consumer from a thread of its own: through a server its fetches then
// wait beside the consumer's work instead of in its way. The consumer takes what reading the
// result in turn would have given, in the same order: each row, the end, and an error where it
// would have come (converting a row at that row; moving to the next row with the row before it).
// The reader reads no further than the consumer allows, so that the connection is free for the
// consumer's own requests when it wants it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Row>
class ReadAhead {
public:
    // The result in turn: whether it is at its end, its current row, the move to the next.
    // begin and end (either may be empty; neither may throw) run on the reading thread, before
    // its first read and once it reads no more, however it stops: there the reader takes the
    // result from its owner and gives it back (db::Statement::adopt and release), and the owner
    // takes it again once the reader is gone.
    struct Source {
        std::function<bool()> atEnd;
        std::function<void(Row&)> read;
        std::function<void()> next;
        std::function<void()> begin = {};
        std::function<void()> end = {};
    };

    // allowed: rows it may read before the consumer allows more. slide: each row taken allows
    // one more (a bounded read ahead); otherwise only allow() does.
    ReadAhead(Source source, std::size_t allowed, bool slide)
        : source_(std::move(source)), allowed_(allowed), slide_(slide) {
        thread_ = std::thread([this] { read(); });
    }
    // Stops reading and waits for the thread: the result is the caller's again. Never throws.
    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    void allow(std::size_t rows) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            allowed_ += rows;
        }
        changed_.notify_all();
    }

    // At the end, false (at every later call too); otherwise the next row into `row`. The error
    // of reading the row, or of moving on from it, is thrown here instead, as in turn.
    bool take(Row& row) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty(); });
        Item& item = items_.front();
        if (item.kind == Kind::End) return false;
        if (item.kind != Kind::Read) std::rethrow_exception(item.error);
        row = std::move(item.row);
        items_.pop_front();
        const std::size_t taken = taken_++;
        if (slide_) ++allowed_;
        changed_.notify_all();
        // The move to the next row belongs to this one, as next() right after it would fail.
        changed_.wait(lock, [&] { return !items_.empty() || moved_ > taken; });
        if (moved_ <= taken && items_.front().kind == Kind::NextFailed)
            std::rethrow_exception(items_.front().error);
        return true;
    }

private:
    enum class Kind { Read, End, ReadFailed, NextFailed };
    struct Item {
        Kind kind = Kind::Read;
        Row row{};
        std::exception_ptr error;
    };

    void push(Item item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        changed_.notify_all();
    }

    void read() noexcept {
        if (source_.begin) source_.begin();
        readRows();
        if (source_.end) source_.end();
    }

    void readRows() noexcept {
        for (std::size_t read = 0;; ++read) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || read < allowed_; });
                if (stopping_) return;
            }
            Item item;
            try {
                if (source_.atEnd()) {
                    item.kind = Kind::End;
                    push(std::move(item));
                    return;
                }
                source_.read(item.row);
            } catch (...) {
                item.kind = Kind::ReadFailed;
                item.error = std::current_exception();
                push(std::move(item));
                return;
            }
            push(std::move(item));
            try {
                source_.next();
            } catch (...) {
                Item failed;
                failed.kind = Kind::NextFailed;
                failed.error = std::current_exception();
                push(std::move(failed));
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++moved_;
            }
            changed_.notify_all();
        }
    }

    Source source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::size_t allowed_;
    std::size_t taken_ = 0;  // rows taken
    std::size_t moved_ = 0;  // rows the result has moved past
    const bool slide_;
    bool stopping_ = false;
    std::thread thread_;
};
