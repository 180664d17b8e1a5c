#pragma once
// Advice for a person after a failure: which setting to look at and how to put it right, one line
// each ("Suggerimento: ..."). It goes to standard error beside the error report (with progress
// shown, and with --check), never into the report, whose texts stay exactly as they are.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace db { class Connection; }
struct GeneratoreIdElaborazioni;
class Progress;
class TReportPlimComponent;

// Every line of advice starts with it.
inline constexpr char kHintPrefix[] = "Suggerimento: ";

// A failure reported as the plain "Exception" with its message, carrying advice beside it.
class HintedException : public platform::Exception {
public:
    HintedException(std::string message, std::vector<std::string> hints)
        : Exception(std::move(message)), hints_(std::move(hints)) {}
    const std::vector<std::string>& hints() const noexcept { return hints_; }

private:
    std::vector<std::string> hints_;
};

// The advice for a failure: the error's own; for the switches of the parcel query, the TABX
// parameters; after a refused run header, the run-id generator as the component's Brevan
// database tells it (component may be null). None for anything else.
std::vector<std::string> HintsFor(std::exception_ptr error,
                                  TReportPlimComponent* component) noexcept;

// The advice for an open of a database refused for its user name or password: which user was
// used and whether ISC_PASSWORD is set at all (never its value). Empty for any other failure.
std::vector<std::string> CredentialHints(const std::exception& cause);

// "the TABX parameter name (what it gives) of the Brevan database is missing or empty"
std::string EmptyTabXHint(const char* name, const char* what, const db::Connection& brevan);

// How to put a generator behind the stored ids right, on that Brevan database.
std::string GeneratorFixHint(const GeneratoreIdElaborazioni& generatore,
                             const db::Connection& brevan);

// The advice as lines of progress (nothing when progress is null), or on out in the terminal's
// character set.
void NoteHints(Progress* progress, std::exception_ptr error,
               TReportPlimComponent* component) noexcept;
void WriteHints(std::FILE* out, std::exception_ptr error, TReportPlimComponent* component) noexcept;
