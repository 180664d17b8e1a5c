#pragma once
// The sample-data generator, run as the program's users run it.

#include <string>
#include <vector>

namespace testsupport {

// Runs reportplim-generate with the arguments; its exit code, -1 when it could not run.
int runGenerator(std::vector<std::string> args);

}  // namespace testsupport
