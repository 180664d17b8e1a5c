// Cells and lines of the CSV file, without database or file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "csv/CsvFormat.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace {

// Checks how values become CSV cells and how cells become lines, working on strings in memory. The
// first tests feed single values to the number, date and text functions from tables of value and
// expected text. The later ones look at whole lines, some of them splitting a written row again
// with rowCells, which also checks the line end. Cells are then found by heading through
// columnIndex, so those expectations do not depend on column positions.
std::vector<std::string> splitCells(const std::string& line) {
    // Starts with one empty cell, so n separators give n + 1 cells: "a;;b" gives "a", "" and "b",
    // and an empty line gives one empty cell.
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ';') {
            cells.emplace_back();
        } else {
            cells.back().push_back(c);
        }
    }
    return cells;
}

// A line without its CR LF, split into cells; fails the test when the line end is wrong.
std::vector<std::string> rowCells(const TLogReportPlimRData& row,
                                  const platform::RegionalSettings& regional) {
    std::string line;
    csv::appendRowLine(line, row, regional);
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    line.resize(line.size() - 2);
    // A break inside the line would split one row into two lines, so none may remain once the end
    // is cut off.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    return splitCells(line);
}

// An unknown heading fails the test but returns 0, an index that exists, so the comparison that
// follows still runs.
std::size_t columnIndex(std::string_view heading) {
    const auto& columns = csv::columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].heading == heading) return i;
    }
    ADD_FAILURE() << "no column " << heading;
    return 0;
}

// Zero and magnitudes up to 1e-12 give an empty cell, while 1.5e-12 is printed. Rounding to 15
// significant digits turns 0.1 + 0.2, stored as about 0.30000000000000004, into 0,3. Small numbers
// switch to an exponent below 0.0001: 0.0001 stays fixed, 0.0000123 becomes 1,23E-5.
TEST(CsvDouble, GeneralFormatWith15DigitsRoundedHalfAwayFromZero) {
    struct Case {
        double value;
        const char* expected;
    };
    // Fixed or exponent form is chosen after rounding: 999999999999999.5 has 15 digits before the
    // point, but rounds to a 16-digit number and so is written as 1E15.
    const Case cases[] = {
        {0, ""},
        {1e-13, ""},
        {-1e-13, ""},
        {1e-12, ""},
        {1.5e-12, "1,5E-12"},
        {0.5, "0,5"},
        {12.5, "12,5"},
        {3, "3"},
        {-3, "-3"},
        {100, "100"},
        {0.001, "0,001"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {-0.00001, "-1E-5"},
        {0.000123, "0,000123"},
        {0.0000123, "1,23E-5"},
        {-12.25, "-12,25"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {-2.0 / 3, "-0,666666666666667"},
        {123456789012345.0, "123456789012345"},  // 15 digits stay fixed
        {100000000000000.0, "100000000000000"},
        {1e15, "1E15"},
        {1234567890123456.0, "1,23456789012346E15"},
        {1e100, "1E100"},
        {-1.5e300, "-1,5E300"},
        // Exact ties go away from zero (printf would go to the even digit).
        {123456789012344.5, "123456789012345"},
        {-123456789012344.5, "-123456789012345"},
        {0.125, "0,125"},
        {999999999999999.5, "1E15"},  // the carry moves the exponent
        // Just below a tie: exact digits 1.00005769624189499999999952..., whose first 25
        // digits rounded read like a tie.
        {1.000057696241895, "1,00005769624189"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(csv::formatDouble(c.value, ","), c.expected);
    }
    EXPECT_EQ(csv::formatDouble(12.5, "."), "12.5");
    EXPECT_EQ(csv::formatDouble(0.00001, "."), "1E-5");
}

TEST(CsvCells, IntegersDatesAndDateTimes) {
    const platform::RegionalSettings italian;  // "/", ":", ","
    platform::RegionalSettings other;
    other.dateSeparator = "-";
    other.timeSeparator = ".";
    other.decimalSeparator = ".";

    std::string out;
    csv::appendInteger(out, 0);
    EXPECT_EQ(out, "");
    csv::appendInteger(out, -1);
    EXPECT_EQ(out, "-1");
    // appendInteger adds to what is there; without the clear the result would be "-12147483647".
    out.clear();
    csv::appendInteger(out, 2147483647);
    EXPECT_EQ(out, "2147483647");

    const double morning = platform::composeDateTime({2024, 1, 31, 9, 5, 0, 0});
    // One millisecond before midnight: the seconds are cut off, not rounded, so the cell shows
    // 23:59 of 1 December and not 00:00 of the next day.
    const double evening = platform::composeDateTime({2024, 12, 1, 23, 59, 59, 999});
    struct Case {
        double value;
        const platform::RegionalSettings* regional;
        const char* date;
        const char* dateTime;
    };
    const Case cases[] = {
        {0, &italian, "", ""},
        {morning, &italian, "31/01/2024", "31/01/2024 09:05"},
        {evening, &italian, "01/12/2024", "01/12/2024 23:59"},
        {morning, &other, "31-01-2024", "31-01-2024 09.05"},
        // A date-time of exactly 14:05 stored as a double a hair below it is still 14:05.
        {platform::encodeDate(2024, 1, 31) + (14 * 60 + 5) / 1440.0, &italian, "31/01/2024",
         "31/01/2024 14:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateTime);
        std::string date, dateTime;
        csv::appendDate(date, c.value, *c.regional);
        csv::appendDateTime(dateTime, c.value, *c.regional);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(dateTime, c.dateTime);
    }
    // The name takes no regional settings, so its separators are fixed; a value a hair below 14:05
    // must not give 14-04 here either.
    EXPECT_EQ(csv::fileTimestamp(platform::encodeDate(2024, 1, 31) + (14 * 60 + 5) / 1440.0),
              "20240131_14-05");
}

// One break is dropped at the end, CR LF counting as one, and any other becomes a single blank. So
// "a\r\n\r\n" loses its last break and keeps a blank for the first.
TEST(CsvCells, PulisciCellaDropsTheTrailingBreakAndReplacesBreaksAndSemicolons) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Rossi; Bianchi\r\n", "Rossi, Bianchi"},
        {"a\r\nb", "a b"},
        {"a\rb\nc", "a b c"},
        {"a\n", "a"},
        {"a\r", "a"},
        {"a\r\n\r\n", "a "},
        {";;", ",,"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(csv::PulisciCella(c.text), c.expected);
        // The leading x proves that appendCleaned keeps what the string already holds.
        std::string appended = "x";
        csv::appendCleaned(appended, c.text);
        EXPECT_EQ(appended, std::string("x") + c.expected);
    }
}

// Spelled out in full and not built from csv::columns(), so a renamed, moved or missing column
// fails here. The export tests compare with appendHeadingLine's own output and would not notice.
TEST(CsvLines, HeadingLineIsExact) {
    std::string line;
    csv::appendHeadingLine(line);
    EXPECT_EQ(line,
              "Nr. Documento;Data arrivo;Causale;Rag. Soc. Fornitore;Rag. Soc. Cliente;"
              "Ref. Truck 1;Ref. Truck 2;Ref. Truck 3;CMR Ref. File 1;CMR Ref. File 2;"
              "CMR Ref. File 3;N. Cartoni;Tot. Arrived;Codice a barre;Bar. 10;Article;"
              "Description;Prod. Code;Colour;Sizer Unc.;Y;Sizer Und.;Pair Scrt.;X;Value Pair;"
              "Goods Val.;Cod. For. Prov.;Cod. Cli. Prov.;Data ord. Prov.;Num. Ord. Prov.;"
              "Pallet;Sospeso;Appartaggio;Segnapallet;Posizione;Codice a barre dep.;"
              "Client Order nr;Client Order Name;Brand;Keep Separate 1;RS;Last Update;"
              "Last SF Charged;SELLABLE;UNSELLABLE;RS A STOCK;ORDER RS;UNIDENTIFIED;"
              "WAITING TO SHIP;WS CUSTOMER ORDER;SHIPPED;SHIPPED CUST NAME;"
              "SHIPPED DELIVERY NAME;DELIVERY ADDRESS;POST CODE;CITY;COUNTRY;TEL;EMAIL;"
              "SHIPMENT NR;ORDER;COD;SHIPPED DATE;PKL;FILE NR;FILE DATE;CANCELLED;SPEDPALLET;"
              "SENDER;ANOMALY;ANOM_LASTUPDATE;ARTICLE_CODE_SAP;Peso;Volume;Data documento\r\n");
}

// Default numbers and dates are 0 and texts are empty, so just the separators between the 75 cells
// remain.
TEST(CsvLines, EmptyRowIs74Separators) {
    std::string line;
    csv::appendRowLine(line, TLogReportPlimRData(), platform::RegionalSettings());
    EXPECT_EQ(line, std::string(74, ';') + "\r\n");
}

TEST(CsvLines, EveryKindInItsColumn) {
    TLogReportPlimRData row;
    // No other field set here gives a cell of exactly "7", so finding none below proves that the
    // run id stays out of the line.
    row.SetLogReportPlimT_Id(7);
    row.SetNRiga(3);
    row.SetWsCustomerName("not exported");
    row.SetNrDocumento("DOC-1");
    row.SetDataArrivo(platform::encodeDate(2024, 2, 29));
    row.SetNCartoni(12);
    row.SetSospeso(-1);
    row.SetCancelled(1);
    // Below the threshold of formatDouble, so the cell is empty although the field is not 0.
    row.SetGoodsVal(1e-13);
    row.SetValuePair(0.5);
    row.SetCod(12.5);
    row.SetPeso(0.00001);
    row.SetVolume(1e15);
    row.SetLastUpdate(platform::composeDateTime({2024, 3, 1, 14, 5, 0, 0}));
    // Midnight still shows its time, 00:00; it is the value 0 that leaves a date-time cell empty.
    row.SetAnomLastUpdate(platform::composeDateTime({2023, 12, 31, 0, 0, 0, 0}));
    row.SetDataDocumento(platform::encodeDate(2024, 1, 2));

    platform::RegionalSettings other;
    other.dateSeparator = ".";
    other.timeSeparator = "h";
    other.decimalSeparator = ".";
    struct Case {
        const platform::RegionalSettings regional;
        std::vector<std::pair<const char*, const char*>> cells;
    };
    const Case cases[] = {
        {platform::RegionalSettings(),
         {{"Nr. Documento", "DOC-1"}, {"Data arrivo", "29/02/2024"}, {"N. Cartoni", "12"},
          {"Sospeso", "-1"}, {"CANCELLED", "1"}, {"Goods Val.", ""}, {"Value Pair", "0,5"},
          {"COD", "12,5"}, {"Peso", "1E-5"}, {"Volume", "1E15"},
          {"Last Update", "01/03/2024 14:05"}, {"ANOM_LASTUPDATE", "31/12/2023 00:00"},
          {"Data documento", "02/01/2024"}, {"Tot. Arrived", ""}, {"SHIPPED DATE", ""}}},
        {other,
         {{"Data arrivo", "29.02.2024"}, {"Value Pair", "0.5"}, {"COD", "12.5"},
          {"Last Update", "01.03.2024 14h05"}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> cells = rowCells(row, c.regional);
        // Stops the test on a wrong count, since the cells are indexed by column position next.
        ASSERT_EQ(cells.size(), csv::kColumnCount);
        for (const auto& [heading, expected] : c.cells) {
            SCOPED_TRACE(heading);
            EXPECT_EQ(cells[columnIndex(heading)], expected);
        }
        // Identity and WsCustomerName are not exported.
        EXPECT_EQ(std::count(cells.begin(), cells.end(), "7"), 0);
        EXPECT_EQ(std::count(cells.begin(), cells.end(), "not exported"), 0);
    }
}

// Every text column, the ones written "as stored" included, is cleaned: a line keeps its 75
// cells whatever the texts hold.
TEST(CsvLines, EveryTextCellIsCleaned) {
    TLogReportPlimRData row;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        // Needed before the std::get below, which throws std::bad_variant_access when the member
        // is not a string.
        if (column.kind != ColumnKind::Text) continue;
        // The semicolon becomes a comma, the inner CR LF, CR and LF one blank each, and the last
        // break vanishes: "a,b c d e".
        row.*std::get<std::string TLogReportPlimRData::*>(column.member) = "a;b\r\nc\rd\ne\r\n";
    }
    const std::vector<std::string> cells = rowCells(row, platform::RegionalSettings());
    ASSERT_EQ(cells.size(), csv::kColumnCount);
    int textColumns = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (csv::columns()[i].format != csv::CellFormat::Text) continue;
        ++textColumns;
        SCOPED_TRACE(csv::columns()[i].heading);
        EXPECT_EQ(cells[i], "a,b c d e");
    }
    // Without this count the loop would also pass if no column were marked as Text.
    EXPECT_EQ(textColumns, 52);  // the 53 texts of a row but WsCustomerName
}

}  // namespace
