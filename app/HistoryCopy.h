#pragma once
// The copy of a stored run's first rows into a new run, in one statement on the server: what
// inserting the new run's own rows at those positions would store, since they equal the stored
// ones (see HistoryComparison in the architecture notes).
//
// Parameters: STORED_ID (the stored run), FIRST_NOT_COPIED (rows with a lower NRIGA are copied),
// RUN_ID, LAST_UPDATE and LAST_SF_CHARGED (the new run's own values, bound as a row binds them)
// and ZERO (1e-12, the zero test of doubles).
//
// Every value goes through the program's write rules, so that a stored run written by other
// software (0 or '' instead of NULL, -0.0, times below the millisecond, 1899-12-30) is copied as
// this program would write the equal values it reads from it: an empty text, a 0 number, a double
// within 1e-12 of zero and the date or moment 1899-12-30 00:00 become NULL; a moment keeps its
// milliseconds. NRIGA is copied: the stored run's rows must be numbered 1, 2, 3 ... without gaps.
// Only Firebird 2.5 syntax.

#include <string>

std::string StoredRunCopySql();
