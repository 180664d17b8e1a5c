#pragma once
// Runs a program with arguments and captures both of its output streams; standard error may be a
// pseudo-terminal instead of a pipe, to see what a person at a terminal sees.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramOutput {
    int exitCode = -1;  // 128 + signal when killed
    std::string standardOutput;
    std::string standardError;
};

struct RunOptions {
    std::vector<std::string> arguments;
    std::string workingDirectory;  // empty: the test's own
    bool terminal = false;         // standard error on a pseudo-terminal (raw: no CR added)
    // Runs in the child just before exec; a non-zero result ends the child with exit code 125.
    std::function<int()> beforeExec;
};

ProgramOutput runProgramWith(const std::string& program, const RunOptions& options);
// The common case: arguments, standard error on a pipe.
ProgramOutput runWithArguments(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& workingDirectory = {});

// The built program copied (once) into folder, beside its settings file; returns the copy's path.
std::string programCopyIn(const std::string& folder);

}  // namespace testsupport
