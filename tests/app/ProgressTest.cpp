// The progress shown on standard error, driven by a clock of the test's own: the lines of the
// phases, the assembly's count on a terminal and in a log, the closing lines, and what it costs
// per parcel.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "run/Progress.h"

namespace {

// A Progress writing into memory, on a clock that moves only when the test moves it.
class ProgressOnFakeClock : public ::testing::Test {
protected:
    void TearDown() override { reset(); }

    void reset() {
        progress_.reset();
        if (out_ != nullptr) std::fclose(out_);
        std::free(buffer_);
        out_ = nullptr;
        buffer_ = nullptr;
        size_ = 0;
    }

    Progress& make(bool terminal) {
        reset();
        out_ = open_memstream(&buffer_, &size_);
        progress_.emplace(out_, terminal, [this] {
            ++clockReads;
            return now;
        });
        return *progress_;
    }

    std::string written() {
        std::fflush(out_);
        return std::string(buffer_, size_);
    }

    // parcels parcels, each taking secondsEach on the clock.
    void assemble(std::uint64_t parcels, double secondsEach) {
        for (std::uint64_t i = 0; i < parcels; ++i) {
            now += secondsEach;
            progress_->parcelDone();
        }
    }

    double now = 1000.0;
    int clockReads = 0;

private:
    std::FILE* out_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::optional<Progress> progress_;
};

TEST_F(ProgressOnFakeClock, LogGetsAPlainCountLineEveryTenSeconds) {
    Progress& progress = make(false);
    progress.phase(RunPhase::Connecting);
    progress.phase(RunPhase::Selecting);
    progress.phase(RunPhase::Assembling);
    assemble(35000, 0.001);  // 35 seconds
    progress.phase(RunPhase::Comparing);
    progress.phase(RunPhase::Exporting);
    progress.phase(RunPhase::Recording);
    progress.finished({"DEP01", 35000, 12, "/srv/export/PLIM_20240131_14-05.csv"});

    const std::string text = written();
    const std::regex expected(
        "Fase: connessione ai database\n"
        "Fase: selezione dei colli\n"
        "Fase: composizione delle righe\n"
        "Colli composti: 100[0-9][0-9], 1000/s, 10,[01] s\n"
        "Colli composti: 200[0-9][0-9], 1000/s, 20,[01] s\n"
        "Colli composti: 300[0-9][0-9], 1000/s, 30,[01] s\n"
        "Fase: confronto con l'ultima elaborazione\n"
        "Fase: esportazione del file CSV\n"
        "Fase: registrazione dell'esito\n"
        "Fine: depositante DEP01, colli 35000, variazioni 12, "
        "file /srv/export/PLIM_20240131_14-05.csv, 35,0 s\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(ProgressOnFakeClock, TerminalRewritesTheCountInPlaceAndEndsItWithTheFinalOne) {
    Progress& progress = make(true);
    progress.phase(RunPhase::Assembling);
    assemble(1500, 0.001);  // 1.5 seconds: shown at 0.5, 1.0 and 1.5 s
    assemble(20, 0.001);
    progress.phase(RunPhase::Comparing);
    progress.finished({"DEP01", 1520, 0, ""});

    const std::string text = written();
    const std::regex expected(
        "Fase: composizione delle righe\n"
        "(\rColli composti: [0-9]+, [0-9]+/s, [0-9],[0-9] s\033\\[K){2,3}"
        "\rColli composti: 1520, 1000/s, 1,5 s\033\\[K\n"
        "Fase: confronto con l'ultima elaborazione\n"
        "Fine: depositante DEP01, colli 1520, variazioni 0, nessun export, 1,5 s\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The export counts its lines as the assembly counts its parcels, under its own label, and the
// count ends with the phase.
TEST_F(ProgressOnFakeClock, ExportCountsItsLinesToo) {
    Progress& log = make(false);
    log.phase(RunPhase::Exporting);
    assemble(12000, 0.001);  // 12 seconds
    log.phase(RunPhase::Recording);
    EXPECT_TRUE(std::regex_match(written(), std::regex("Fase: esportazione del file CSV\n"
                                                       "Righe esportate: 100[0-9][0-9], 1000/s, "
                                                       "10,[01] s\n"
                                                       "Fase: registrazione dell'esito\n")))
        << written();

    Progress& terminal = make(true);
    terminal.phase(RunPhase::Assembling);
    assemble(4, 0.01);
    terminal.phase(RunPhase::Exporting);
    assemble(3, 0.1);
    terminal.failed();
    EXPECT_EQ(written(),
              "Fase: composizione delle righe\n"
              "\rColli composti: 4, 100/s, 0,0 s\033[K\n"
              "Fase: esportazione del file CSV\n"
              "\rRighe esportate: 3, 10/s, 0,3 s\033[K\n"
              "Elaborazione fallita nella fase: esportazione del file CSV, 0,3 s\n");
}

TEST_F(ProgressOnFakeClock, FailureNamesThePhaseItStoppedIn) {
    {
        Progress& progress = make(false);
        progress.phase(RunPhase::Connecting);
        progress.phase(RunPhase::Selecting);
        now += 2.25;
        progress.failed();
        EXPECT_EQ(written(),
                  "Fase: connessione ai database\nFase: selezione dei colli\n"
                  "Elaborazione fallita nella fase: selezione dei colli, 2,3 s\n");
    }
    Progress& beforeAnyPhase = make(false);
    beforeAnyPhase.failed();
    EXPECT_EQ(written(), "Elaborazione fallita all'avvio, 0,0 s\n");
}

TEST_F(ProgressOnFakeClock, FailureDuringTheAssemblyOnATerminalEndsTheCountLineFirst) {
    Progress& progress = make(true);
    progress.phase(RunPhase::Assembling);
    assemble(3, 0.01);
    progress.failed();
    EXPECT_EQ(written(),
              "Fase: composizione delle righe\n"
              "\rColli composti: 3, 100/s, 0,0 s\033[K\n"
              "Elaborazione fallita nella fase: composizione delle righe, 0,0 s\n");
}

// The per-parcel call must stay a counter test: the clock is read about ten times a second of
// assembly, however fast or slow the parcels are.
TEST_F(ProgressOnFakeClock, ClockIsReadOnlyEverySoManyParcels) {
    const struct {
        std::uint64_t parcels;
        double secondsEach;
        int maxReads;
    } cases[] = {
        {2'000'000, 0.000'005, 300},  // 10 s of fast parcels
        {200'000, 0.000'05, 300},     // 10 s
        {100, 0.1, 110},              // 10 s of slow parcels: at most one read each
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parcels);
        Progress& progress = make(false);
        progress.phase(RunPhase::Assembling);
        clockReads = 0;
        assemble(c.parcels, c.secondsEach);
        EXPECT_LE(clockReads, c.maxReads);
        EXPECT_GE(clockReads, 10) << "the count must still be looked at";
        progress.phase(RunPhase::Comparing);
    }
}

TEST(ProgressDuration, ReadsAsSecondsThenMinutesThenHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0,0 s"},       {-1, "0,0 s"},          {0.04, "0,0 s"},    {0.05, "0,1 s"},
        {12.34, "12,3 s"},  {59.94, "59,9 s"},      {59.96, "1:00"},    {61, "1:01"},
        {3599.4, "59:59"},  {3600, "1:00:00"},      {3725, "1:02:05"},  {90061, "25:01:01"},
    };
    for (const auto& c : cases) EXPECT_EQ(Progress::formatDuration(c.seconds, ","), c.text) << c.seconds;
    EXPECT_EQ(Progress::formatDuration(12.34, "."), "12.3 s");
}

}  // namespace
