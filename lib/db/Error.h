#pragma once
// Errors of the database layer. The Firebird client's own exception never leaves lib/db/.

#include <string>
#include <vector>

#include "platform/Errors.h"

namespace db {

// An error reported by the database server or the client library. The message is the status
// vector as the client formats it (lines joined with CR LF), never with the SQL text in it.
class EIBInterBaseError : public platform::Exception {
public:
    EIBInterBaseError(std::string message, int sqlCode, long ibErrorCode, std::string sqlState,
                      std::string sql = {})
        : Exception(std::move(message)), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode),
          sqlState_(std::move(sqlState)), sql_(std::move(sql)) {}
    const char* className() const noexcept override { return "EIBInterBaseError"; }

    int sqlCode() const noexcept { return sqlCode_; }          // e.g. -901, -913
    long ibErrorCode() const noexcept { return ibErrorCode_; }  // first isc_ code of the vector
    const std::string& sqlState() const noexcept { return sqlState_; }
    const std::string& sql() const noexcept { return sql_; }    // the failing statement, if any
    void setSql(std::string sql) { sql_ = std::move(sql); }
    // The connection is gone (network error, server or database shut down): nothing more can
    // reach the database on it.
    bool connectionLost() const noexcept {
        constexpr long kShutdown = 335544528, kNetworkError = 335544721, kNetReadError = 335544726,
                       kNetWriteError = 335544727, kLostConnection = 335544741,
                       kAttachmentShutdown = 335544856;
        return sqlState_.rfind("08", 0) == 0 || ibErrorCode_ == kShutdown ||
               ibErrorCode_ == kNetworkError || ibErrorCode_ == kNetReadError ||
               ibErrorCode_ == kNetWriteError || ibErrorCode_ == kLostConnection ||
               ibErrorCode_ == kAttachmentShutdown;
    }

private:
    int sqlCode_;
    long ibErrorCode_;
    std::string sqlState_;
    std::string sql_;
};

// Misuse of the layer (a parameter or column name the statement does not have, reading a column
// with no current row, ...). Reported like the server's own errors, as the installation's
// programs always have.
class EIBClientError : public platform::Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EIBClientError"; }
};

}  // namespace db
