#pragma once
// Temporary export files left in the export folder by runs that ended without putting their file
// in place (".<name>.<process id>.tmp", see platform::AtomicFileWriter). Such a file is either a
// stored run's complete report, kept on purpose when the commit's answer was lost, the rename
// after the commit failed or the process died in that instant, or what a run that was never
// stored left: no report at all. A report is recognised by its bytes, so that nothing else is
// ever delivered under a report's name.

#include <cstdint>
#include <string>
#include <vector>

namespace db { class Connection; }

struct TemporaryLeftover {
    std::string fileName;    // ".PLIM_20240131_14-05.csv.4711.tmp"
    std::string reportName;  // "PLIM_20240131_14-05.csv"
    long processId = 0;
    std::int64_t lines = 0;  // CR LF lines held
    // Not 0: the complete report of this stored run, byte for byte what exporting it gives.
    std::int32_t storedRunId = 0;
    // Not 0 (and no report): as many lines as this stored run's report, but other bytes. Perhaps
    // the report written with other regional settings, perhaps another run's file: left alone.
    std::int32_t sameSizeRunId = 0;
    bool isRemains() const noexcept { return storedRunId == 0 && sameSizeRunId == 0; }
};

// The parts of a temporary export file's name for the file prefix, or false when the name is not
// one (another program's file, another prefix).
bool ParseTemporaryName(const std::string& fileName, const std::string& prefix,
                        std::string& reportName, long& processId, double& minute);

// The export folder's temporary export files of the prefix whose process no longer runs, by
// name, each compared with the stored runs of Brevan of its minute (of any depositor: a folder
// may serve several) that have as many rows as it has lines after the heading. The reading runs
// in a transaction of its own, rolled back.
std::vector<TemporaryLeftover> FindLeftovers(db::Connection& brevan, const std::string& expDir,
                                             const std::string& prefix);

// One line for a person: what the file is and what to do with it.
std::string DescribeLeftover(const TemporaryLeftover& leftover);

// Puts each stored run's report in place under its report name, when that name is free (a file
// of that name is never replaced); returns the names of the leftovers renamed.
std::vector<std::string> PlaceReports(const std::string& expDir,
                                      const std::vector<TemporaryLeftover>& leftovers);

// Removes the leftovers that are no stored run's report and have no stored run's size; returns
// the names removed.
std::vector<std::string> RemoveRemains(const std::string& expDir,
                                       const std::vector<TemporaryLeftover>& leftovers);
