#pragma once
// The copy of a stored run's first rows into a new run, in one statement on the server: what
// inserting the new run's own rows at those positions would store, since they equal the stored
// ones (see "The comparison before the writes" in docs/ARCHITECTURE.md).
//
// Parameters: STORED_ID (the stored run), FIRST_NOT_COPIED (rows with a lower NRIGA are copied),
// RUN_ID, LAST_UPDATE and LAST_SF_CHARGED (the new run's own values, bound as a row binds them)
// and ZERO (kZeroTolerance, the zero test of doubles).
//
// Every value goes through the program's write rules (IBXHelpers.h), so that a stored run written
// by other software (0 or '' instead of NULL, -0.0, times below the millisecond, 1899-12-30) is
// copied as this program would write the equal values it reads from it. NRIGA is copied: the
// stored run's rows must be numbered 1, 2, 3 ... without gaps. Only Firebird 2.5 syntax.

#include <string>

std::string StoredRunCopySql();
