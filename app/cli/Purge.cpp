/*
 * Decides which of a depositor's stored runs are old enough to go, deletes them and words the
 * results. PurgeHistory reads ids and moments through LeggiElaborazioniMemorizzate, lets
 * RunsKeptByPurge choose what stays and deletes the others run by run. Moments are day counts with
 * the time of day as the fraction, so an age is a plain subtraction. KeptForItsAge is the one age
 * rule, shared with DaysKeeping, so the days that one reports agree with what a purge does.
 */
#include "cli/Purge.h"

#include <algorithm>
#include <cmath>

#include "run/Interruption.h"
#include "run/Progress.h"
#include "run/RunGuard.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace {

std::string moment(double value) { return platform::formatMoment(value); }

}  // namespace

// The limit itself is kept: with now 100.25 and 3 days, a moment of 97.25 stays and anything
// earlier is too old.
bool KeptForItsAge(double moment, int days, double now) { return moment >= now - days; }

// Starts from the age rounded up and steps down, then up, until the rule just holds. With now
// 100.25 and moment 97.5 the age is 2.75, so the answer is 3: 2 days would need a moment of at
// least 98.25. The cap of 3.0e6 is applied before the cast, which keeps a very large age within
// the range of int.
int DaysKeeping(double moment, double now) {
    if (KeptForItsAge(moment, 0, now)) return 0;
    // Worked out from the rule itself, so that the rounding of the moments cannot make it lie.
    int days = static_cast<int>(std::min(std::ceil(now - moment), 3.0e6));
    while (days > 0 && KeptForItsAge(moment, days - 1, now)) --days;
    while (!KeptForItsAge(moment, days, now)) ++days;
    return days;
}

std::vector<StoredRunMoment> RunsKeptByPurge(const std::vector<StoredRunMoment>& runs, int days,
                                             double now) {
    std::optional<double> latest;
    for (const StoredRunMoment& run : runs)
        if (run.moment && (!latest || *run.moment > *latest)) latest = run.moment;
    // A run without a moment passes the first test, so *latest is read only for a run that has
    // one, and then latest is set. With 0 days, now 25 and moments 10, 20 and 20, both runs of 20
    // are kept and 10 is dropped.
    std::vector<StoredRunMoment> kept;
    for (const StoredRunMoment& run : runs)
        if (!run.moment || KeptForItsAge(*run.moment, days, now) || *run.moment == *latest)
            kept.push_back(run);
    return kept;
}

std::vector<StoredRunMoment> LeggiElaborazioniMemorizzate(db::Connection& brevan,
                                                          const std::string& depositante) {
    db::Transaction transaction(brevan, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement select(brevan, transaction);
    select.setSql(
        "SELECT ID, DATAORA FROM LOGREPORTPLIMT WHERE DEPOSITANTE = :DEPOSITANTE\n"
        "ORDER BY DATAORA NULLS FIRST, ID");
    select.param("DEPOSITANTE").setText(depositante);
    std::vector<StoredRunMoment> runs;
    for (select.execute(); !select.eof(); select.next()) {
        StoredRunMoment run;
        run.id = select.field(0u).asInteger();
        // A NULL date leaves the moment empty, which RunsKeptByPurge takes as a reason to keep the
        // run.
        if (!select.field(1u).isNull()) run.moment = select.field(1u).asDateTime();
        runs.push_back(run);
    }
    select.close();
    transaction.rollback();
    return runs;
}

StoricoDepositante LeggiStorico(db::Connection& brevan, const std::string& depositante) {
    db::Transaction transaction(brevan, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement select(brevan, transaction);
    // A stored run holds one row per parcel: the headers' counts are its rows, without reading
    // them.
    select.setSql(
        "SELECT COUNT(*), SUM(NUMERORECORDTOT), MIN(DATAORA), MAX(DATAORA)\n"
        "FROM LOGREPORTPLIMT WHERE DEPOSITANTE = :DEPOSITANTE");
    select.param("DEPOSITANTE").setText(depositante);
    select.execute();
    StoricoDepositante storico;
    storico.elaborazioni = select.field(0u).asInt64();
    // The aggregate gives one row even when no run matches: COUNT is then 0 but SUM, MIN and MAX
    // are NULL, so the defaults stay.
    if (!select.field(1u).isNull()) storico.righe = select.field(1u).asInt64();
    if (!select.field(2u).isNull()) storico.primaDataOra = select.field(2u).asDateTime();
    if (!select.field(3u).isNull()) storico.ultimaDataOra = select.field(3u).asDateTime();
    select.close();
    transaction.rollback();
    return storico;
}

std::string FormatStorico(const StoricoDepositante& storico) {
    if (storico.elaborazioni == 0) return "nessuna elaborazione memorizzata";
    std::string text = "elaborazioni " + std::to_string(storico.elaborazioni) + ", righe " +
                       std::to_string(storico.righe);
    // Both moments are missing when no stored run has a date; the counts are then shown alone.
    if (storico.primaDataOra && storico.ultimaDataOra)
        text += ", dal " + moment(*storico.primaDataOra) + " al " + moment(*storico.ultimaDataOra);
    return text;
}

EsitoPulizia PurgeHistory(db::Connection& brevan, const std::string& depositante, int days,
                          double now, RunGuard& guard, Progress* progress) {
    const std::vector<StoredRunMoment> runs = LeggiElaborazioniMemorizzate(brevan, depositante);
    const std::vector<StoredRunMoment> kept = RunsKeptByPurge(runs, days, now);
    EsitoPulizia esito;
    esito.elaborazioniMantenute = static_cast<std::int64_t>(kept.size());
    for (const StoredRunMoment& run : kept)
        if (run.moment && (!esito.primaMantenuta || *run.moment < *esito.primaMantenuta))
            esito.primaMantenuta = run.moment;

    // The complement of kept, matched by id; it keeps the order of runs, so the oldest go first.
    std::vector<StoredRunMoment> removed;
    for (const StoredRunMoment& run : runs)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const StoredRunMoment& k) { return k.id == run.id; }))
            removed.push_back(run);
    if (removed.empty()) return esito;
    // Confirmed only when there is something to delete, and after all the reading, so as close as
    // possible to the first deletion.
    guard.confirm();

    // Each run whole in one transaction: a purge stopped anywhere leaves whole runs, and the
    // next purge finds the rest. No wait: a lock held by another program fails at once.
    db::Transaction transaction(brevan, db::TransactionKind::SnapshotNoWait);
    // The three statements are set up once and executed again for each run, in whichever
    // transaction is then active; only the parameters change.
    db::Statement countRows(brevan, transaction);
    countRows.setSql(
        "SELECT COUNT(*) FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = :ID");
    db::Statement deleteRows(brevan, transaction);
    deleteRows.setSql("DELETE FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = :ID");
    db::Statement deleteHeader(brevan, transaction);
    deleteHeader.setSql("DELETE FROM LOGREPORTPLIMT WHERE ID = :ID AND DEPOSITANTE = :DEPOSITANTE");
    for (const StoredRunMoment& run : removed) {
        // Checked before the transaction starts, so a stop between two runs leaves none open.
        interruption::check();
        transaction.start();
        countRows.param("ID").setInteger(run.id);
        countRows.execute();
        // The rows must be counted before they are deleted, since the same query gives 0
        // afterwards.
        const std::int64_t rows = countRows.field(0u).asInt64();
        countRows.close();
        deleteRows.param("ID").setInteger(run.id);
        // Rows go before the header they refer to through LOGREPORTPLIMT_ID.
        deleteRows.execute();
        deleteHeader.param("ID").setInteger(run.id);
        deleteHeader.param("DEPOSITANTE").setText(depositante);
        deleteHeader.execute();
        // The last point where a stop can still spare this run: its deletions are not yet
        // committed.
        interruption::check();
        transaction.commit();
        // Read once more, after the commit: the removed rows' old versions are collected now,
        // by the purge, rather than by whichever transaction meets them first.
        transaction.start();
        // The ID parameter still holds this run's id from the count above.
        countRows.execute();
        countRows.close();
        transaction.rollback();
        // The totals grow only after the commit, so they count finished removals.
        ++esito.elaborazioniRimosse;
        esito.righeRimosse += rows;
        noteProgress(progress, "Rimossa elaborazione id " + std::to_string(run.id) +
                                   (run.moment ? " del " + moment(*run.moment) : std::string()) +
                                   ", righe " + std::to_string(rows));
    }
    return esito;
}

std::string FormatEsitoPulizia(const std::string& depositante, const EsitoPulizia& esito) {
    std::string text = "Fine pulizia: depositante " + depositante + ", elaborazioni rimosse " +
                       std::to_string(esito.elaborazioniRimosse) + ", righe rimosse " +
                       std::to_string(esito.righeRimosse) + ", elaborazioni mantenute " +
                       std::to_string(esito.elaborazioniMantenute);
    if (esito.primaMantenuta) text += ", la più vecchia del " + moment(*esito.primaMantenuta);
    return text;
}

bool ParsePurgeDays(const std::string& text, int& days) {
    // Six digits at most keep the value within 999999, so stoi cannot overflow. Signs and spaces
    // are refused: "007" gives 7, while "-1" and "+5" return false and leave days untouched.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    days = std::stoi(text);
    return true;
}
