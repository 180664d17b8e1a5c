#pragma once
// Several rows of one table inserted by one request: an EXECUTE BLOCK whose input parameters are
// the values of a fixed number of rows, each declared with its column's own type, and one INSERT
// per row. The server converts every value into its column's type as it converts the parameters
// of a single-row INSERT; the block runs under one statement savepoint, so a block that fails
// leaves none of its rows behind. A request may carry fewer rows than the block has room for
// (the last rows of a run): the block inserts only the first ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/Statement.h"

namespace db {

class Connection;
class Transaction;

class BatchInsert {
public:
    BatchInsert(Connection& connection, Transaction& transaction, std::string table,
                std::vector<std::string> columns, std::size_t rowsPerRequest);

    // The thread that made the insert uses it, as its statement (Statement): handed to another
    // thread by release() here and adopt() there.
    void release() noexcept { statement_.release(); }
    void adopt() noexcept { statement_.adopt(); }

    std::size_t rowsPerRequest() const noexcept { return rowsPerRequest_; }
    // The parameter of column `column` of row `row` (0-based) of the next request.
    Param& param(std::size_t row, std::size_t column) {
        return statement_.paramAt(row * columns_.size() + column);
    }
    // Prepares the block (also done by the first execute); throws the server's error.
    void prepare() { statement_.prepare(); }
    // Inserts the rows of the first `rows` slots (1 to rowsPerRequest()); the other slots are
    // emptied and insert nothing. Throws the server's error.
    void execute(std::size_t rows);
    void execute() { execute(rowsPerRequest_); }

    std::string sql() const;

private:
    std::string table_;
    std::vector<std::string> columns_;
    std::size_t rowsPerRequest_;
    Statement statement_;
};

}  // namespace db
