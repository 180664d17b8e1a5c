#pragma once
// The copy of ranges of a stored run's rows into a new run, in one request on the server: what
// inserting the new run's own rows at those positions would store, since they equal the stored
// ones (docs/SAMENESS.md, "The comparison before the writes").
//
// An EXECUTE BLOCK with these parameters: RANGES (the positions, each range as two numbers of
// kRangeDigits digits, first and last, at most kRangesPerRequest of them), STORED_ID (the stored
// run), RUN_ID, LAST_UPDATE and LAST_SF_CHARGED (the new run's own values, bound as a row binds
// them) and ZERO (kZeroTolerance, the zero test of doubles). For each range one INSERT ... SELECT
// takes the stored rows with NRIGA from first to last.
//
// Every value goes through the program's write rules (WriteRulesSql.h), so that a stored run
// written by other software (0 or '' instead of NULL, -0.0, times below the millisecond,
// 1899-12-30) is copied as this program would write the equal values it reads from it. NRIGA is
// copied: the stored run's rows must be numbered 1, 2, 3 ... without gaps. Only Firebird 2.5
// syntax: EXECUTE BLOCK, WHILE, SUBSTRING.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::size_t kRangeDigits = 10;
inline constexpr std::size_t kRangesBytes = 32000;
inline constexpr std::size_t kRangesPerRequest = kRangesBytes / (2 * kRangeDigits);

std::string StoredRunCopySql();

// Positions first to last (1-based), both included.
using RowRange = std::pair<std::int32_t, std::int32_t>;

// The RANGES parameter for ranges[from, from + count).
std::string EncodeRanges(const std::vector<RowRange>& ranges, std::size_t from, std::size_t count);
