#pragma once
// Retention of the history: a purge removes the depositor's stored runs older than a number of
// days, whole runs only (rows and header in one transaction, committed run by run), and always
// keeps the depositor's last stored run, which the next run compares with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db { class Connection; }
class Progress;
class RunGuard;

// A stored run as the purge sees it: its id and its moment (DATAORA; none when NULL).
struct StoredRunMoment {
    std::int32_t id = 0;
    std::optional<double> moment;
};

// Whether a purge of days at now keeps a run of that moment for its age alone.
bool KeptForItsAge(double moment, int days, double now);
// The fewest days a purge at now must be given to keep a run of that moment for its age.
int DaysKeeping(double moment, double now);

// Which of the runs a purge of days would keep at now (days since 1899-12-30, as nowLocal): those
// whose moment is not more than days before now, every run of the latest moment (the one the
// next run compares with, whatever its age), and runs without a moment (their age is unknown).
// The others are removed. The result keeps the order of runs.
std::vector<StoredRunMoment> RunsKeptByPurge(const std::vector<StoredRunMoment>& runs, int days,
                                             double now);

// The depositor's stored runs, oldest first (by moment, then id; runs without a moment first).
std::vector<StoredRunMoment> LeggiElaborazioniMemorizzate(db::Connection& brevan,
                                                          const std::string& depositante);

// The depositor's history at a glance: stored runs, their rows (the parcels each stored), the
// oldest and newest moment.
struct StoricoDepositante {
    std::int64_t elaborazioni = 0;
    std::int64_t righe = 0;
    std::optional<double> primaDataOra, ultimaDataOra;
};
StoricoDepositante LeggiStorico(db::Connection& brevan, const std::string& depositante);
// "elaborazioni 3, righe 3000, dal 01/12/2026 08:00 al 16/12/2026 08:00" ("nessuna elaborazione
// memorizzata" when empty).
std::string FormatStorico(const StoricoDepositante& storico);

struct EsitoPulizia {
    std::int64_t elaborazioniRimosse = 0;
    std::int64_t righeRimosse = 0;
    std::int64_t elaborazioniMantenute = 0;
    std::optional<double> primaMantenuta;  // the oldest moment kept
};

// Removes what RunsKeptByPurge does not keep, oldest first, each run in a transaction of its own
// (its rows, then its header). The guard is confirmed before the first removal; a signal stops
// the purge between runs. Progress, when not null, gets a line per run removed.
EsitoPulizia PurgeHistory(db::Connection& brevan, const std::string& depositante, int days,
                          double now, RunGuard& guard, Progress* progress);

// The purge's closing line: runs and rows removed, runs kept, the oldest kept.
std::string FormatEsitoPulizia(const std::string& depositante, const EsitoPulizia& esito);

// DAYS of --purge-history: a whole number of days, 0 or more; false for anything else.
bool ParsePurgeDays(const std::string& text, int& days);
