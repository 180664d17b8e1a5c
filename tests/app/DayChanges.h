#pragma once
// The days of changes that the differential tests of a day's run go through: each made from the
// positions of the last stored run (the barcode at each position), the same on every
// installation compared.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Installation.h"
#include "TestDatabases.h"

namespace daychanges {

// What a run left: its CSV without the run's own moment ("" for none) and its header's counts.
struct Outcome {
    std::string csv;
    std::int32_t total = 0, variations = 0;
    bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.total << " rows, " << outcome.variations << " variations, CSV of "
         << outcome.csv.size() << " bytes";
}


inline std::string quoted(const std::string& text) { return testsupport::sqlText(text); }

// The parcel at a position gets another value of its own.
inline std::string changeAt(const std::vector<std::string>& barcodes, std::size_t position) {
    return "UPDATE DETTCOLL SET STATUSAPPARTAGGIO = MOD(COALESCE(STATUSAPPARTAGGIO, 0) + 1, 10) "
           "WHERE CODICEABARRE = " + quoted(barcodes.at(position - 1));
}

// Another parcel beside the one at a position, in the same document, its barcode sorting just
// before (or after) it.
inline std::string parcelBeside(const std::vector<std::string>& barcodes, std::size_t position,
                         const std::string& barcode) {
    return "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, CODICEABARREDEP, DEPOSITANTE, "
           "PRODCOLLO, STATUS, RIFERMENTOSPEDIZIONE1, CODICEORDINEIMPEGNO, ENTRATO, USCITO, "
           "SOSPESO, STATUSAPPARTAGGIO, CODICEDOCUMENTOINGRESSO, PALLET, DATASPEDIZIONE) "
           "SELECT FIRST 1 (SELECT MAX(CODICECOLLO) + 1 FROM DETTCOLL), " + quoted(barcode) +
           ", CODICEABARREDEP, DEPOSITANTE, PRODCOLLO, STATUS, RIFERMENTOSPEDIZIONE1, "
           "CODICEORDINEIMPEGNO, ENTRATO, USCITO, SOSPESO, STATUSAPPARTAGGIO, "
           "CODICEDOCUMENTOINGRESSO, PALLET, DATASPEDIZIONE FROM DETTCOLL WHERE CODICEABARRE = " +
           quoted(barcodes.at(position - 1));
}

// One day's changes, made from the positions of the last stored run.
struct Day {
    const char* what;
    std::vector<std::string> (*changes)(const std::vector<std::string>& barcodes);
};

inline const Day kDays[] = {
    {"nothing changed", [](const auto&) { return std::vector<std::string>{}; }},
    {"the first position", [](const auto& b) { return std::vector<std::string>{changeAt(b, 1)}; }},
    {"the last position",
     [](const auto& b) { return std::vector<std::string>{changeAt(b, b.size())}; }},
    {"a block of positions",
     [](const auto& b) {
         std::vector<std::string> changes;
         for (std::size_t p = b.size() / 4; p < b.size() / 4 + 30; ++p)
             changes.push_back(changeAt(b, p));
         return changes;
     }},
    {"one in a hundred, at random",
     [](const auto& b) {
         std::mt19937 random(7);
         std::vector<std::string> changes;
         for (std::size_t k = 0; k < b.size() / 100; ++k)
             changes.push_back(changeAt(b, 1 + random() % b.size()));
         return changes;
     }},
    {"nasty texts in the articles of a few parcels",
     [](const auto& b) {
         std::vector<std::string> changes;
         for (const std::size_t p : {std::size_t{2}, b.size() / 2, b.size() - 10})
             changes.push_back(
                 "UPDATE MIRVOCOD SET DESCRIPTION = 'a;b \"c\" ' || ASCII_CHAR(13) || "
                 "ASCII_CHAR(10) || 'pi' || ASCII_CHAR(249) || ' ', COLOUR = '  ' WHERE BAR10 = "
                 "(SELECT FIRST 1 PRODCOLLO FROM DETTCOLL WHERE CODICEABARRE = " +
                 quoted(b.at(p - 1)) + ")");
         return changes;
     }},
    {"a shorter run",
     [](const auto& b) {
         std::vector<std::string> changes;
         for (std::size_t p = b.size() * 3 / 5; p < b.size() * 3 / 5 + 5; ++p)
             changes.push_back("DELETE FROM DETTCOLL WHERE CODICEABARRE = " + quoted(b.at(p - 1)));
         return changes;
     }},
    {"a longer run",
     [](const auto& b) {
         return std::vector<std::string>{parcelBeside(b, b.size(), b.back() + "Z1"),
                                         parcelBeside(b, b.size(), b.back() + "Z2")};
     }},
    {"every position shifted by a parcel at the front",
     [](const auto& b) { return std::vector<std::string>{parcelBeside(b, 1, "!" + b.front())}; }},
};

}  // namespace daychanges
