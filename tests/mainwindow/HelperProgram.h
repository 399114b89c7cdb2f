// What the test programs that run the real window share: a line of their
// report on standard output, flushed at once (the test reads it while the
// program runs), and the environment variables that drive them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace meridal::test {

inline void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The variable's value; null when it is not set or empty.
inline const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace meridal::test
