// ":NAME" to "?" without a database: a table of SQL texts, the text the server gets and the name
// of every place.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "db/Statement.h"

namespace {

struct Case {
    const char* sql;
    const char* expectedText;
    std::vector<std::string> expectedPositions;
};

TEST(NamedParametersTest, RewritesOnlyParametersOutsideLiteralsIdentifiersAndComments) {
    const std::array cases{
        Case{"SELECT * FROM T WHERE A = :A", "SELECT * FROM T WHERE A = ?", {"A"}},
        Case{"WHERE A = :code AND B = :Code OR C = :CODE", "WHERE A = ? AND B = ? OR C = ?",
             {"CODE", "CODE", "CODE"}},
        Case{"VALUES (:A1,:b_2,:$x)", "VALUES (?,?,?)", {"A1", "B_2", "$X"}},
        Case{"SELECT ':NOT' FROM T WHERE A = :YES", "SELECT ':NOT' FROM T WHERE A = ?", {"YES"}},
        Case{"SELECT 'it''s :NOT' || :YES", "SELECT 'it''s :NOT' || ?", {"YES"}},
        Case{"SELECT \"A:NOT\" FROM T WHERE B = :YES", "SELECT \"A:NOT\" FROM T WHERE B = ?", {"YES"}},
        Case{"SELECT \"a\"\":NOT\" FROM T", "SELECT \"a\"\":NOT\" FROM T", {}},
        Case{"SELECT 1 -- :NOT\nFROM T WHERE A = :YES", "SELECT 1 -- :NOT\nFROM T WHERE A = ?", {"YES"}},
        Case{"SELECT /* :NOT\n :NOR */ :YES", "SELECT /* :NOT\n :NOR */ ?", {"YES"}},
        Case{"SELECT 1 - :A", "SELECT 1 - ?", {"A"}},
        Case{"SELECT 4/:A", "SELECT 4/?", {"A"}},
        // A lone colon or one followed by a non-name character stays.
        Case{"SELECT a : b, ':' ,:", "SELECT a : b, ':' ,:", {}},
        // Unterminated runs take the rest of the text.
        Case{"SELECT ':NOT", "SELECT ':NOT", {}},
        Case{"SELECT /* :NOT", "SELECT /* :NOT", {}},
        Case{"SELECT 1 -- :NOT", "SELECT 1 -- :NOT", {}},
        Case{"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const db::ParsedSql parsed = db::parseNamedParameters(c.sql);
        EXPECT_EQ(parsed.text, c.expectedText);
        EXPECT_EQ(parsed.positions, c.expectedPositions);
    }
}

}  // namespace
