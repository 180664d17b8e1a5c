#pragma once
// A run whose CSV was written from its built rows, exported again from the database: the two
// files must be the same bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "ReportHarness.h"
#include "TestDatabases.h"

namespace builtrows {

using Component = harness::Component;

// The one CSV of the folder, taken out of it ("" for none).
inline std::string takeExport(const std::string& folder) {
    std::string csv;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".csv") continue;
        EXPECT_TRUE(csv.empty()) << "more than one file";
        csv = testsupport::readFile(entry.path().string());
        std::filesystem::remove(entry.path());
    }
    return csv;
}

// A whole run; when it exports, the file it wrote (from its built rows when fromBuiltRows) and
// the same run exported again by reading it back.
inline std::pair<std::string, std::string> runAndReExport(const std::string& programDir,
                                                          const std::string& exportDir,
                                                          bool fromBuiltRows = true) {
    Component component(programDir);
    component.Initialize();
    component.Prepare();
    if (component.LogT()->NumeroRecordVariaz() == 0) {
        EXPECT_FALSE(component.History().BuiltRows().active()) << "an unchanged run keeps no lines";
        return {};
    }
    EXPECT_EQ(component.History().BuiltRows().holds(component.LogT()->Id(),
                                         component.LogT()->NumeroRecordTot()),
              fromBuiltRows);
    component.Exec();
    const std::string built = takeExport(exportDir);
    component.Exec();  // no run pending: the stored run, read back
    const std::string readBack = takeExport(exportDir);
    EXPECT_FALSE(component.anyTransactionActive());
    return {built, readBack};
}

}  // namespace builtrows
