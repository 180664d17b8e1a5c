#pragma once
// The texts of the statements on the history tables, defined once: the run writes and compares
// with them, the export and the leftover check read a stored run back with them. Each is a list
// of lines sent joined by line breaks.

#include <initializer_list>
#include <string>
#include <vector>

std::string JoinSqlLines(const std::vector<std::string>& lines);

// The depositor's last stored run (DEPOSITANTE): its ID.
std::string LogTFindSql();
// The run header (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ).
std::string LogTInsertSql();
// One report row, a parameter per column of the row record, in its order.
std::string LogRInsertSql();
// Every column of one run's rows (LOGREPORTPLIMT_ID), in NRIGA order.
std::string LogRSelectSql();
