// Built-in files come from the program's Qt resources by default.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"

TEST(BuiltInFile, ComesFromTheQtResources) {
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(LoadResource2Memory("HELLO_TXT", "BIN_DATA", &data, &size));
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(std::memcmp(data, "built-in text\r\n", 15), 0);
    __farfree_Ex1(&data);
}
