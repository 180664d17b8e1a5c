#pragma once
// The parcel query: the parcels in the stock situations switched on, each with its situation
// label, ordered by inbound document number, document date and barcode.

#include <memory>
#include <string>
#include <string_view>

namespace db {
class Connection;
class Statement;
class Transaction;
}
class TNRVTabX;

class TInterrogaColli {
public:
    TInterrogaColli();
    ~TInterrogaColli();
    TInterrogaColli(const TInterrogaColli&) = delete;
    TInterrogaColli& operator=(const TInterrogaColli&) = delete;

    db::Connection* Database() const noexcept { return FDatabase; }
    void SetDatabase(db::Connection* value) { FDatabase = value; }
    db::Transaction* Transaction() const noexcept { return FTransaction; }
    void SetTransaction(db::Transaction* value) { FTransaction = value; }
    const std::string& Depositante() const noexcept { return FDepositante; }
    void SetDepositante(std::string_view value);  // keeps the first 10 characters

    bool FiltriMirvo() const noexcept { return FFiltriMirvo; }
    void SetFiltriMirvo(bool value) { FFiltriMirvo = value; }
    bool Sellable() const noexcept { return FSellable; }
    void SetSellable(bool value) { FSellable = value; }
    bool Unsellable() const noexcept { return FUnsellable; }
    void SetUnsellable(bool value) { FUnsellable = value; }
    bool RSStock() const noexcept { return FRSStock; }
    void SetRSStock(bool value) { FRSStock = value; }
    bool Unidentified() const noexcept { return FUnidentified; }
    void SetUnidentified(bool value) { FUnidentified = value; }
    bool WaitingToShip() const noexcept { return FWaitingToShip; }
    void SetWaitingToShip(bool value) { FWaitingToShip = value; }
    bool Shipped() const noexcept { return FShipped; }
    void SetShipped(bool value) { FShipped = value; }

    // Throws platform::Exception with the first configuration fault.
    void CheckCondizioni() const;
    // Builds the selection from the flags and executes it; on its first row afterwards.
    void Open();
    // The selection text Open sends for the current flags.
    std::string SelectionSql() const;

    // "EOF" of the installation's component; EOF is a macro in C and C++.
    bool Eof() const;
    void Next();
    void Close();
    std::string Filtro() const;
    std::string CodiceABarre() const;
    std::string NumeroDoc() const;
    double DataDoc() const;

    db::Statement* Statement() const noexcept { return FIBSQL.get(); }

private:
    db::Connection* FDatabase = nullptr;
    db::Transaction* FTransaction = nullptr;
    std::unique_ptr<db::Statement> FIBSQL;
    std::string FDepositante;
    bool FFiltriMirvo = false;
    bool FSellable = false;
    bool FUnsellable = false;
    bool FRSStock = false;
    bool FUnidentified = false;
    bool FWaitingToShip = false;
    bool FShipped = false;
};

// Sets the query's seven switches from the parameters of TABX, each on only when its value is
// exactly "1" ("1 ", "01" or "true" do not switch it on).
void LeggiFiltri(TNRVTabX& tabX, TInterrogaColli& query);
