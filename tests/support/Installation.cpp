#include "Installation.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

std::string sqlText(const std::string& value) {
    std::string literal = "'";
    for (char c : value) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    return literal + "'";
}

Installation::Installation(const std::string& root) : root_(root) {
    fs::create_directories(root_ + "/program");
    fs::create_directories(root_ + "/db");
    fs::create_directories(exportDir());

    createDatabase("user", userDb());
    createDatabase("brevan", brevanDb());
    createDatabase("cormel", cormelDb());
    createDatabase("crm", crmDb());

    user({"INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA) VALUES (" + std::to_string(kUser) +
          ", 'TEST', " + sqlText(kDitta) + ")"});
    setVelmo("Archivio", brevanDb());
    setVelmo("Archiviosol", cormelDb());

    setTabX("ArchivioCRM", crmDb());
    setTabX("ReportPlimAutoExpDir", exportDir());
    setTabX("ExpColliDepositante", kDepositante);
    setTabX("ReportPlimAutoFilePrefix", kFilePrefix);
    for (const char* name : {"ExpColliFiltriMirvo", "ExpColliSellable", "ExpColliUnsellable",
                             "ExpColliRSStock", "ExpColliUnidentified", "ExpColliWaitingToShip",
                             "ExpColliShipped"})
        setTabX(name, "1");

    writeSettings(defaultSettings());
}

std::string Installation::defaultSettings() const {
    return "[CONFIG]\r\nUtente=" + std::to_string(kUser) + "\r\nDitta=" + kDitta +
           "\r\nPercorsoDatabase=" + userDb() + "\r\n";
}

void Installation::writeSettings(const std::string& bytes) const {
    writeFile(settingsPath(), bytes);
}

void Installation::removeSettings() const { fs::remove(settingsPath()); }

void Installation::setTabX(const std::string& name, const std::string& value) const {
    brevan({"UPDATE OR INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES ("
            "COALESCE((SELECT FIRST 1 CODICE FROM TABX WHERE NOME = " + sqlText(name) +
            " AND UTENTE IS NULL), GEN_ID(CODICETABXCOUNTER, 1)), " + sqlText(name) + ", " +
            sqlText(value) + ", NULL) MATCHING (CODICE)"});
}

void Installation::removeTabX(const std::string& name) const {
    brevan({"DELETE FROM TABX WHERE NOME = " + sqlText(name) + " AND UTENTE IS NULL"});
}

std::optional<std::string> Installation::tabX(const std::string& name) const {
    db::Connection connection;
    connection.open(brevanDb(), testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement statement(connection, transaction);
    statement.setSql("SELECT TESTO FROM TABX WHERE NOME = :NOME AND UTENTE IS NULL");
    statement.param("NOME").setText(name);
    statement.execute();
    std::optional<std::string> value;
    if (!statement.eof()) value = statement.field("TESTO").asText();
    statement.close();
    transaction.rollback();
    return value;
}

void Installation::setVelmo(const std::string& name, const std::string& value,
                            const std::string& heading) const {
    removeVelmo(name, heading);
    user({"INSERT INTO TABVELMO (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO) VALUES (" +
          std::to_string(kUser) + ", " + sqlText(heading) + ", " + sqlText(name) + ", " +
          sqlText(value) +
          ", (SELECT COALESCE(MAX(PROGRESSIVO), 0) + 1 FROM TABVELMO WHERE UTENTE = " +
          std::to_string(kUser) + "))"});
}

void Installation::removeVelmo(const std::string& name, const std::string& heading) const {
    user({"DELETE FROM TABVELMO WHERE UTENTE = " + std::to_string(kUser) +
          " AND INTESTAZIONE = " + sqlText(heading) + " AND PARAMETRO = " + sqlText(name)});
}

void Installation::brevan(const std::vector<std::string>& statements) const {
    executeSql(brevanDb(), statements);
}
void Installation::cormel(const std::vector<std::string>& statements) const {
    executeSql(cormelDb(), statements);
}
void Installation::crm(const std::vector<std::string>& statements) const {
    executeSql(crmDb(), statements);
}
void Installation::user(const std::vector<std::string>& statements) const {
    executeSql(userDb(), statements);
}

ProgramRun Installation::runProgram() const {
    const std::string copy = programDir() + fs::path(programPath()).filename().string();
    if (!fs::exists(copy)) {
        fs::copy_file(programPath(), copy);
        fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    }
    testCredentials();  // the program takes the credentials from the environment it inherits
    return testsupport::runProgram(copy, programDir());
}

}  // namespace testsupport
