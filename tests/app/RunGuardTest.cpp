// The guard of one run at a time per depositor, on a real Brevan database opened in-process (the
// engine shows every attachment of the process in its monitoring tables, as a server shows
// every connection of the user).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Installation.h"
#include "run/RunGuard.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "platform/Errors.h"

namespace {

const char* const kRefused =
    "Elaborazione non avviata: un'altra elaborazione del depositante \"DEP01\" \xC3\xA8 in corso sullo "
    "stesso database Brevan (connessione ";

class Guard : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};

    std::unique_ptr<RunGuard> take(const std::string& depositante) const {
        return std::make_unique<RunGuard>(installation.brevanDb(), depositante,
                                          "Elaborazione non avviata");
    }

    // The refusal's message, empty when the guard was taken.
    std::string refusal(const std::string& depositante) const {
        try {
            take(depositante);
        } catch (const platform::Exception& e) {
            return e.message();
        }
        return "";
    }
};

TEST_F(Guard, OneHolderPerDepositorUntilItsConnectionEnds) {
    std::unique_ptr<RunGuard> first = take("DEP01");
    EXPECT_EQ(refusal("DEP01").rfind(kRefused, 0), 0u) << refusal("DEP01");
    // Another depositor of the same database is not held up, nor does it hold up the first.
    std::unique_ptr<RunGuard> other = take("DEP02");
    EXPECT_NO_THROW(first->confirm());
    // A refused attempt leaves nothing behind that would refuse the next one.
    first.reset();
    EXPECT_EQ(refusal("DEP01"), "");
}

// The order is the attachments': a connection of the same name made earlier holds the guard even
// if it has not checked yet; one made later never takes it from the holder.
TEST_F(Guard, TheEarliestConnectionOfTheNameHoldsIt) {
    db::Connection earlier;
    earlier.open(installation.brevanDb(), testsupport::testCredentials(),
                 RunGuard::connectionName("DEP01"));
    EXPECT_EQ(refusal("DEP01").rfind(kRefused, 0), 0u);
    earlier.close();

    std::unique_ptr<RunGuard> holder = take("DEP01");
    db::Connection later;
    later.open(installation.brevanDb(), testsupport::testCredentials(),
               RunGuard::connectionName("DEP01"));
    EXPECT_NO_THROW(holder->confirm());
}

TEST(GuardName, NamesTheProgramAndTheDepositorInPlainBytes) {
    const struct {
        const char* depositante;
        const char* name;
    } cases[] = {
        {"DEP01", "ReportPlim DEP01"},
        {"a-b_c.d", "ReportPlim a-b_c.d"},
        // Anything else escaped: the name survives any connection character set.
        {"A B;%\xC3\xA8", "ReportPlim A%20B%3B%25%C3%A8"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunGuard::connectionName(c.depositante), c.name);
}

}  // namespace
