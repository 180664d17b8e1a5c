// The CSV file as its readers take it: an export full of what trips CSV readers up (double quotes
// at the start of cells, apostrophes, accented letters, the euro sign, tabs, separators and line
// breaks in the data, leading zeros, "NA") read with Python's csv module and with pandas exactly
// as the README tells, in each code page: every line has its 75 cells, and they are the
// program's values.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "csv/CsvFormat.h"
#include "Installation.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

struct Field {
    const char* table;
    const char* column;
    const char* heading;
    std::string value;  // UTF-8
};

const std::vector<Field> kNastyFields = {
    {"INDOC", "NUMERODOC", "Nr. Documento", "\"D1\";\r\nbis"},  // the first cell of its line
    {"MIRVOCOD", "DESCRIPTION", "Description", "\"Cassa\" da 12"},
    {"MIRVOCOD", "ARTICLE", "Article", "\"aperta"},
    {"MIRVOCOD", "COLOUR", "Colour", "l'azzurro \xC3\xA8 pi\xC3\xB9 bello"},
    {"MIRVOCOD", "SIZERUND", "Sizer Und.", "5 \xE2\x82\xAC\tIVA"},
    {"MIRVOCOD", "X", "X", "\""},
    {"MIRVOCOD", "ARTICLE_CODE_SAP", "ARTICLE_CODE_SAP", "'SAP'\""},
    {"MIRVOCOD", "SIZERUNC", "Sizer Unc.", "NA"},
};

std::size_t columnIndex(std::string_view heading) {
    const auto& columns = csv::columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].heading == heading) return i;
    ADD_FAILURE() << "no column " << heading;
    return 0;
}

using Rows = std::vector<std::vector<std::string>>;

// Cells split at every ";" and lines at every CR LF: how the receiving system reads the file.
Rows splitPlainly(const std::string& utf8) {
    Rows rows;
    std::size_t start = 0;
    while (start < utf8.size()) {
        const std::size_t end = utf8.find("\r\n", start);
        if (end == std::string::npos) break;
        std::vector<std::string> cells;
        const std::string line = utf8.substr(start, end - start);
        std::size_t from = 0;
        for (std::size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1)
            cells.push_back(line.substr(from, at - from));
        cells.push_back(line.substr(from));
        rows.push_back(cells);
        start = end + 2;
    }
    return rows;
}

// Python's output: cells joined by U+001F, rows ended by U+001E.
Rows splitPythonOutput(const std::string& text) {
    Rows rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> cells;
        const std::string row = text.substr(start, end - start);
        std::size_t from = 0;
        for (std::size_t at; (at = row.find('\x1f', from)) != std::string::npos; from = at + 1)
            cells.push_back(row.substr(from, at - from));
        cells.push_back(row.substr(from));
        rows.push_back(cells);
    }
    return rows;
}

void insert(const Installation& installation, const std::string& table,
            const std::vector<std::pair<std::string, std::string>>& texts,
            const std::string& extraColumns = "", const std::string& extraValues = "") {
    std::string names = extraColumns, values = extraValues;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        names += (names.empty() ? "" : ", ") + texts[i].first;
        values += (values.empty() ? ":P" : ", :P") + std::to_string(i);
    }
    db::Connection connection;
    connection.open(installation.brevanDb(), testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement statement(connection, transaction);
    statement.setSql("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
    for (std::size_t i = 0; i < texts.size(); ++i)
        statement.param("P" + std::to_string(i)).setText(texts[i].second);
    statement.execute();
    transaction.commit();
}

// Parcel 1 carries the nasty texts, parcel 2 plain ones after it.
void addParcels(const Installation& installation) {
    for (int n = 1; n <= 2; ++n) {
        const std::string code = std::to_string(n);
        std::vector<std::pair<std::string, std::string>> document{{"NUMERODOC", "D" + code}};
        std::vector<std::pair<std::string, std::string>> article{{"BAR10", "P" + code}};
        if (n == 1) {
            document.clear();
            for (const Field& f : kNastyFields)
                (std::string(f.table) == "INDOC" ? document : article).emplace_back(f.column, f.value);
        }
        insert(installation, "INDOC", document, "ID, DATADOC", code + ", '2024-01-02'");
        // Barcodes of digits only, with leading zeros: a reader that guesses types takes numbers.
        insert(installation, "DETTCOLL",
               {{"CODICEABARRE", "008012340000" + code}, {"PRODCOLLO", "P" + code}},
               "CODICECOLLO, DEPOSITANTE, ENTRATO, CODICEDOCUMENTOINGRESSO",
               code + ", 'DEP01', 1, " + code);
        insert(installation, "MIRVOCOD", article);
    }
}

TEST(CsvReaders, PythonCsvAsDocumentedReadsEveryCellOfANastyExport) {
    for (const char* codePage : {"CP1252", "ISO-8859-15"}) {
        SCOPED_TRACE(codePage);
        testsupport::TempDir dir;
        const Installation installation(dir.path());
        installation.writeSettings(installation.defaultSettings() + "[REGIONAL]\r\nCodePage=" +
                                   codePage + "\r\n");
        platform::RegionalSettings regional;
        regional.codePage = codePage;
        platform::setRegional(regional);  // the test's texts reach the database in that page
        addParcels(installation);

        const std::string program = testsupport::programCopyIn(installation.programDir());
        const testsupport::ProgramOutput run =
            testsupport::runWithArguments(program, {}, installation.programDir());
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(installation.exportDir()))
            if (entry.path().extension() == ".csv") files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);

        // pandas is Debian's python3-pandas, which the system's interpreter has.
        const struct {
            const char* reader;
            const char* interpreter;
        } readers[] = {{"csv", "python3"}, {"pandas", "/usr/bin/python3"}};
        for (const auto& r : readers) {
            SCOPED_TRACE(r.reader);
            const testsupport::ProgramOutput python = testsupport::runWithArguments(
                "/usr/bin/env",
                {r.interpreter, testsupport::sourceDir() + "/tests/scripts/read_export.py",
                 files[0].string(), codePage, r.reader});
            ASSERT_EQ(python.exitCode, 0) << python.standardError;
            const Rows read = splitPythonOutput(python.standardOutput);

            ASSERT_EQ(read.size(), 3u) << "the heading and one line per parcel";
            for (const auto& cells : read) EXPECT_EQ(cells.size(), csv::kColumnCount);
            const platform::CodePage page(codePage);
            EXPECT_EQ(read, splitPlainly(page.decode(testsupport::readFile(files[0].string()))));
            for (const Field& f : kNastyFields)
                EXPECT_EQ(read[1][columnIndex(f.heading)], csv::PulisciCella(f.value)) << f.column;
            EXPECT_EQ(read[2][columnIndex("Nr. Documento")], "D2");
        }
        platform::setRegional({});
    }
}

}  // namespace
