#pragma once
// The command line. Without arguments the program is the scheduler's job it always was; the
// options are for a person: help, the version, a check of the set-up, progress on standard error.

#include <cstdint>
#include <stdexcept>
#include <string>

enum class CommandMode { Run, Help, Version, Check, History, ExportRun, PurgeHistory, CsvColumns };

struct CommandLine {
    CommandMode mode = CommandMode::Run;
    bool verbose = false;  // progress and summary on standard error even without a terminal
    int historyCount = 20;      // --history [N]
    std::int32_t runId = 0;     // --export-run ID
    std::string targetDirectory;  // --to DIR; empty: the export directory
    int purgeDays = 0;     // --purge-history DAYS
};

// A command line the program does not accept; the message is one line, without its line end.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// argv[0] is the program; throws UsageError naming the first argument it cannot take.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text of --help, lines ending with LF.
std::string usageText();

// The text of --csv-columns (not in the help: it is for the scripts that check how the CSV file
// imports): a line per CSV column, in the file's order, "<kind><TAB><heading>" ending with LF,
// where kind is "testo" (a column that must import as text), "numero" or "data".
std::string csvColumnsText();
