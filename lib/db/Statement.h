#pragma once
// A statement bound to a connection and a transaction: SQL as lines, named parameters ":NAME",
// prepared once and executed many times. Executing a query fetches its first row at once.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Connection;
class Transaction;
class Statement;
namespace detail { struct StatementImpl; }

enum class ParamKind { Null, Text, Integer, Double, Date, Timestamp };

// The value of one named parameter. Every occurrence of the name in the SQL receives it. The
// server converts it to the real type of the place it is used in, and reports truncation itself.
class Param {
public:
    const std::string& name() const noexcept { return name_; }

    void setText(std::string_view utf8);     // the empty text binds the empty text, not NULL
    void setInteger(std::int64_t value);
    void setDouble(double value);
    void setDate(double dateTime);           // the calendar day of the value only
    void setTimestamp(double dateTime);      // date and time, to the millisecond
    void clear();                            // NULL

    ParamKind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == ParamKind::Null; }
    const std::string& text() const noexcept { return text_; }
    std::int64_t integer() const noexcept { return integer_; }
    double number() const noexcept { return number_; }  // Double, Date and Timestamp values

    explicit Param(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
    ParamKind kind_ = ParamKind::Null;
    std::string text_;
    std::int64_t integer_ = 0;
    double number_ = 0;
};

// A column of the statement's current row, read in the kind the caller asks for. Valid while the
// statement stays on the same row.
class Column {
public:
    Column(const Statement& statement, unsigned index) : statement_(&statement), index_(index) {}
    // A column of a row copied from the statement earlier (Statement::copyColumns), read with the
    // same conversions as the current row. The copy must outlive the column.
    Column(const Statement& statement, unsigned index, const unsigned char* rowCopy)
        : statement_(&statement), index_(index), row_(rowCopy) {}

    bool isNull() const;
    // NULL gives the empty text; CHAR keeps its trailing blanks; a text blob gives its whole text.
    // Text is decoded from the configured code page. Numbers and dates give the text the
    // installation shows: the regional decimal separator (NUMERIC without trailing zeros, doubles
    // with 15 significant digits), "dd/mm/yyyy" and, when the time is not midnight, " hh:nn:ss".
    std::string asText() const;
    void asText(std::string& out) const;
    // NULL gives 0. A text column is converted: blanks around the number are ignored, anything
    // else that is not a whole number in range throws EConvertError "'%s' is not a valid integer
    // value". A number outside the 32-bit range throws the same error. NUMERIC and DOUBLE are
    // rounded half away from zero.
    std::int32_t asInteger() const;
    std::int64_t asInt64() const;
    // NULL gives 0. A text column is parsed (the point or the regional decimal separator), else
    // EConvertError "'%s' is not a valid floating point value".
    double asDouble() const;
    // NULL gives 0; DATE gives midnight, TIMESTAMP its value, a number itself; a text column
    // throws EConvertError "'%s' is not a valid date and time".
    double asDateTime() const;
    const std::string& name() const;  // the column's alias

private:
    const Statement* statement_;
    unsigned index_;
    const unsigned char* row_ = nullptr;
};

// A statement is used by one thread only: the one that made it. The owner gives it to another
// thread with release() (from then on no thread may use it, its columns included) and that
// thread takes it with adopt(); where NDEBUG is not defined, any other use ends the process at
// once with a message on standard error. The destructor may run anywhere, once no other thread
// uses the statement, and connection() and transaction(), fixed when it is made, may be asked
// anywhere. Its connection and transaction may belong to other threads.
class Statement {
public:
    Statement(Connection& connection, Transaction& transaction);
    ~Statement();  // closes and frees; never throws
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void release() noexcept;  // by its owner: no thread may use it until a thread adopts it
    void adopt() noexcept;    // by the thread that takes it; only a released statement

    // The SQL text. Lines are joined with line breaks. Setting a different text unprepares and
    // forgets the parameters; the same text again changes nothing.
    void setSql(const std::vector<std::string>& lines);
    void setSql(std::initializer_list<std::string> lines) { setSql(std::vector<std::string>(lines)); }
    void setSql(std::string text);
    const std::string& sql() const noexcept;
    // Named-parameter processing (on by default). Off, the text reaches the server unchanged.
    void setParamCheck(bool on);
    bool paramCheck() const noexcept;

    // Also done by the first execute; a prepared statement is never re-prepared and stays
    // prepared across transactions. Needs an active transaction (EIBClientError otherwise).
    void prepare();
    bool isPrepared() const noexcept;
    // Bytes of a row of the result (its message), once prepared; 0 before.
    std::size_t rowLength() const noexcept;

    // Runs the statement with the current parameter values. A query opens its result and is on
    // its first row afterwards (eof() when it has none). A query whose result is still open is
    // closed first, silently: callers re-execute without closing. A statement that returns one
    // row without a cursor (EXECUTE PROCEDURE, RETURNING) is on that row, not open. Throws
    // EIBClientError when the transaction is not active.
    void execute();
    bool isOpen() const noexcept;    // a query's result is open
    bool eof() const noexcept;       // no current row (also when not open)
    void next();                     // moves to the next row; eof() after the last; no-op at eof()
    void close();                    // closes an open result; no-op otherwise
    int recordCount() const noexcept;  // rows fetched from the current result so far
    // Copies the values of the current row's columns from, from + 1, ... (count of them) into the
    // places of the columns to, to + 1, ... in `out`, which grows to hold them: a row that packs
    // several rows of the same columns read back one row at a time. The columns of each pair must
    // have the same type (EIBClientError otherwise).
    void copyColumns(unsigned from, unsigned to, unsigned count,
                     std::vector<unsigned char>& out) const;
    // The end of the transaction (commit or rollback) closes the result: afterwards the statement
    // is not open and at eof(), and close() or execute() in a new transaction work as usual.

    // Parameters by name, looked up without regard to letter case (name() gives it upper-cased).
    // Throws EIBClientError for a name the statement does not have.
    Param& param(std::string_view name);
    bool hasParam(std::string_view name) const;
    std::size_t paramCount() const;
    Param& paramAt(std::size_t index);

    // Columns of the current row, by alias (without regard to letter case) or by position.
    // Throws EIBClientError for a name the statement does not have.
    Column field(std::string_view name) const;
    Column field(unsigned index) const { return Column(*this, index); }
    int fieldIndex(std::string_view name) const;  // -1 when there is no such column
    unsigned fieldCount() const;

    std::uint64_t executionCount() const noexcept;
    // Executions of every statement of the process, for tests and the benchmark.
    static std::uint64_t totalExecutions() noexcept;
    // Prepares of every statement of the process (a statement is prepared once), likewise.
    static std::uint64_t totalPrepares() noexcept;

    Connection& connection() const noexcept { return connection_; }
    Transaction& transaction() const noexcept { return transaction_; }
    detail::StatementImpl& impl() const;

private:
    friend class Column;
    Connection& connection_;
    Transaction& transaction_;
    std::string sql_;
    bool paramCheck_ = true;
    std::uint64_t executions_ = 0;
    std::unique_ptr<detail::StatementImpl> impl_;
};

// Splits SQL text with named parameters into the text the server gets (each ":NAME" replaced by
// "?") and the name of every "?" in order. A colon inside '...' literals (with ''), "quoted
// identifiers", -- and /* */ comments is not a parameter. Names are returned upper-cased.
struct ParsedSql {
    std::string text;
    std::vector<std::string> positions;
};
ParsedSql parseNamedParameters(std::string_view sql);

}  // namespace db
