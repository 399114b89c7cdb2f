/*
 * Holds the constant lists that pair tool types and operations with display texts, and answers
 * lookups over them by linear scan. Name lookups match a code exactly, while the mask to text
 * conversion takes a mask apart bit by bit. Which operation goes with which type is decided by
 * oper_type_table alone, read in both directions; the list of offered operations is then filtered
 * from its result. The scans stop at the end row, so each table they walk must keep one.
 */
#include "tooltables/ToolTypes.h"

#include <cstring>

// The rows from V30 up, shared by the V lists. V25 stays outside because several lists go from V20
// straight to V30. The last row has no trailing comma, so the place of use supplies it.
#define V_ROWS_FROM_V30                                                                            \
    {"V30", 0x8001E}, {"V40", 0x80028}, {"V45", 0x8002D}, {"V60", 0x8003C}, {"V90", 0x8005A},      \
        {"V100", 0x80064}, {"V108", 0x8006C}, {                                                    \
        "V120", 0x80078                                                                            \
    }

const COMBOBOX_LOOKUP_RECORD cblt_Type[] = {{"undefined", 0},         {"Drill bit", 0x20000},
                                            {"Router bit", 0x100000}, {"Stub End Mill", 0x10000},
                                            {"V10", 0x8000A},         {"V15", 0x8000F},
                                            {"V20", 0x80014},         {"V25", 0x80019},
                                            V_ROWS_FROM_V30,          {nullptr, 0}};

// Code 0 is a real row here and in cblt_Type, so a scan has to stop on the null text and not on
// the code.
const COMBOBOX_LOOKUP_RECORD cblt_Operation[] = {{"undefined", 0},     {"Insulate & Rubout", 0x3},
                                                 {"Insulate", 0x1},    {"Rubout", 0x2},
                                                 {"Cut & Drill", 0xC}, {"Drill", 0x4},
                                                 {"Cut", 0x8},         {"Stencil", 0x2B},
                                                 {"All", 0x2F},        {nullptr, 0}};

// Row order matters to GetToolOperation: the one-bit rows must precede Stencil and All, or a plain
// 0x1 would come out as "Stencil".
const COMBOBOX_LOOKUP_RECORD cblt_Operation_Ex[] = {
    {"Insulate", 0x1},    {"Rubout", 0x2}, {"Drill", 0x4},          {"Cut", 0x8},
    {"Stencil", 0x2B},    {"All", 0x2F},   {"Marking Drill", 0x80}, {"Drill EP", 0x100},
    {"Final Cut", 0x200}, {nullptr, 0}};

// Each row names a single operation bit. The type masks leave the low byte clear, so a V tool
// matches by 0x80000 whatever its angle.
const OPER_TYPE_RECORD oper_type_table[] = {{0x4, 0x20000}, {0x4, 0x100000}, {0x8, 0x100000},
                                            {0x1, 0x90000}, {0x2, 0x10000},  {0x20, 0x190000},
                                            {0, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Insulate[] = {
    {"Stub End Mill", 0x10000}, {"V10", 0x8000A}, {"V15", 0x8000F}, {"V20", 0x80014},
    {"V25", 0x80019},           V_ROWS_FROM_V30,  {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Cut[] = {
    {"Router bit", 0x100000}, {"Stub End Mill", 0x10000}, {"V10", 0x8000A}, {"V15", 0x8000F},
    {"V20", 0x80014},         {"V25", 0x80019},           V_ROWS_FROM_V30,  {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_CutDrillHelper[] = {{"Drill bit", 0x20000},
                                                                {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Stencil[] = {{"Stub End Mill", 0x10000},
                                                         {"V10", 0x8000A},
                                                         {"V15", 0x8000F},
                                                         {"V20", 0x80014},
                                                         V_ROWS_FROM_V30,
                                                         {"Router bit", 0x100000},
                                                         {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Rubout[] = {
    {"Stub End Mill", 0x10000}, {"V10", 0x8000A}, {"V15", 0x8000F},
    {"V20", 0x80014},           V_ROWS_FROM_V30,  {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Drill[] = {
    {"Drill bit", 0x20000}, {"Router", 0x100000}, {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD cblt_Type_Frezenk[] = {
    {"V10", 0x8000A}, {"V15", 0x8000F}, {"V20", 0x80014}, V_ROWS_FROM_V30, {nullptr, 0}};

#undef V_ROWS_FROM_V30

// An angle without a row, such as 0x8000C, gives "unknown", whereas type 0 gives "undefined".
const char* GetToolType(int32_t type) {
    for (const auto* row = cblt_Type; row->text; ++row) {
        if (row->code == type)
            return row->text;
    }
    return "unknown";
}

// Combined masks without a row of their own, such as 0x3, give null, so the result needs a test
// before use.
const char* GetToolOperationName(int32_t mask) {
    for (const auto* row = cblt_Operation_Ex; row->text; ++row) {
        if (row->code == mask)
            return row->text;
    }
    return nullptr;
}

char* GetToolOperation(char* buffer, int32_t mask) {
    if (!buffer)
        return buffer;
    std::string text;
    if (mask == 0x4) {
        text = "Drill";
    } else {
        int32_t remaining = mask;
        for (const auto* row = cblt_Operation_Ex; row->text; ++row) {
            if (row->code & remaining) {
                // Clearing the bits already named keeps a wider row from repeating them: 0x2F
                // gives "Insulate,Rubout,Drill,Cut,Stencil", where Stencil matches through the
                // 0x20 still left and nothing remains for All.
                text += row->text;
                text += ',';
                remaining &= ~row->code;
            }
        }
        if (!text.empty())
            text.pop_back();
    }
    // The extra byte copies the terminator; mask 0 leaves an empty string.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

namespace meridal {

int32_t OperationsAllowedForType(int32_t type) {
    int32_t ops = 0;
    for (const auto* row = oper_type_table; row->operation; ++row) {
        // Any shared bit is enough: V90 (0x8005A) meets 0x90000 and 0x190000, giving 0x21.
        if (row->typeMask & type)
            ops |= row->operation;
    }
    return ops;
}

int32_t TypesAllowedForOperation(int32_t operation) {
    int32_t types = 0;
    for (const auto* row = oper_type_table; row->operation; ++row) {
        // Compared whole, so a combined operation such as 0x3 gives 0, while 0x4 gives 0x120000.
        if (row->operation == operation)
            types |= row->typeMask;
    }
    return types;
}

std::vector<COMBOBOX_LOOKUP_RECORD> OperationsOfferedForType(int32_t type) {
    const int32_t allowed = OperationsAllowedForType(type);
    std::vector<COMBOBOX_LOOKUP_RECORD> rows;
    for (const auto* row = cblt_Operation; row->text; ++row) {
        // A type without any allowed operation, such as 0, is offered every row. A drill-only type
        // gets just "Drill", since the bit test would also let in "Cut & Drill" and "All".
        if (allowed == 0 || (allowed == 0x4 ? row->code == 0x4 : (row->code & allowed) != 0))
            rows.push_back(*row);
    }
    return rows;
}

} // namespace meridal
