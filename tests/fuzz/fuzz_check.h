#pragma once
// A fuzz target's own checks: a broken promise stops the run like a crash, so that libFuzzer
// keeps the input, and says which check it was.

#include <cstdio>
#include <cstdlib>

namespace ravurevare::fuzz {

// clang 14 has no std::source_location; its builtins give the caller's place all the same.
inline void require(bool condition, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s:%u\n", file, line);
    std::abort();
}

}  // namespace ravurevare::fuzz
