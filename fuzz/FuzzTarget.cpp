// A libFuzzer target for one entry of FuzzEntries.h, chosen at build time by FUZZ_TARGET.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "FuzzEntries.h"

#ifndef FUZZ_TARGET
#error "FUZZ_TARGET names the entry to fuzz"
#endif

namespace {

const fuzzentries::Target& target() {
    for (const auto& candidate : fuzzentries::targets())
        if (std::strcmp(candidate.name, FUZZ_TARGET) == 0) return candidate;
    std::fprintf(stderr, "no fuzz entry named %s\n", FUZZ_TARGET);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzentries::Target& entry = target();
    try {
        entry.run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const fuzzentries::Violation& violation) {
        std::fprintf(stderr, "%s: %s\n", entry.name, violation.what());
        std::abort();
    }
    // Any other exception escapes on purpose: the routines under test must not throw here.
    return 0;
}
