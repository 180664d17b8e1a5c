// A statement executed again and again allocates nothing of ours once its parameters have kept
// their types for a while: the program runs hundreds of thousands of executions. This test
// program counts every allocation through the global operator new.

#include <atomic>
#include <cstdlib>
#include <new>

#include "TestDatabases.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

class SteadyStateTest : public testsupport::DatabaseTest {};

TEST_F(SteadyStateTest, ExecutingAndReadingAllocateNothing) {
    const std::string path = createDb("user", "steady.fdb");
    testsupport::executeSql(
        path, {"CREATE TABLE S (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(40), D DOUBLE PRECISION, "
               "T TIMESTAMP)",
               "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100) DO BEGIN "
               "INSERT INTO S VALUES (:I, 'text ' || :I, :I, CURRENT_TIMESTAMP); I = I + 1; END END"});
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement query(connection, transaction);
    query.setSql("SELECT TXT, D, T FROM S WHERE ID = :ID AND TXT <> :TXT AND (:MISSING IS NULL OR D > 0)");
    db::Param& id = query.param("ID");
    db::Param& text = query.param("TXT");
    std::string out;
    double sum = 0;
    long before = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i == 100)
            before = allocations.load();
        id.setInteger(i % 100);
        text.setText(i % 2 ? "abc" : "abcdef");
        query.execute();
        query.field("TXT").asText(out);
        sum += query.field("D").asDouble() + query.field("T").asDateTime();
        query.next();
    }
    const long during = allocations.load() - before;
    EXPECT_EQ(during, 0);
    EXPECT_GT(sum, 0);
    EXPECT_EQ(out, "text 99");
}

}  // namespace
