#pragma once
// How to reach a database (connection descriptor, "dati.ini"), the connect routines, and row
// counts of queries.

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Connection;
class Statement;
class Transaction;
}

struct TDBConnectionInfo {
    std::string FileName;
    std::string NomeServer;
    std::string LetteraDiscoServer;
    std::string PercorsoDatabase;
    std::string Alias;

    // Reads "Nome Server", "PercorsoDatabase", "Lettera Disco Server" and "Alias" of Section;
    // a missing file, section or key gives the empty text. FileName is not touched.
    void LoadFromIniFile(const std::string& AFileName, const std::string& Section);
    // The connection string by the installation's rules. Throws platform::Exception "Riferimenti
    // file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")".
    std::string GetIBFileName() const;
};

// This platform's client has no named-pipe transport: "\\SERVER\rest" becomes the TCP form
// "SERVER:rest"; every other string is returned unchanged.
std::string ToClientConnectionString(const std::string& ibFileName);

// Connects to a database file path, honouring a "dati.ini" in the path's directory.
void ConnettiDBDaFile(db::Connection& database, const std::string& fileName);
// Closes the connection when open, then opens it as the descriptor says with the deployment's
// credentials (ISC_USER, ISC_PASSWORD).
void ConnettiDBDaInfo(db::Connection& database, const TDBConnectionInfo& info);

// Rows that the statement's query yields with its current parameter values, counted by the
// database in the statement's transaction. The statement and its open result are not touched.
std::int32_t CountRecords(db::Statement& statement);
std::int32_t CountSQLRecords(const std::vector<std::string>& sql, db::Transaction& transaction);
