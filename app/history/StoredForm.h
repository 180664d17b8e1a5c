#pragma once
// A report row as LOGREPORTPLIMR would give it back: the values that writing the row (AssignTo)
// and reading it back (Assign) leave, worked out without the database. The comparison of a new
// run with the stored one looks at this form, so that an unchanged run needs no write at all.
// The form is exact only on a history table as this program creates it and with a code page that
// gives back every byte; HistoryTableAsCreated and CodePageKeepsBytes tell.

namespace db {
class Connection;
class Transaction;
}
class TLogReportPlimRData;

// Turns the row into what a write and a read-back would give: texts through the code page and
// back, a double within 1e-12 of zero (or not a number) to 0, a date to midnight of its day, a
// date-time to the millisecond kept. False when the stored form of a value cannot be told from
// the row: a value the database may refuse (an infinite double, a date outside years 1 to 9999)
// or one that is stored but reads back as no value (a date-time other than 0 within the first
// millisecond, or a date other than 0 on 1899-12-30). The row is then only partly converted.
bool ToStoredForm(TLogReportPlimRData& row);

// Whether LOGREPORTPLIMR is a plain table with the columns this program creates (kinds, lengths
// at least the record's, texts without character set, no computed column, NOT NULL only on the
// run id and the row number), and nothing that could refuse or change an insert: no trigger, no
// constraint beyond those NOT NULL, no domain check or default, no unique or expression index. Read from the system tables
// in the given transaction; any doubt (a failing read included) answers false.
bool HistoryTableAsCreated(db::Connection& database, db::Transaction& transaction);

// Whether the active code page turns every byte into a character and back into the same byte, so
// that a text stored by anyone reads back and is written again unchanged.
bool CodePageKeepsBytes();
