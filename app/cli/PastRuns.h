#pragma once
// The depositor's stored runs, looked back on: --history lists the latest ones, --export-run
// writes the CSV file of one of them again, with the name and the bytes of its first export.
// Both only read the databases (read-only transactions, never committed with a change), draw no
// run id and touch neither the outcome parameters nor the summary file.

#include <cstdint>
#include <string>
#include <vector>

#include "run/ReportPlimComponent.h"

namespace platform { struct RegionalSettings; }

struct ElaborazioneMemorizzata {
    std::int32_t id = 0;
    double dataOra = 0;
    std::int32_t colli = 0;
    std::int32_t variazioni = 0;
    // The name of its CSV file (without the directory); empty for a run without a moment.
    std::string file;
    // A remark shown at the end of its line (empty: none), for whoever lists the runs with an
    // opinion on them.
    std::string nota;
};

class TElaborazioniComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;

    // The depositor's latest stored runs, at most count, newest first (by DATAORA, then id).
    std::vector<ElaborazioneMemorizzata> Elaborazioni(int count);

    // Writes the CSV file of the depositor's stored run id again into the export directory, or
    // into directory when it is not empty, through the run's own export. Refuses a run that is
    // not the depositor's and a file name that is already taken. Returns the file's path.
    std::string RiesportaElaborazione(std::int32_t id, const std::string& directory);
};

// Marks what a purge would keep: the latest run (the next run compares with it) whatever the
// days, a run without a moment (its age is unknown), and otherwise the fewest days of
// --purge-history that keep the run. runs as Elaborazioni gives them, newest first.
void AnnotaConservazione(std::vector<ElaborazioneMemorizzata>& runs, double now);

// The listing of --history: a heading and one line per run (UTF-8, LF line ends) with its CSV
// file's name, the variations also as a bar scaled over the runs listed.
std::string FormatElaborazioni(const std::string& depositante,
                               const std::vector<ElaborazioneMemorizzata>& runs,
                               const platform::RegionalSettings& regional);
