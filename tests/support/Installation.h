#pragma once
// A complete installation in a folder, ready for a run:
//
//   <root>/program/ParametriReportPlim.ini   Utente=kUser, Ditta=kDitta, PercorsoDatabase=user db
//   <root>/db/user.fdb     user kUser (stored company kDitta) with the per-user parameters
//                          "Archivio" (brevan.fdb) and "Archiviosol" (cormel.fdb) under kDitta
//   <root>/db/brevan.fdb   TABX: ArchivioCRM (crm.fdb), ReportPlimAutoExpDir (<root>/export),
//                          ExpColliDepositante (kDepositante), ReportPlimAutoFilePrefix
//                          (kFilePrefix), ExpColliFiltriMirvo and the six situation switches "1"
//   <root>/db/cormel.fdb, <root>/db/crm.fdb   empty
//   <root>/export/         the export directory
//
// No warehouse rows are inserted: a test adds the parcels it needs with brevan()/sql helpers.
// Every helper opens and closes its own connection, so nothing stays attached when the real
// program runs (an embedded engine opens a file for one process at a time).
//
// Typical use:
//   testsupport::TempDir dir;
//   testsupport::Installation inst(dir.path());
//   inst.setTabX("ExpColliShipped", "0");
//   auto run = inst.runProgram();                 // the real program, copied into program/
//   MyComponent c(inst.programDir()); c.Initialize();   // or drive the component in-process

#include <optional>
#include <string>
#include <vector>

#include "TestDatabases.h"

namespace testsupport {

class Installation {
public:
    static constexpr int kUser = 7;
    static constexpr const char* kDitta = "DITTA1";
    static constexpr const char* kDepositante = "DEP01";
    static constexpr const char* kFilePrefix = "PLIM_";

    // Builds everything described above under root (which must exist).
    explicit Installation(const std::string& root);

    const std::string& root() const noexcept { return root_; }
    std::string programDir() const { return root_ + "/program/"; }  // ends with "/"
    std::string settingsPath() const { return programDir() + "ParametriReportPlim.ini"; }
    std::string userDb() const { return root_ + "/db/user.fdb"; }
    std::string brevanDb() const { return root_ + "/db/brevan.fdb"; }
    std::string cormelDb() const { return root_ + "/db/cormel.fdb"; }
    std::string crmDb() const { return root_ + "/db/crm.fdb"; }
    std::string exportDir() const { return root_ + "/export"; }

    // The settings file's section "CONFIG" as the default installation writes it.
    std::string defaultSettings() const;
    // Replaces the settings file with these bytes; removeSettings() deletes it.
    void writeSettings(const std::string& bytes) const;
    void removeSettings() const;

    // A TABX parameter of the whole installation (UTENTE NULL) in brevan: set (insert or
    // replace TESTO) or remove.
    void setTabX(const std::string& name, const std::string& value) const;
    void removeTabX(const std::string& name) const;
    // The text of a TABX parameter of the whole installation; nullopt without a row.
    std::optional<std::string> tabX(const std::string& name) const;
    // Every TABX row as "NOME|UTENTE|TESTO|MEMO" lines ordered by CODICE, to compare before/after.
    std::string tabXContents() const;
    // A per-user parameter of user kUser under the heading (default kDitta): set or remove.
    void setVelmo(const std::string& name, const std::string& value,
                  const std::string& heading = kDitta) const;
    void removeVelmo(const std::string& name, const std::string& heading = kDitta) const;

    // Statements without result on one of the databases, each committed on its own.
    void brevan(const std::vector<std::string>& statements) const;
    void cormel(const std::vector<std::string>& statements) const;
    void crm(const std::vector<std::string>& statements) const;
    void user(const std::vector<std::string>& statements) const;

    // Copies the built program into programDir() (once) and runs it there.
    ProgramRun runProgram() const;

private:
    std::string root_;
};

// A text as an SQL string literal: quotes doubled, enclosed in quotes.
std::string sqlText(const std::string& value);

}  // namespace testsupport
