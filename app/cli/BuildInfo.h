#pragma once
// The program's version and the source revision it was built from, written by the build into a
// source file of the executable alone (so that a new revision relinks only the program).

namespace buildinfo {
extern const char* const version;   // the project's version, "1.0.0"
extern const char* const revision;  // the git commit, with "-modificato" for uncommitted changes
}
