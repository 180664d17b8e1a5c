#pragma once
// The one line (or, for a wrapped message, lines) that a failed run leaves on standard output:
// the error's class name, ": ", its message and CR LF.

#include <cstdio>
#include <exception>
#include <string>

struct ErrorDescription {
    std::string className;
    std::string message;  // UTF-8
};

// Class name and message of any error: the program's own classes report their names; any other
// error is reported as the plain class "Exception".
ErrorDescription describeError(std::exception_ptr error) noexcept;

// The report in UTF-8: class name, ": ", message, CR LF.
std::string formatErrorReport(const ErrorDescription& error);

// Writes the report to out in the active code page and flushes it. Never throws.
void writeErrorReport(std::exception_ptr error, std::FILE* out) noexcept;
