// Replays the fuzz seeds (fuzz/corpus/<target>/) and every input that once made a fuzz target
// crash (fuzz/regressions/<target>/) through the same entries the fuzz targets use, so that a
// fixed fault stays fixed in the ordinary suite and under the sanitizer build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/FuzzEntries.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputsOf(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzzentries::Target> {};

TEST_P(FuzzReplay, SeedsAndRegressionsKeepTheirInvariants) {
    const fuzzentries::Target& target = GetParam();
    const fs::path fuzzDir = fs::path(testsupport::sourceDir()) / "fuzz";
    const std::vector<fs::path> seeds = inputsOf(fuzzDir / "corpus" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name;
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& crash : inputsOf(fuzzDir / "regressions" / target.name)) inputs.push_back(crash);

    for (const fs::path& input : inputs) {
        const std::string bytes = testsupport::readFile(input.string());
        try {
            target.run(bytes);
        } catch (const std::exception& e) {
            ADD_FAILURE() << input.parent_path().filename().string() << "/" << input.filename().string()
                          << ": " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzReplay, ::testing::ValuesIn(fuzzentries::targets()),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder of crashing inputs for a target that no longer exists would silently never run again.
TEST(FuzzReplayFolders, EveryFolderBelongsToATarget) {
    const fs::path fuzzDir = fs::path(testsupport::sourceDir()) / "fuzz";
    for (const char* kind : {"corpus", "regressions"}) {
        if (!fs::is_directory(fuzzDir / kind)) continue;
        for (const auto& entry : fs::directory_iterator(fuzzDir / kind)) {
            const std::string name = entry.path().filename().string();
            const auto& all = fuzzentries::targets();
            EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                    [&](const auto& target) { return name == target.name; }))
                << kind << "/" << name;
        }
    }
}

}  // namespace
