// The row assembly and the comparison of two runs hold one or two rows at a time: the heap they
// keep in use while they run does not grow with the number of parcels.

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

#include "ReportHarness.h"

// The replaced global allocation functions pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Bytes of the program's C++ heap in use, and the most seen since the last reset.
namespace {
std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const long long now = inUse += static_cast<long long>(malloc_usable_size(p));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    inUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    if (!p) return;
    inUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

namespace {

using testsupport::Installation;

// Parcels with their documents (ten parcels each), articles and pallets, in one statement.
void addParcels(const Installation& installation, int count) {
    const std::string n = std::to_string(count);
    installation.brevan({
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + n + ") DO BEGIN "
        "IF (MOD(I, 10) = 1) THEN INSERT INTO INDOC (ID, NUMERODOC, CAUSALE, DATADOC) VALUES "
        "(:I, 'DOC' || LPAD(:I, 6, '0'), 'Arrivo da giacenza G', DATE '2024-01-01' + :I); "
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO, "
        "CODICEDOCUMENTOINGRESSO, PALLET) VALUES (:I, 'BARCODE-OF-A-PARCEL-' || LPAD(:I, 8, '0'), "
        "'" + std::string(Installation::kDepositante) + "', 'ARTICLE-' || MOD(:I, 37), 1, "
        ":I - MOD(:I - 1, 10), MOD(:I, 5)); "
        "I = I + 1; END END",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 37) DO BEGIN "
        "INSERT INTO MIRVOCOD (BAR10, ARTICLE, DESCRIPTION, COLOUR) VALUES ('ARTICLE-' || :I, "
        "'An article with a long name ' || :I, 'A description longer than the short strings', "
        "'A colour of some length'); I = I + 1; END END",
    });
}

// Peak heap in use above what was in use when the step started.
template <class Step>
long long peakOf(Step&& step) {
    const long long base = inUse.load();
    peak = base;
    step();
    return peak.load() - base;
}

struct Peaks {
    long long assembly = 0, comparison = 0;
};

// A first run is stored; the second, equal to it, is assembled and compared row by row.
Peaks secondRunPeaks(const Installation& installation, int parcels) {
    EXPECT_EQ(harness::prepare(installation).NumeroRecordVariaz(), parcels);
    harness::Component component(installation.programDir());
    // Memory follows the read-ahead window, never the installation: both runs outgrow it. One
    // statement at a time: the other ways hold their requests' rows, as many as the sizes say.
    component.Switches().windowSize = 50;
    component.Switches().oneAtATimeInProcess = true;
    component.Initialize();
    component.startTransactions();
    component.ApriInterrogaColli();
    Peaks peaks;
    peaks.assembly = peakOf([&] { component.CreaRighe(); });
    peaks.comparison = peakOf([&] { component.CheckVariazioni(); });
    EXPECT_EQ(component.LogT()->NumeroRecordTot(), parcels);
    EXPECT_EQ(component.LogT()->NumeroRecordVariaz(), 0);
    component.rollBackTransactions();
    return peaks;
}

TEST(AssemblyMemory, DoesNotGrowWithTheNumberOfParcels) {
    testsupport::TempDir smallDir, largeDir;
    Installation small(smallDir.path()), large(largeDir.path());
    addParcels(small, 100);
    addParcels(large, 3000);

    const Peaks smallPeaks = secondRunPeaks(small, 100);
    const Peaks largePeaks = secondRunPeaks(large, 3000);
    std::cout << "heap peak above start, 100 / 3000 parcels: assembly " << smallPeaks.assembly
              << " / " << largePeaks.assembly << " bytes, comparison " << smallPeaks.comparison
              << " / " << largePeaks.comparison << " bytes\n";
    // Thirty times the parcels: a row kept per parcel would add well over 100 KB.
    EXPECT_LT(largePeaks.assembly - smallPeaks.assembly, 16 * 1024);
    EXPECT_LT(largePeaks.comparison - smallPeaks.comparison, 16 * 1024);
}

}  // namespace
