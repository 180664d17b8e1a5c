/*
 * Drives a ReadAhead<int> over three rows and checks which thread calls its hooks and in what
 * order. The hooks append their name and thread id to a shared list while the test takes rows: to
 * the end, with a failing read, with a failing move, and stopping early. The reader is then
 * destroyed, and only after that is the list examined.
 */
#include "platform/ReadAhead.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The hooks are where a reader takes its statement and gives it back: they must run on the
// reading thread, around every read of it, however the reading stops.
TEST(ReadAhead, BeginAndEndRunOnTheReadingThreadAroundEveryRead) {
    struct Case {
        const char* name;
        int failReadAt;  // -1: never
        int failNextAt;
        int takes;       // rows taken before the reader goes
    };
    const Case cases[] = {
        {"to the end", -1, -1, 4},
        {"a read fails", 1, -1, 2},
        {"a move fails", -1, 1, 2},
        {"gone before the end", -1, -1, 1},
    };
    const std::vector<int> rows{10, 20, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<std::pair<std::string, std::thread::id>> events;
        const auto note = [&](const char* event) {
            std::lock_guard guard(lock);
            events.emplace_back(event, std::this_thread::get_id());
        };
        std::size_t at = 0;
        auto ahead = std::make_unique<ReadAhead<int>>(
            ReadAhead<int>::Source{
                [&] {
                    note("atEnd");
                    return at == rows.size();
                },
                [&](int& row) {
                    note("read");
                    // The index is compared as an int, so -1 never matches. With 1, row 10 is read
                    // and passed, then the read of the second row throws.
                    if (static_cast<int>(at) == c.failReadAt) throw std::runtime_error("read");
                    row = rows[at];
                },
                [&] {
                    note("next");
                    if (static_cast<int>(at) == c.failNextAt) throw std::runtime_error("next");
                    ++at;
                },
                [&] { note("begin"); },
                [&] { note("end"); }},
            1, true);
        for (int taken = 0; taken < c.takes; ++taken) {
            int row = 0;
            try {
                if (!ahead->take(row)) break;
            } catch (const std::runtime_error&) {
                break;
            }
        }
        // Must come before the checks: the list is read below without the lock, so no hook may
        // still be running, and "end" has to be recorded by now even when rows were left untaken.
        ahead.reset();

        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().first, "begin");
        EXPECT_EQ(events.back().first, "end") << "before the reader is gone";
        for (const auto& [event, thread] : events) {
            EXPECT_EQ(thread, events.front().second) << event;
            EXPECT_NE(thread, std::this_thread::get_id()) << event;
        }
    }
}

}  // namespace
