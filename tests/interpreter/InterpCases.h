#pragma once
// Table cases of the interpreter: lines in, then the expected result and the
// canonical trace or state out.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InterpFixture.h"

namespace meridal::test {

struct LineCase {
    const char* name;
    std::vector<std::string> setup; // each must give 0; not traced
    std::vector<std::string> lines; // run until the first result that is not 0
    int result;                     // that result, or 0
    const char* trace;              // the exact trace of `lines`; null: not checked
    std::function<void(setup_struct&)> check = nullptr;
    std::function<void(setup_struct&)> prepare = nullptr; // after setup, before lines
};

inline std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << c.name;
}

inline void RunLineCase(const LineCase& c) {
    InterpHarness h;
    for (const std::string& line : c.setup)
        ASSERT_EQ(interp.execute(line.c_str()), INTERP_OK) << "setup line: " << line;
    if (c.prepare)
        c.prepare(h.State());
    h.ClearTrace();
    EXPECT_EQ(h.Run(c.lines), c.result);
    if (c.trace) {
        EXPECT_EQ(h.Trace(), c.trace);
    }
    if (c.check)
        c.check(h.State());
}

inline std::string CaseName(const ::testing::TestParamInfo<LineCase>& info) {
    return info.param.name;
}

} // namespace meridal::test
