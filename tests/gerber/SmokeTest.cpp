/*
 * Parses a one-flash Gerber text and expects no error and exactly one record.
 */
#include <gtest/gtest.h>

#include "tests/gerber/GerberTestUtil.h"

TEST(GerberSmoke, OneFlash) {
    auto g = meridal::test::ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX10000Y20000D03*\nM02*\n");
    ASSERT_FALSE(g->ErrorFlag);
    ASSERT_EQ(g->RecordCount(), 1);
}
