/*
 * Runs SQL on a Firebird connection and hands out the result row by row. Setting the text turns
 * named parameters into places; prepare gets the server's handle and describes the output columns;
 * execute binds the values, opens a cursor or runs the statement directly, and makes the first row
 * current, after which next moves on until eof. The work is done on one StatementImpl, whose
 * single row buffer is overwritten by each fetch, while a Column only points back to its statement
 * and reads through it. The connection must be open and the transaction active before a statement
 * is prepared or executed.
 */
#include "db/Statement.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "db/Connection.h"
#include "db/InputMessage.h"
#include "db/Internal.h"
#include "db/NameIndex.h"
#include "db/Transaction.h"
#include "db/ValueConversion.h"

namespace db {

namespace {

// Totals over all statements and threads. Relaxed order is enough, since no other data is
// published through them.
std::atomic<std::uint64_t> allExecutions{0};
std::atomic<std::uint64_t> allPrepares{0};

}  // namespace

namespace detail {

// The statement's life: its prepared handle, cursor and current row. It reads and writes the
// blobs of its messages, which belong to its connection and transaction.
struct StatementImpl final : BlobReader, BlobWriter {
    Status status;
    Statement* owner = nullptr;
    ThreadOwner thread;

    // Prepared state.
    Firebird::IStatement* handle = nullptr;
    Firebird::IMessageMetadata* outputMetadata = nullptr;
    bool hasCursor = false;
    std::vector<OutputColumn> columns;
    NameIndex columnIndex;
    std::vector<unsigned char> row;

    // Result state.
    Firebird::IResultSet* cursor = nullptr;
    TransactionImpl* cursorTransaction = nullptr;
    bool rowValid = false;
    int recordCount = 0;

    // The text the server gets and the parameters of its places.
    std::string serverSql;
    InputMessage input;

    ColumnReader reader{*this};

    ~StatementImpl() {
        closeCursorQuietly(*this);
        unprepare();
    }

    // Drops what prepare made and returns to the unprepared state; the server text and the
    // parameters with their values stay. The cursor goes first, because it was opened from the
    // handle.
    void unprepare() noexcept {
        closeCursorQuietly(*this);
        if (handle) {
            try {
                handle->free(status.get());
                // A successful free has already given up the interface, so the pointer is only
                // cleared; releasing it as well would release it twice.
                handle = nullptr;
            } catch (...) {
                releaseQuietly(handle);
            }
        }
        releaseQuietly(outputMetadata);
        columns.clear();
        columnIndex.clear();
        row.clear();
        hasCursor = false;
        recordCount = 0;
    }

    // Derives the server's text and the parameters from the caller's SQL. Earlier parameter values
    // are lost, even for names that occur again. Without paramCheck the text goes to the server
    // unchanged and the statement has no named parameters.
    void parse(const std::string& sql, bool paramCheck) {
        input.clear();
        if (!paramCheck) {
            serverSql = sql;
            return;
        }
        ParsedSql parsed = parseNamedParameters(sql);
        serverSql = std::move(parsed.text);
        input.setPlaces(std::move(parsed.positions));
    }

    // Does not prepare by itself: before prepare the list is empty and each index is out of range.
    const OutputColumn& column(unsigned index) const {
        if (index >= columns.size())
            throw EIBClientError("Column index " + std::to_string(index) + " out of range");
        return columns[index];
    }

    const unsigned char* currentRow() const {
        if (!rowValid)
            throw EIBClientError("No current row");
        return row.data();
    }

    // The column asked for and the row it is read from (a copy kept by the caller, else the
    // current row), checked in that order.
    struct Cell {
        // Refers into columns, so a Cell must not outlive the prepared state.
        const OutputColumn& column;
        const unsigned char* row;
    };
    // With a copy, rowValid is not consulted, so a kept row stays readable after the cursor has
    // moved on or closed. The column description must still be there.
    Cell cell(unsigned index, const unsigned char* copy) const {
        const OutputColumn& c = column(index);
        return {c, copy != nullptr ? copy : currentRow()};
    }

    Firebird::ITransaction* activeTransaction() const {
        Firebird::ITransaction* transaction = owner->transaction().impl().handle;
        if (!transaction)
            throw EIBClientError("Transaction is not active");
        return transaction;
    }

    Firebird::IAttachment* attachment() const {
        Firebird::IAttachment* attachment = owner->connection().impl().attachment;
        if (!attachment)
            throw EIBClientError("Database not open");
        return attachment;
    }

    // Needs an open cursor. The row buffer is overwritten in place, so pointers from currentRow
    // then see the new row. At the end of the result or on an error there is no current row, but
    // the cursor stays open until it is closed.
    void fetch() {
        try {
            if (cursor->fetchNext(status.get(), row.data()) == Firebird::IStatus::RESULT_OK) {
                rowValid = true;
                // Counts the rows fetched so far, not the size of the result.
                ++recordCount;
            } else {
                rowValid = false;
            }
        } catch (const Firebird::FbException& e) {
            rowValid = false;
            throwError(e, owner->sql());
        }
    }

    // Replaces out with the whole blob. Needs an open connection and an active transaction, even
    // when the row comes from a copy.
    void readBlob(const unsigned char* data, unsigned offset, std::string& out) override {
        ISC_QUAD id = readAt<ISC_QUAD>(data, offset);
        Firebird::IBlob* blob = nullptr;
        out.clear();
        try {
            blob = attachment()->openBlob(status.get(), activeTransaction(), &id, 0, nullptr);
            char buffer[32768];
            for (;;) {
                unsigned length = 0;
                const int result =
                    blob->getSegment(status.get(), sizeof buffer, buffer, &length);
                // A segment larger than the buffer arrives in parts; the loop appends whatever it
                // gets and stops only when there is no more data.
                if (result == Firebird::IStatus::RESULT_NO_DATA)
                    break;
                out.append(buffer, length);
            }
            blob->close(status.get());
            // A successful close has given up the interface; clearing the pointer keeps the
            // handler from releasing it again.
            blob = nullptr;
        } catch (const Firebird::FbException& e) {
            releaseQuietly(blob);
            throwError(e, owner->sql());
        }
    }

    // Creates the blob in the statement's current transaction and returns the id that bind puts
    // into the message.
    ISC_QUAD writeBlob(std::string_view bytes) override {
        ISC_QUAD id{};
        Firebird::IBlob* blob = nullptr;
        try {
            blob = attachment()->createBlob(status.get(), activeTransaction(), &id, 0, nullptr);
            constexpr std::size_t segment = 32768;
            // 70000 bytes go out as 32768, 32768 and 4464.
            for (std::size_t at = 0; at < bytes.size(); at += segment) {
                const std::size_t length = std::min(segment, bytes.size() - at);
                blob->putSegment(status.get(), static_cast<unsigned>(length), bytes.data() + at);
            }
            blob->close(status.get());
            blob = nullptr;
        } catch (const Firebird::FbException& e) {
            releaseQuietly(blob);
            throwError(e, owner->sql());
        }
        return id;
    }
};

// May be called repeatedly and in any state: each part is skipped once done. The prepared handle
// is kept, so the statement can be executed again.
void closeCursorQuietly(StatementImpl& statement) noexcept {
    if (statement.cursor) {
        try {
            statement.cursor->close(statement.status.get());
            statement.cursor = nullptr;
        } catch (...) {
            releaseQuietly(statement.cursor);
        }
    }
    // Handled apart from the cursor, because close() comes here with the cursor already released
    // but the transaction still listing the statement.
    if (statement.cursorTransaction) {
        statement.cursorTransaction->removeCursor(&statement);
        statement.cursorTransaction = nullptr;
    }
    statement.rowValid = false;
}

bool ownedHere(const StatementImpl& statement) noexcept {
    return statement.thread.ownedHere();
}

// The statement behind a column, checked for the thread that reads it.
StatementImpl& checked(const Statement& statement, const char* operation) {
    StatementImpl& impl = statement.impl();
    impl.thread.check(operation);
    return impl;
}

}  // namespace detail

// ---- Column

bool Column::isNull() const {
    // A null row_ means the statement's current row, otherwise the kept copy is read; the other
    // readers below choose in the same way.
    const auto [c, row] = detail::checked(*statement_, "Statement::field().isNull").cell(index_, row_);
    return detail::ColumnReader::isNull(c, row);
}

std::string Column::asText() const {
    std::string text;
    asText(text);
    return text;
}

void Column::asText(std::string& out) const {
    detail::StatementImpl& impl = detail::checked(*statement_, "Statement::field().asText");
    const auto [c, row] = impl.cell(index_, row_);
    impl.reader.asText(c, row, out);
}

std::int32_t Column::asInteger() const {
    detail::StatementImpl& impl = detail::checked(*statement_, "Statement::field().asInteger");
    const auto [c, row] = impl.cell(index_, row_);
    return impl.reader.asInteger(c, row);
}

std::int64_t Column::asInt64() const {
    detail::StatementImpl& impl = detail::checked(*statement_, "Statement::field().asInt64");
    const auto [c, row] = impl.cell(index_, row_);
    return impl.reader.asInt64(c, row);
}

double Column::asDouble() const {
    detail::StatementImpl& impl = detail::checked(*statement_, "Statement::field().asDouble");
    const auto [c, row] = impl.cell(index_, row_);
    return impl.reader.asDouble(c, row);
}

double Column::asDateTime() const {
    detail::StatementImpl& impl = detail::checked(*statement_, "Statement::field().asDateTime");
    const auto [c, row] = impl.cell(index_, row_);
    return impl.reader.asDateTime(c, row);
}

// Needs only the column description, so it works without a current row.
const std::string& Column::name() const {
    return detail::checked(*statement_, "Statement::field().name").column(index_).alias;
}

// ---- Statement

Statement::Statement(Connection& connection, Transaction& transaction)
    : connection_(connection), transaction_(transaction),
      impl_(std::make_unique<detail::StatementImpl>()) {
    // The implementation reaches the SQL text, connection and transaction through this pointer, so
    // it must be set before any other use.
    impl_->owner = this;
}

// Defined here because destroying the unique_ptr needs the complete StatementImpl.
Statement::~Statement() = default;

detail::StatementImpl& Statement::impl() const {
    return *impl_;
}

// Until another thread calls adopt, no thread owns the statement, and where checks are compiled in
// even the releasing thread may not use it.
void Statement::release() noexcept {
    impl_->thread.release("Statement::release");
}

void Statement::adopt() noexcept {
    impl_->thread.adopt("Statement::adopt");
}

const std::string& Statement::sql() const noexcept {
    impl_->thread.check("Statement::sql");
    return sql_;
}

bool Statement::paramCheck() const noexcept {
    impl_->thread.check("Statement::paramCheck");
    return paramCheck_;
}

std::uint64_t Statement::executionCount() const noexcept {
    impl_->thread.check("Statement::executionCount");
    return executions_;
}

// Joins the lines without a trailing break: "a" and "b" give "a\nb", and no lines give an empty
// text. The break also ends a "--" comment at its own line.
void Statement::setSql(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    setSql(std::move(text));
}

void Statement::setSql(std::string text) {
    impl_->thread.check("Statement::setSql");
    // The same text again keeps the prepared statement: callers set it before every use.
    if (text == sql_)
        return;
    // The handle belongs to the old text, so it is dropped before the text changes. Param
    // references obtained earlier become invalid in parse.
    impl_->unprepare();
    sql_ = std::move(text);
    impl_->parse(sql_, paramCheck_);
}

// The same SQL yields another server text under the other setting, so a change drops the handle
// and parses again, losing the parameter values.
void Statement::setParamCheck(bool on) {
    impl_->thread.check("Statement::setParamCheck");
    if (on == paramCheck_)
        return;
    paramCheck_ = on;
    impl_->unprepare();
    impl_->parse(sql_, paramCheck_);
}

bool Statement::isPrepared() const noexcept {
    impl_->thread.check("Statement::isPrepared");
    return impl_->handle != nullptr;
}

// Does nothing when already prepared, which lets execute and the field lookups call it freely. The
// server gets serverSql with its "?" places, while errors carry the caller's sql_.
void Statement::prepare() {
    detail::StatementImpl& s = *impl_;
    s.thread.check("Statement::prepare");
    if (s.handle)
        return;
    Firebird::IAttachment* attachment = s.attachment();
    // The server reads metadata inside a transaction: it refuses to prepare without one.
    Firebird::ITransaction* transaction = s.activeTransaction();
    auto* st = s.status.get();
    // Counted before the server is asked, so failed attempts are included.
    allPrepares.fetch_add(1, std::memory_order_relaxed);
    try {
        s.handle = attachment->prepare(st, transaction,
                                       static_cast<unsigned>(s.serverSql.size()), s.serverSql.c_str(),
                                       SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        // Decides in execute between opening a cursor and running the statement directly.
        s.hasCursor = (s.handle->getFlags(st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
        s.outputMetadata = s.handle->getOutputMetadata(st);
        const unsigned count = s.outputMetadata->getCount(st);
        s.columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            detail::OutputColumn& c = s.columns[i];
            // The low bit only says that the column is nullable; without it the code compares
            // equal to constants such as SQL_VARYING.
            c.type = s.outputMetadata->getType(st, i) & ~1u;
            c.subType = s.outputMetadata->getSubType(st, i);
            c.scale = s.outputMetadata->getScale(st, i);
            c.length = s.outputMetadata->getLength(st, i);
            c.charSet = s.outputMetadata->getCharSet(st, i);
            c.offset = s.outputMetadata->getOffset(st, i);
            c.nullOffset = s.outputMetadata->getNullOffset(st, i);
            c.alias = s.outputMetadata->getAlias(st, i);
            s.columnIndex.emplace(c.alias, i);  // the first of equal names wins
        }
        // One buffer of the server's message length serves all rows; it is empty for a statement
        // without output.
        s.row.assign(s.outputMetadata->getMessageLength(st), 0);
    } catch (const Firebird::FbException& e) {
        const EIBInterBaseError error = detail::toError(e.getStatus(), sql_);
        // A failure may come after the handle was made. Dropping the partial state leaves the
        // statement unprepared, so the next call starts afresh.
        s.unprepare();
        throw error;
    }
}

// Each step relies on the one before: the old result is closed before values are bound, and
// binding must finish before the message pointers are taken, as it may replace both metadata and
// buffer.
void Statement::execute() {
    detail::StatementImpl& s = *impl_;
    s.thread.check("Statement::execute");
    Firebird::ITransaction* transaction = transaction_.impl().handle;
    if (!transaction)
        throw EIBClientError("Transaction is not active");
    prepare();
    // Callers re-execute a query without closing it first: close it for them. A close that fails
    // is reported: it is the real error (a lost connection), which the next open would only
    // hide behind "Attempt to reopen an open cursor".
    if (s.cursor) close();
    // With the cursor gone, this still clears the row left by a statement that returned one
    // without a cursor.
    detail::closeCursorQuietly(s);
    s.recordCount = 0;
    // The statement passes itself as the blob writer, so long texts are stored in its transaction
    // before it runs.
    s.input.bind(s, s.status, sql_);

    // Counted after a successful bind but before the server call, so an execution the server
    // refuses still counts.
    ++executions_;
    allExecutions.fetch_add(1, std::memory_order_relaxed);
    auto* st = s.status.get();
    Firebird::IMessageMetadata* inputMetadata = s.input.metadata();
    unsigned char* input = s.input.data();
    try {
        if (s.hasCursor) {
            s.cursor = s.handle->openCursor(st, transaction, inputMetadata, input,
                                            s.outputMetadata, 0);
            s.cursorTransaction = &transaction_.impl();
            // Listed with the transaction so that ending it closes this cursor first.
            s.cursorTransaction->addCursor(&s);
        } else {
            const bool hasOutput = !s.columns.empty();
            s.handle->execute(st, transaction, inputMetadata, input,
                              hasOutput ? s.outputMetadata : nullptr, hasOutput ? s.row.data() : nullptr);
            // A statement that returns one row without a cursor (EXECUTE PROCEDURE, RETURNING).
            if (hasOutput) {
                s.rowValid = true;
                s.recordCount = 1;
            }
        }
    } catch (const Firebird::FbException& e) {
        detail::throwError(e, sql_);
    }
    // Fetching at once makes eof right straight after execute: an empty result is at its end
    // without a call to next. fetch reports its own errors.
    if (s.cursor)
        s.fetch();
}

bool Statement::isOpen() const noexcept {
    impl_->thread.check("Statement::isOpen");
    return impl_->cursor != nullptr;
}

// Also true before the first execute and after close. With two rows it is false after execute and
// after one next, and true after the second.
bool Statement::eof() const noexcept {
    impl_->thread.check("Statement::eof");
    return !impl_->rowValid;
}

void Statement::next() {
    detail::StatementImpl& s = *impl_;
    s.thread.check("Statement::next");
    // At the end, next has no effect, so the server is not asked for rows past the last one.
    if (!s.rowValid)
        return;
    // A row returned without a cursor is the only one, so moving on just ends the result.
    if (!s.cursor) {
        s.rowValid = false;
        return;
    }
    s.fetch();
}

// Ends the result but keeps the statement prepared. Unlike closeCursorQuietly it reports a failed
// close, and the state is cleaned up before the exception leaves.
void Statement::close() {
    detail::StatementImpl& s = *impl_;
    s.thread.check("Statement::close");
    s.rowValid = false;
    if (!s.cursor)
        return;
    try {
        s.cursor->close(s.status.get());
        s.cursor = nullptr;
    } catch (const Firebird::FbException& e) {
        // Released first, so that the quiet close below does not try to close it again and only
        // removes the statement from its transaction.
        detail::releaseQuietly(s.cursor);
        detail::closeCursorQuietly(s);
        detail::throwError(e, sql_);
    }
    detail::closeCursorQuietly(s);
}

std::size_t Statement::rowLength() const noexcept {
    impl_->thread.check("Statement::rowLength");
    return impl_->row.size();
}

// Copies values of the current row into out at the offsets of other columns in the same layout:
// from 3, to 0, count 2 puts column 3 into 0 and 4 into 1.
void Statement::copyColumns(unsigned from, unsigned to, unsigned count,
                            std::vector<unsigned char>& out) const {
    const detail::StatementImpl& s = *impl_;
    s.thread.check("Statement::copyColumns");
    const unsigned char* data = s.currentRow();
    if (from + count > s.columns.size() || to + count > s.columns.size())
        throw EIBClientError("No such columns");
    for (unsigned i = 0; i < count; ++i) {
        const detail::OutputColumn& source = s.columns[from + i];
        const detail::OutputColumn& target = s.columns[to + i];
        // The bytes are copied without conversion, so both columns must have the same type and
        // size. Pairs before a mismatch have been copied by then.
        if (source.type != target.type || source.subType != target.subType ||
            source.scale != target.scale || source.length != target.length ||
            source.charSet != target.charSet)
            throw EIBClientError("Columns " + source.alias + " and " + target.alias + " differ");
        // A VARCHAR's length leaves out its 2-byte length prefix: a length of 10 takes 12 bytes.
        const unsigned size = source.type == SQL_VARYING ? source.length + 2 : source.length;
        // out grows just far enough for this column's value and null flag, whichever ends later,
        // and is never shrunk; bytes of other columns keep their contents.
        const std::size_t end = std::max<std::size_t>(target.offset + size, target.nullOffset + 2);
        if (out.size() < end) out.resize(end);
        std::memcpy(out.data() + target.offset, data + source.offset, size);
        std::memcpy(out.data() + target.nullOffset, data + source.nullOffset, 2);
    }
}

int Statement::recordCount() const noexcept {
    impl_->thread.check("Statement::recordCount");
    return impl_->recordCount;
}

// Letter case does not matter. The reference stays valid until the SQL text or paramCheck changes;
// preparing and executing leave it intact.
Param& Statement::param(std::string_view name) {
    impl_->thread.check("Statement::param");
    Param* found = impl_->input.find(name);
    if (!found)
        throw EIBClientError("Parameter \"" + std::string(name) + "\" not found");
    return *found;
}

bool Statement::hasParam(std::string_view name) const {
    impl_->thread.check("Statement::hasParam");
    return impl_->input.find(name) != nullptr;
}

// Counts distinct names, not places: ":A + :B + :A" has two.
std::size_t Statement::paramCount() const {
    impl_->thread.check("Statement::paramCount");
    return impl_->input.paramCount();
}

// Parameters are numbered by the first appearance of their names.
Param& Statement::paramAt(std::size_t index) {
    impl_->thread.check("Statement::paramAt");
    if (index >= impl_->input.paramCount())
        throw EIBClientError("Parameter index " + std::to_string(index) + " out of range");
    return impl_->input.paramAt(index);
}

// Looks up only the position; whether there is a current row is checked when the column is read.
Column Statement::field(std::string_view name) const {
    const int index = fieldIndex(name);
    if (index < 0)
        throw EIBClientError("Column \"" + std::string(name) + "\" not found");
    return Column(*this, static_cast<unsigned>(index));
}

// Returns -1 for an unknown name. The call may throw, since preparing needs an open connection and
// an active transaction.
int Statement::fieldIndex(std::string_view name) const {
    impl_->thread.check("Statement::fieldIndex");
    // Columns are known once prepared; asking for one before that prepares.
    if (!impl_->handle)
        const_cast<Statement*>(this)->prepare();
    const auto found = impl_->columnIndex.find(name);
    return found == impl_->columnIndex.end() ? -1 : static_cast<int>(found->second);
}

// Zero for a statement without output; like fieldIndex, it prepares first if needed.
unsigned Statement::fieldCount() const {
    impl_->thread.check("Statement::fieldCount");
    if (!impl_->handle)
        const_cast<Statement*>(this)->prepare();
    return static_cast<unsigned>(impl_->columns.size());
}

// Static and atomic, so any thread may ask without owning a statement.
std::uint64_t Statement::totalExecutions() noexcept {
    return allExecutions.load(std::memory_order_relaxed);
}

std::uint64_t Statement::totalPrepares() noexcept {
    return allPrepares.load(std::memory_order_relaxed);
}

}  // namespace db
