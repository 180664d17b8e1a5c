// Database values at and past their limits, through runs of the real program: texts longer than
// the report keeps, control characters, separators, quotes and characters the code page lacks;
// integers at the 16- and 32-bit limits and beyond; doubles at the ends of their range; dates at
// 0, before 1899-12-30 and at the end of the calendar. What the history stores and what the CSV
// file shows are both checked; every line of the file keeps its 74 separators.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "csv/CsvFormat.h"
#include "Installation.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

// A column value for an insert: an SQL literal, or a text bound as a parameter (so that it reaches
// the database in the code page, as the installation's programs write it).
struct Value {
    std::string sql;
    bool bound = false;
    std::string text;
};
Value sql(std::string literal) { return {std::move(literal), false, {}}; }
Value text(std::string value) { return {{}, true, std::move(value)}; }

using Columns = std::vector<std::pair<std::string, Value>>;
using Cells = std::map<std::string, std::string>;  // by heading or by column name

// Columns with the overrides replacing or joining the defaults.
Columns merged(Columns defaults, const Columns& overrides) {
    for (const auto& [name, value] : overrides) {
        auto found = std::find_if(defaults.begin(), defaults.end(),
                                  [&](const auto& column) { return column.first == name; });
        if (found != defaults.end())
            found->second = value;
        else
            defaults.emplace_back(name, value);
    }
    return defaults;
}

// "abcdef..." of the given length, starting at a letter of its own so that fields differ.
std::string pattern(std::size_t length, char first) {
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += static_cast<char>('a' + (first - 'a' + i) % 26);
    return value;
}

std::string encoded(const std::string& utf8) { return platform::activeCodePage().encode(utf8); }

class ExtremeValues : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation inst{dir.path()};

    void insert(const std::string& table, const Columns& columns) const {
        std::string names, values;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + columns[i].first;
            values += (i ? ", " : "") +
                      (columns[i].second.bound ? ":P" + std::to_string(i) : columns[i].second.sql);
        }
        db::Connection connection;
        connection.open(inst.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement statement(connection, transaction);
        statement.setSql("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].second.bound)
                statement.param("P" + std::to_string(i)).setText(columns[i].second.text);
        }
        statement.execute();
        transaction.commit();
    }

    // A sellable parcel of the depositor with its document and article; n is its code, its
    // document's id and its pallet number (the key of its CSV line and history row).
    void addParcel(int n, const Columns& document, const Columns& parcel, const Columns& article) const {
        const std::string code = std::to_string(n);
        insert("INDOC", merged({{"ID", sql(code)},
                                {"NUMERODOC", text("D" + code)},
                                {"DATADOC", sql("'2024-01-02'")},
                                {"DATAARRIVOMERCE", sql("'2024-01-03'")},
                                {"CAUSALE", text("Arrivo da giacenza G")}},
                               document));
        const Columns parcelColumns = merged({{"CODICECOLLO", sql(code)},
                                              {"CODICEABARRE", text("BC" + code)},
                                              {"DEPOSITANTE", text(Installation::kDepositante)},
                                              {"PRODCOLLO", text("P" + code)},
                                              {"ENTRATO", sql("1")},
                                              {"SOSPESO", sql("0")},
                                              {"CODICEDOCUMENTOINGRESSO", sql(code)},
                                              {"PALLET", sql(code)}},
                                             parcel);
        insert("DETTCOLL", parcelColumns);
        // The article is found by the parcel's product code.
        const auto product = std::find_if(parcelColumns.begin(), parcelColumns.end(),
                                          [](const auto& c) { return c.first == "PRODCOLLO"; });
        insert("MIRVOCOD", merged({{"BAR10", product->second}}, article));
    }

    void expectRun() const {
        const testsupport::ProgramRun run = inst.runProgram();
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.exitCode, 0);
    }

    std::vector<fs::path> csvFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(inst.exportDir()))
            if (entry.path().extension() == ".csv") files.push_back(entry.path());
        return files;
    }

    // The exported lines by pallet number, each as its cells by heading (code-page bytes). Every
    // line must end with CR LF, hold no other line break and exactly 74 separators.
    std::map<int, Cells> exported() const {
        const std::vector<fs::path> files = csvFiles();
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1) return {};
        const std::string content = testsupport::readFile(files[0].string());
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < content.size()) {
            const std::size_t end = content.find("\r\n", pos);
            EXPECT_NE(end, std::string::npos) << "the last line lacks its CR LF";
            if (end == std::string::npos) break;
            lines.push_back(content.substr(pos, end - pos));
            pos = end + 2;
        }
        std::map<int, Cells> rows;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::string& line = lines[l];
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "line " << l + 1;
            EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 74) << "line " << l + 1;
            if (l == 0) continue;
            Cells cells;
            std::size_t start = 0;
            for (const csv::Column& column : csv::columns()) {
                const std::size_t end = std::min(line.find(';', start), line.size());
                cells[std::string(column.heading)] = line.substr(start, end - start);
                start = end + 1;
            }
            rows[std::stoi(cells["Pallet"])] = cells;
        }
        return rows;
    }

    // The stored rows by pallet number: each column as text, "<null>" for NULL (dates as
    // YYYY-MM-DD, by the database's own conversion).
    std::map<int, Cells> history(const std::vector<std::string>& columns) const {
        std::string select = "SELECT PALLET";
        for (const std::string& c : columns)
            select += ", COALESCE(CAST(" + c + " AS VARCHAR(200)), '<null>') AS " + c;
        db::Connection connection;
        connection.open(inst.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement statement(connection, transaction);
        statement.setSql(select + " FROM LOGREPORTPLIMR");
        std::map<int, Cells> rows;
        for (statement.execute(); !statement.eof(); statement.next()) {
            Cells cells;
            for (const std::string& c : columns) cells[c] = statement.field(c).asText();
            rows[statement.field("PALLET").asInteger()] = cells;
        }
        statement.close();
        transaction.rollback();
        return rows;
    }
};

// A text field: where the installation keeps it, its heading and history column, the report's Max.
struct TextField {
    const char* table;  // INDOC, DETTCOLL or MIRVOCOD
    const char* column;
    std::size_t sourceLength;
    const char* heading;
    const char* historyColumn;
    std::size_t max;
};

const TextField kTextFields[] = {
    {"INDOC", "NUMERODOC", 40, "Nr. Documento", "NR_DOCUMENTO", 30},
    {"INDOC", "NUMEROORDINEPROVENIENZA", 30, "Num. Ord. Prov.", "NUM_ORD_PROV", 20},
    {"INDOC", "CODICEFORNITOREPROVENIENZA", 20, "Cod. For. Prov.", "COD_FOR_PROV", 12},
    {"INDOC", "CODICECLIENTEPROVENIENZA", 20, "Cod. Cli. Prov.", "COD_CLI_PROV", 10},
    {"DETTCOLL", "CODICEABARRE", 50, "Codice a barre", "CODICE_A_BARRE", 40},
    {"DETTCOLL", "CODICEABARREDEP", 50, "Codice a barre dep.", "CODICE_A_BARRE_DEP", 40},
    {"DETTCOLL", "PRODCOLLO", 40, "SELLABLE", "SELLABLE", 30},  // also the article's BAR10
    {"MIRVOCOD", "ARTICLE", 50, "Article", "ARTICLE", 40},
    {"MIRVOCOD", "DESCRIPTION", 100, "Description", "DESCRIPTION", 64},
    {"MIRVOCOD", "PRODCODE", 20, "Prod. Code", "PROD_CODE", 10},
    {"MIRVOCOD", "COLOUR", 80, "Colour", "COLOUR", 64},
    {"MIRVOCOD", "SIZERUNC", 30, "Sizer Unc.", "SIZER_UNC", 20},
    {"MIRVOCOD", "SIZERUND", 80, "Sizer Und.", "SIZER_UND", 64},
    {"MIRVOCOD", "X", 20, "X", "X", 10},
    {"MIRVOCOD", "ARTICLE_CODE_SAP", 40, "ARTICLE_CODE_SAP", "ARTICLE_CODE_SAP", 30},
};

TEST_F(ExtremeValues, TextsLongerThanTheReportKeepsAreCutInTheHistoryAndTheFile) {
    // Parcel 1: every field exactly at its Max; 2: one character more; 3: the source column full;
    // 4: the source column full of a letter that takes one code-page byte but two UTF-8 bytes.
    const auto lengthFor = [](int parcel, const TextField& f) {
        return parcel == 1 ? f.max : parcel == 2 ? f.max + 1 : f.sourceLength;
    };
    const auto valueFor = [&](int parcel, const TextField& f, std::size_t index) {
        if (parcel == 4) {
            std::string value;
            for (std::size_t i = 0; i < f.sourceLength; ++i) value += "\xC3\xA8";  // è
            return value;
        }
        return pattern(lengthFor(parcel, f), static_cast<char>('a' + index));
    };
    for (int parcel = 1; parcel <= 4; ++parcel) {
        Columns document, dettColl, article;
        for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
            const TextField& f = kTextFields[i];
            Columns& target = std::string(f.table) == "INDOC" ? document : std::string(f.table) == "DETTCOLL" ? dettColl : article;
            target.emplace_back(f.column, text(valueFor(parcel, f, i)));
        }
        addParcel(parcel, document, dettColl, article);
    }

    expectRun();

    std::vector<std::string> historyColumns;
    for (const TextField& f : kTextFields) historyColumns.push_back(f.historyColumn);
    const std::map<int, Cells> stored = history(historyColumns);
    const std::map<int, Cells> lines = exported();
    ASSERT_EQ(stored.size(), 4u);
    ASSERT_EQ(lines.size(), 4u);
    for (int parcel = 1; parcel <= 4; ++parcel) {
        for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
            const TextField& f = kTextFields[i];
            const std::string value = valueFor(parcel, f, i);
            // The first Max characters (è is one character, two UTF-8 bytes).
            const std::string kept = parcel == 4 ? value.substr(0, 2 * f.max) : value.substr(0, f.max);
            EXPECT_EQ(stored.at(parcel).at(f.historyColumn), kept) << f.column << ", parcel " << parcel;
            EXPECT_EQ(lines.at(parcel).at(f.heading), encoded(kept)) << f.column << ", parcel " << parcel;
        }
    }
}

// Characters the code page lacks arrive from a UTF-8 column: each becomes one "?" in the history
// (which stores code-page bytes) and in the file, after the cut, which counts UTF-16 units: a
// character outside the BMP takes two, and is left out whole when only one is left.
TEST_F(ExtremeValues, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    inst.brevan({"ALTER TABLE MIRVOCOD DROP DESCRIPTION",
                 "ALTER TABLE MIRVOCOD ADD DESCRIPTION VARCHAR(100) CHARACTER SET UTF8"});
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    const struct {
        std::string description;
        std::string kept;  // what the history and the file hold, UTF-8
    } cases[] = {
        {"Caff\xC3\xA8 \xE2\x82\xAC 5", "Caff\xC3\xA8 \xE2\x82\xAC 5"},  // è and € are in CP1252
        {"\xC4\x80 \xE6\xBC\xA2\xE5\xAD\x97 " + emoji, "? ?? ?"},             // Ā, two CJK, emoji
        {pattern(62, 'a') + emoji + "z", pattern(62, 'a') + "?"},         // the emoji fits exactly
        {pattern(63, 'a') + emoji, pattern(63, 'a')},                     // half of it would not
    };
    // A bound text would be encoded in the code page first: the UTF-8 column gets a literal.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        addParcel(static_cast<int>(i + 1), {}, {}, {});
        inst.brevan({"UPDATE MIRVOCOD SET DESCRIPTION = " + testsupport::sqlText(cases[i].description) +
                     " WHERE BAR10 = 'P" + std::to_string(i + 1) + "'"});
    }

    expectRun();

    const std::map<int, Cells> stored = history({"DESCRIPTION"});
    const std::map<int, Cells> lines = exported();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int parcel = static_cast<int>(i + 1);
        EXPECT_EQ(stored.at(parcel).at("DESCRIPTION"), cases[i].kept) << i;
        EXPECT_EQ(lines.at(parcel).at("Description"), encoded(cases[i].kept)) << i;
    }
}

// Every control character, separators and quotes: the history keeps the text as it came, the
// file cleans line breaks and ";" and leaves the rest, and no line gains or loses a cell.
TEST_F(ExtremeValues, ControlCharactersSeparatorsAndQuotesNeverBreakALine) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += '\x7F';
    const struct {
        const char* column;
        const char* heading;
        const char* historyColumn;
        std::string value;
    } fields[] = {
        {"DESCRIPTION", "Description", "DESCRIPTION", controls},
        {"ARTICLE", "Article", "ARTICLE", "a;b;\"c\";'d';"},
        {"COLOUR", "Colour", "COLOUR", "\r\nx\r\n\r\ny\rz\n\r\n"},
        {"SIZERUND", "Sizer Und.", "SIZER_UND", ";\"\r\n;'\n"},
        {"X", "X", "X", "\"\"\"';;"},
    };
    Columns article;
    for (const auto& f : fields) article.emplace_back(f.column, text(f.value));
    // A ";" and a line break in the document number, a column the file writes as stored.
    addParcel(1, {{"NUMERODOC", text("A;1\r\n")}}, {}, article);
    addParcel(2, {}, {}, {});  // an ordinary line after it

    expectRun();

    std::vector<std::string> columns{"NR_DOCUMENTO"};
    for (const auto& f : fields) columns.push_back(f.historyColumn);
    const std::map<int, Cells> stored = history(columns);
    const std::map<int, Cells> lines = exported();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& f : fields) {
        EXPECT_EQ(stored.at(1).at(f.historyColumn), f.value) << f.column;
        EXPECT_EQ(lines.at(1).at(f.heading), encoded(csv::PulisciCella(f.value))) << f.column;
    }
    EXPECT_EQ(stored.at(1).at("NR_DOCUMENTO"), "A;1\r\n");
    EXPECT_EQ(lines.at(1).at("Nr. Documento"), "A,1");
    EXPECT_EQ(lines.at(2).at("Bar. 10"), "P2");
}

TEST_F(ExtremeValues, NumbersAtTheLimitsOfTheirKinds) {
    // The parcel's status code is a small integer of the report; its column is widened here so
    // that values past 16 bits can reach the run: the report keeps their low 16 bits.
    inst.brevan({"ALTER TABLE DETTCOLL ALTER COLUMN STATUSAPPARTAGGIO TYPE INTEGER"});
    const struct {
        const char* y;            // MIRVOCOD.Y, an integer of the report
        const char* pairScrt;     // MIRVOCOD.PAIRSCRT
        const char* appartaggio;  // DETTCOLL.STATUSAPPARTAGGIO
        const char* valuePair;    // MIRVOCOD.VALUEPAIR, a double
        const char* expectedY;
        const char* expectedPairScrt;
        const char* expectedAppartaggio;
        const char* expectedValuePair;  // the CSV cell; the history stores the same value or NULL
    } cases[] = {
        {"2147483647", "-2147483648", "32767", "1.7976931348623157e308",  //
         "2147483647", "-2147483648", "32767", "1,79769313486232E308"},
        {"-2147483647", "1", "-32768", "-1.7976931348623157e308",  //
         "-2147483647", "1", "-32768", "-1,79769313486232E308"},
        {"0", "-1", "40000", "1e-12", "", "-1", "-25536", ""},
        {"1", "0", "65536", "-1e-300", "1", "", "", ""},
        {"NULL", "NULL", "-32769", "1.5e-12", "", "", "32767", "1,5E-12"},
        {"7", "7", "NULL", "123456789012345.67", "7", "7", "", "123456789012346"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        addParcel(static_cast<int>(i + 1), {}, {{"STATUSAPPARTAGGIO", sql(c.appartaggio)}},
                  {{"Y", sql(c.y)}, {"PAIRSCRT", sql(c.pairScrt)}, {"VALUEPAIR", sql(c.valuePair)}});
    }

    expectRun();

    const std::map<int, Cells> stored = history({"Y", "PAIR_SCRT", "APPARTAGGIO", "VALUE_PAIR"});
    const std::map<int, Cells> lines = exported();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Cells& line = lines.at(static_cast<int>(i + 1));
        const Cells& row = stored.at(static_cast<int>(i + 1));
        EXPECT_EQ(line.at("Y"), c.expectedY) << i;
        EXPECT_EQ(line.at("Pair Scrt."), c.expectedPairScrt) << i;
        EXPECT_EQ(line.at("Appartaggio"), c.expectedAppartaggio) << i;
        EXPECT_EQ(line.at("Value Pair"), c.expectedValuePair) << i;
        // 0 and doubles within 1e-12 of it are stored as NULL.
        const auto storedAs = [](const char* cell) { return *cell ? std::string(cell) : "<null>"; };
        EXPECT_EQ(row.at("Y"), storedAs(c.expectedY)) << i;
        EXPECT_EQ(row.at("PAIR_SCRT"), storedAs(c.expectedPairScrt)) << i;
        EXPECT_EQ(row.at("APPARTAGGIO"), storedAs(c.expectedAppartaggio)) << i;
        EXPECT_EQ(row.at("VALUE_PAIR") == "<null>", !*c.expectedValuePair) << i;
    }
}

// A column widened to BIGINT whose value leaves the 32 bits that the report reads: the run stops
// with a conversion error naming the value, stores nothing and exports nothing. The same column
// with a value inside the range is read normally.
TEST_F(ExtremeValues, BigintBeyond32BitsIsAClearErrorNeverAWrongValue) {
    inst.brevan({"ALTER TABLE MIRVOCOD ALTER COLUMN Y TYPE BIGINT",
                 "ALTER TABLE DETTCOLL ALTER COLUMN PALLET TYPE BIGINT"});
    addParcel(1, {}, {}, {});
    const std::string outcomeBefore = inst.tabXContents();
    const struct {
        const char* update;
        const char* value;
    } failures[] = {
        {"UPDATE MIRVOCOD SET Y = 2147483648", "2147483648"},
        {"UPDATE MIRVOCOD SET Y = -2147483649", "-2147483649"},
        {"UPDATE MIRVOCOD SET Y = 9223372036854775807", "9223372036854775807"},
        {"UPDATE DETTCOLL SET PALLET = 4294967297", "4294967297"},  // 1 in its low 32 bits
    };
    for (const auto& f : failures) {
        inst.brevan({"UPDATE MIRVOCOD SET Y = NULL", "UPDATE DETTCOLL SET PALLET = 1", f.update});
        const testsupport::ProgramRun run = inst.runProgram();
        EXPECT_EQ(run.standardOutput,
                  std::string("EConvertError: '") + f.value + "' is not a valid integer value\r\n")
            << f.update;
        EXPECT_EQ(run.exitCode, 1) << f.update;
        EXPECT_TRUE(history({"Y"}).empty()) << f.update;
        EXPECT_TRUE(csvFiles().empty()) << f.update;
        EXPECT_EQ(inst.tabXContents(), outcomeBefore) << f.update;
    }

    inst.brevan({"UPDATE DETTCOLL SET PALLET = 1", "UPDATE MIRVOCOD SET Y = -2147483648"});
    expectRun();
    EXPECT_EQ(exported().at(1).at("Y"), "-2147483648");
    EXPECT_EQ(history({"Y"}).at(1).at("Y"), "-2147483648");
}

// Dates of the document at 0, before 1899-12-30 and at the ends of the calendar. A date is stored
// as its day, and the day 1899-12-30 reads back as 0, that is as no date: an arrival at noon of
// that day is kept in the history but shows as an empty cell.
TEST_F(ExtremeValues, DatesAtZeroBeforeTheEpochAndFarAway) {
    const struct {
        const char* arrival;   // DATAARRIVOMERCE
        const char* created;   // DATACREAZIONEDOCENTRATA, used when there is no arrival date
        const char* document;  // DATADOC
        const char* storedArrival;
        const char* arrivalCell;
        const char* storedDocument;
        const char* documentCell;
    } cases[] = {
        {"'1899-12-30'", "NULL", "'1899-12-30'", "<null>", "", "<null>", ""},
        {"'1899-12-29'", "NULL", "'1899-12-31'", "1899-12-29", "29/12/1899", "1899-12-31", "31/12/1899"},
        {"'0001-01-01'", "NULL", "'1000-03-01'", "0001-01-01", "01/01/0001", "1000-03-01", "01/03/1000"},
        {"'9999-12-31'", "NULL", "'2400-02-29'", "9999-12-31", "31/12/9999", "2400-02-29", "29/02/2400"},
        {"NULL", "'1899-12-30 12:00:00'", "NULL", "1899-12-30", "", "<null>", ""},
        {"NULL", "'1899-12-29 18:00:00'", "'1900-02-28'", "1899-12-29", "29/12/1899", "1900-02-28", "28/02/1900"},
        {"NULL", "'9999-12-31 23:59:59.9999'", "'1900-03-01'", "9999-12-31", "31/12/9999", "1900-03-01", "01/03/1900"},
        {"NULL", "NULL", "'0001-01-01'", "<null>", "", "0001-01-01", "01/01/0001"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        addParcel(static_cast<int>(i + 1),
                  {{"DATAARRIVOMERCE", sql(c.arrival)},
                   {"DATACREAZIONEDOCENTRATA", sql(c.created)},
                   {"DATADOC", sql(c.document)},
                   {"DATAORDINEPROVENIENZA", sql(c.document)}},
                  {}, {});
    }

    expectRun();

    const std::map<int, Cells> stored = history({"DATA_ARRIVO", "DATA_DOCUMENTO", "DATA_ORD_PROV"});
    const std::map<int, Cells> lines = exported();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Cells& row = stored.at(static_cast<int>(i + 1));
        const Cells& line = lines.at(static_cast<int>(i + 1));
        EXPECT_EQ(row.at("DATA_ARRIVO"), c.storedArrival) << i;
        EXPECT_EQ(line.at("Data arrivo"), c.arrivalCell) << i;
        EXPECT_EQ(row.at("DATA_DOCUMENTO"), c.storedDocument) << i;
        EXPECT_EQ(line.at("Data documento"), c.documentCell) << i;
        EXPECT_EQ(row.at("DATA_ORD_PROV"), c.storedDocument) << i;
        EXPECT_EQ(line.at("Data ord. Prov."), c.documentCell) << i;
    }
}

// Each kind of line break alone in a cell, at its start, in its middle and at its end: one break
// at the end goes, any other becomes a blank. A cell holding a single kind of break only shows
// whether that kind is seen at all; the document number is written as stored, the colour as read.
TEST_F(ExtremeValues, EachKindOfLineBreakAtEachPlaceOfACell) {
    const struct {
        const char* value;
        const char* cell;
    } cases[] = {
        {"\rab", " ab"},   {"a\rb", "a b"},   {"ab\r", "ab"},
        {"\nab", " ab"},   {"a\nb", "a b"},   {"ab\n", "ab"},
        {"\r\nab", " ab"}, {"a\r\nb", "a b"}, {"ab\r\n", "ab"},
    };
    int n = 0;
    for (const auto& c : cases)
        addParcel(++n, {{"NUMERODOC", text(c.value)}}, {}, {{"COLOUR", text(c.value)}});

    expectRun();

    const std::map<int, Cells> stored = history({"NR_DOCUMENTO", "COLOUR"});
    const std::map<int, Cells> lines = exported();
    ASSERT_EQ(lines.size(), std::size(cases));
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.value)));
        ++n;
        EXPECT_EQ(stored.at(n).at("NR_DOCUMENTO"), c.value);
        EXPECT_EQ(stored.at(n).at("COLOUR"), c.value);
        EXPECT_EQ(lines.at(n).at("Nr. Documento"), c.cell);
        EXPECT_EQ(lines.at(n).at("Colour"), c.cell);
    }
}

}  // namespace
