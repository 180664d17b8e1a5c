#pragma once
// The user directory: the user database, one user's record and the user's per-user parameters
// (table TABVELMO, mirrored as INI text in UTENTI.VELMO).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NRVDBUtility.h"

namespace db { class Connection; }

class TNRVUser {
public:
    TNRVUser();
    ~TNRVUser();
    TNRVUser(const TNRVUser&) = delete;
    TNRVUser& operator=(const TNRVUser&) = delete;

    // "user/user.fdb" below the program's folder.
    void ConnettiDB();
    void ConnettiDB(const std::string& FileName);
    void ConnettiDB(const TDBConnectionInfo& DBConnectionInfo);

    // Loads the user; throws platform::Exception "Utente %d non trovato" when there is none.
    void SetCodiceUtente(std::int32_t Valore);
    std::string GetParamVelmo(const std::string& Nome);
    // The headings under which the user has the parameter with a value, in order: where it is,
    // when it is not under DittaUtente.
    std::vector<std::string> IntestazioniDelParametro(const std::string& Nome);
    void SetParamVelmo(const std::string& ANome, const std::string& AValore);
    void BeginUpdate();
    void EndUpdate();

    std::int32_t CodiceUtente() const noexcept { return FCodiceUtente; }
    const std::string& NomeUtente() const noexcept { return FNomeUtente; }
    const std::string& DittaUtente() const noexcept { return FDittaUtente; }
    void SetDittaUtente(const std::string& value) { FDittaUtente = value; }
    const std::string& Info2() const noexcept { return FInfo2; }
    std::int16_t ProfiloSicurezza() const noexcept { return FProfiloSicurezza; }
    db::Connection& DBUser() const noexcept { return *FDBUser; }

private:
    void RebuildVelmoIni();

    std::int32_t FCodiceUtente = 0;
    std::string FNomeUtente;
    std::string FDittaUtente;
    std::unique_ptr<db::Connection> FDBUser;
    bool FUpdating = false;
    std::string FInfo2;
    std::int16_t FProfiloSicurezza = 0;
};
