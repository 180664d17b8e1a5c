#pragma once
// The main component on a complete test installation, with the steps of the row assembly and of
// the history in view, and what another connection sees of the history afterwards.

#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Installation.h"
#include "assembly/InterrogaColli.h"
#include "records/LogReportPlimData.h"
#include "history/RunHistory.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"

namespace harness {

class Component : public TReportPlimComponent {
public:
    template <class... Args>
    explicit Component(Args&&... args) : TReportPlimComponent(std::forward<Args>(args)...) {}

    void startTransactions() {
        const RunDatabases databases = Databases();
        databases.brevanTransaction.start();
        databases.cormelTransaction.start();
        databases.crmTransaction.start();
    }
    std::vector<db::Transaction*> transactions() {
        const RunDatabases databases = Databases();
        return {&databases.brevanTransaction, &databases.cormelTransaction,
                &databases.crmTransaction, History().WritesTransaction()};
    }
    void rollBackTransactions() {
        for (db::Transaction* t : transactions())
            if (t != nullptr && t->isActive()) t->rollback();
    }
    bool anyTransactionActive() {
        for (db::Transaction* t : transactions())
            if (t != nullptr && t->isActive()) return true;
        return false;
    }

    // The rows of a run as the run's own transaction sees them, in NRIGA order.
    std::vector<TLogReportPlimRData> rowsOf(std::int32_t id) {
        std::vector<TLogReportPlimRData> rows;
        auto select = History().NewSQLLogRSelect();
        select->param("LOGREPORTPLIMT_ID").setInteger(id);
        for (select->execute(); !select->eof(); select->next()) rows.emplace_back().Assign(*select);
        return rows;
    }
};

// A run built up to the stored rows, then rolled back: what the assembly produced.
struct BuiltRun {
    TLogReportPlimTData header;
    std::vector<TLogReportPlimRData> rows;
    bool flagExit = false;

    const TLogReportPlimRData& row(const std::string& barcode) const {
        for (const auto& r : rows)
            if (r.CodiceABarre() == barcode) return r;
        ADD_FAILURE() << "no row for " << barcode;
        static const TLogReportPlimRData none;
        return none;
    }
};

inline BuiltRun buildRows(const testsupport::Installation& installation) {
    Component component(installation.programDir());
    component.Initialize();
    component.startTransactions();
    component.ApriInterrogaColli();
    component.CreaRighe();
    BuiltRun run{*component.LogT(), component.rowsOf(component.LogT()->Id()), component.FlagExit()};
    component.rollBackTransactions();
    return run;
}

// A whole Prepare on a new component, and the Exec that stores a run that differs; its run
// header afterwards.
inline TLogReportPlimTData prepare(const testsupport::Installation& installation) {
    Component component(installation.programDir());
    component.Initialize();
    component.Prepare();
    if (component.LogT()->NumeroRecordVariaz() > 0) component.Exec();
    EXPECT_FALSE(component.anyTransactionActive());
    return *component.LogT();
}

// Whole-number results of a query on a database, as another connection sees it (committed data).
inline std::vector<std::int64_t> committedNumbers(const std::string& database,
                                                  const std::string& sql) {
    db::Connection connection;
    connection.open(database, testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement statement(connection, transaction);
    statement.setSql(sql);
    std::vector<std::int64_t> values;
    for (statement.execute(); !statement.eof(); statement.next())
        for (unsigned i = 0; i < statement.fieldCount(); ++i)
            values.push_back(statement.field(i).isNull() ? -1 : statement.field(i).asInt64());
    statement.close();
    transaction.rollback();
    return values;
}

inline std::int64_t committedNumber(const std::string& database, const std::string& sql) {
    const auto values = committedNumbers(database, sql);
    return values.empty() ? -1 : values.front();
}

inline double date(int y, int m, int d) { return platform::encodeDate(y, m, d); }
inline double dateTime(int y, int m, int d, int h, int n, int s = 0) {
    return platform::composeDateTime({y, m, d, h, n, s, 0});
}

}  // namespace harness
