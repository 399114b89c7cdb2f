// Tool type and operation names and the operations offered per type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltables/ToolTypes.h"

namespace {

// Checks the names of tool types and operation masks, the operations offered for a type, and the
// rows of the lookup tables. Each table ends with a row whose text is null; the last test relies
// on that to count rows and to compare the type rows with GetToolType.
TEST(ToolTypes, NamesOfTypesAndOperations) {
    EXPECT_STREQ(GetToolType(0x8002D), "V45");
    EXPECT_STREQ(GetToolType(0x8002E), "unknown");
    EXPECT_STREQ(GetToolType(0), "undefined");
    EXPECT_STREQ(GetToolType(0x100000), "Router bit");
    // This lookup takes the mask as a whole: 0x3 has no name of its own and gives null, though
    // GetToolOperation below splits it into two names.
    EXPECT_EQ(GetToolOperationName(0x3), nullptr);
    EXPECT_STREQ(GetToolOperationName(0x2B), "Stencil");

    const struct {
        int32_t mask;
        const char* names;
    } cases[] = {{0x3, "Insulate,Rubout"},
                 {0xC, "Drill,Cut"},
                 {0x2B, "Insulate,Rubout,Cut,Stencil"},
                 {0x2F, "Insulate,Rubout,Drill,Cut,Stencil"},
                 {0x20, "Stencil"},
                 {0x180, "Marking Drill,Drill EP"},
                 {0x4, "Drill"},
                 {0, ""}};
    for (const auto& c : cases) {
        // The buffer starts with text in it, so mask 0 must write an empty string and not just
        // return.
        char buffer[128] = "junk";
        EXPECT_STREQ(GetToolOperation(buffer, c.mask), c.names) << c.mask;
    }
}

// Keeps the order of the rows, so the comparisons below pin the order as well as the names.
std::vector<std::string> Offered(int32_t type) {
    std::vector<std::string> names;
    for (const auto& row : meridal::OperationsOfferedForType(type))
        names.push_back(row.text);
    return names;
}

TEST(ToolTypes, OperationsOfferedPerType) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Offered(0).size(), 9u);
    EXPECT_EQ(Offered(0x20000), V{"Drill"});
    EXPECT_EQ(Offered(0x100000), (V{"Cut & Drill", "Drill", "Cut", "Stencil", "All"}));
    EXPECT_EQ(Offered(0x10000), (V{"Insulate & Rubout", "Insulate", "Rubout", "Stencil", "All"}));
    for (int32_t v : {0x8000A, 0x8005A, 0x80078})
        EXPECT_EQ(Offered(v), (V{"Insulate & Rubout", "Insulate", "Stencil", "All"})) << v;
    // The result is a mask of types: 0x120000 is 0x100000 + 0x20000, the types offering Drill
    // above. For Stencil, 0x190000 adds up 0x100000, 0x80000 and 0x10000.
    EXPECT_EQ(meridal::TypesAllowedForOperation(0x4), 0x120000);
    EXPECT_EQ(meridal::TypesAllowedForOperation(0x20), 0x190000);
}

TEST(ToolTypes, TablesHoldTheirRows) {
    const auto count = [](const COMBOBOX_LOOKUP_RECORD* t) {
        int n = 0;
        while (t[n].text)
            ++n;
        return n;
    };
    EXPECT_EQ(count(cblt_Type), 16);
    EXPECT_EQ(count(cblt_Type_Oper_Insulate), 13);
    EXPECT_EQ(count(cblt_Type_Oper_Cut), 14);
    EXPECT_EQ(count(cblt_Type_Oper_Stencil), 13);
    EXPECT_EQ(count(cblt_Type_Rubout), 12);
    EXPECT_EQ(count(cblt_Type_Frezenk), 11);
    EXPECT_STREQ(cblt_Type_Drill[1].text, "Router");
    EXPECT_STREQ(cblt_Type_Oper_Stencil[12].text, "Router bit");
    for (const auto* row = cblt_Type; row->text; ++row)
        EXPECT_STREQ(GetToolType(row->code), row->text);
}

} // namespace
