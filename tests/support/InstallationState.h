#pragma once
// What a run can change in an installation, to show that something changed nothing: the run-id
// generator, TABX, the history tables and every file outside the database folder; and a count of
// the transactions committed on the four databases.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "Installation.h"

namespace testsupport {

struct InstallationState {
    std::int64_t runIds = 0;  // generator LOGREPORTPLIMT_ID
    std::int64_t tabXCodes = 0;  // generator CODICETABXCOUNTER
    std::string tabX;
    std::int64_t storedRuns = 0;  // rows of LOGREPORTPLIMT
    std::int64_t storedRows = 0;  // rows of LOGREPORTPLIMR
    std::map<std::string, std::string> files;  // path below the root -> content

    bool operator==(const InstallationState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const InstallationState& state);

InstallationState stateOf(const Installation& installation);

// From now on every transaction committed on any of the four databases is counted (a database
// trigger ON TRANSACTION COMMIT steps a generator, which needs no transaction of its own).
void countCommits(const Installation& installation);
std::int64_t commitsCounted(const Installation& installation);

}  // namespace testsupport
