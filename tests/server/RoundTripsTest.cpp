// Round trips of what the program asks a server, counted by the benchmark's forwarder in front of
// the test server: what a far link costs depends on them, never the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ServerSupport.h"
#include "db/BatchLookup.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

constexpr const char* kTable = "KEYED";

// A database of its own with a table of `rows` rows, keyed 1..rows, whose LABEL has `width`
// characters (of one byte each in the code page).
void createKeyedTable(const std::string& path, int rows, int width = 20) {
    testsupport::createDatabase("brevan", path);
    testsupport::executeSql(
        servertest::Server::get().remote(path),
        {std::string("CREATE TABLE ") + kTable +
             " (ID INTEGER NOT NULL PRIMARY KEY, LABEL VARCHAR(" + std::to_string(width) + "))",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(rows) +
             ") DO BEGIN INSERT INTO " + kTable + " (ID, LABEL) VALUES (:I, 'row ' || :I); "
             "I = I + 1; END END"});
}

// The round trips of one connection through a forwarder: attach, start a transaction, the work,
// commit, detach.
long roundTripsOf(const std::string& path,
                  const std::function<void(db::Connection&, db::Transaction&)>& work) {
    servertest::Forwarder forwarder;
    {
        db::Connection connection;
        connection.open(forwarder.remote(path), testsupport::testCredentials(), "");
        db::Transaction transaction(connection);
        transaction.start();
        work(connection, transaction);
        transaction.commit();
        connection.close();
    }
    return forwarder.roundTrips();
}

// A result comes from a server in fetches of min(1,000, 1 MiB / row length) rows; the next
// fetch goes out when half of one has arrived, and the end comes with the fetch that brings
// fewer. So fewer rows than half a fetch take one round trip: the lookup requests' size rests
// on it.
TEST(RoundTripsThroughTheServer, AResultTakesOneRoundTripUpToHalfAFetch) {
    const struct {
        int width;  // LABEL's characters: a row of ID, LABEL and their null flags
        int rows;
        long roundTrips;
    } cases[] = {
        {20, 0, 1},     {20, 499, 1},   {20, 500, 2},    {20, 1499, 2}, {20, 1500, 3},
        // About 8,000 bytes a row: fetches of 130 rows.
        {8000, 64, 1}, {8000, 65, 2},
    };
    for (const int width : {20, 8000}) {
        testsupport::TempDir folder;
        const std::string path = folder.file("keyed.fdb");
        createKeyedTable(path, 1600, width);
        // rows < 0: the query prepared, not run.
        const auto selectRoundTrips = [&](int rows) {
            return roundTripsOf(path, [&](db::Connection& connection,
                                          db::Transaction& transaction) {
                db::Statement select(connection, transaction);
                select.setSql(std::string("SELECT * FROM ") + kTable + " WHERE ID <= :LAST");
                select.prepare();
                if (rows < 0) return;
                select.param("LAST").setInteger(rows);
                select.execute();
                int read = 0;
                for (; !select.eof(); select.next()) ++read;
                EXPECT_EQ(read, rows);
                select.close();
            });
        };
        const long none = selectRoundTrips(-1);
        for (const auto& c : cases) {
            if (c.width != width) continue;
            EXPECT_EQ(selectRoundTrips(c.rows) - none, c.roundTrips)
                << c.rows << " rows of " << width;
        }
    }
}

// Requests of as many keys as one carries, each key finding its row: one round trip a request
// while a request's rows fit half a fetch (narrow and middling rows, four keys to a returned
// row); wide rows take requests of a thousand keys, in fewer round trips than requests of one
// round trip each would.
TEST(RoundTripsThroughTheServer, ALookupRequestTakesOneRoundTrip) {
    for (const int width : {20, 500, 4000}) {
        SCOPED_TRACE(width);
        testsupport::TempDir folder;
        const std::string path = folder.file("keyed.fdb");
        createKeyedTable(path, 3000, width);
        std::size_t perRequest = 0, keys = 0;
        std::uint64_t requests = 0;
        // Keys 1..n looked up, the block prepared also for none.
        const auto lookupRoundTrips = [&](std::size_t n) {
            return roundTripsOf(path, [&](db::Connection& connection,
                                          db::Transaction& transaction) {
                db::BatchLookup lookup(connection, transaction, kTable, {"ID"}, {"LABEL"});
                lookup.prepare();
                std::vector<std::string> wanted;
                for (std::size_t key = 1; key <= n; ++key) wanted.push_back(std::to_string(key));
                std::size_t found = 0;
                lookup.run(wanted, [&](std::size_t, std::span<const unsigned char>) { ++found; });
                EXPECT_EQ(found, n);
                perRequest = lookup.keysPerRequest();
                requests = lookup.requests();
            });
        };
        const long none = lookupRoundTrips(0);
        keys = width == 4000 ? 1000 : std::min<std::size_t>(3000, 2 * perRequest);
        const long roundTrips = lookupRoundTrips(keys) - none;
        EXPECT_EQ(requests, (keys + perRequest - 1) / perRequest);
        if (width == 4000) {
            EXPECT_EQ(perRequest, 1000u);
            EXPECT_GT(roundTrips, 1);
            // One-trip requests: a returned row of four slots, half a fetch of them.
            const std::size_t oneTrip = 4 * ((1 << 20) / (4 * 4000) / 2 - 1);
            EXPECT_LT(roundTrips, static_cast<long>((keys + oneTrip - 1) / oneTrip));
        } else {
            EXPECT_GE(perRequest, 1000u);
            EXPECT_EQ(roundTrips, static_cast<long>(requests));
        }
    }
}

}  // namespace
