#pragma once
// Tool type codes, operation masks, their names and the operations offered
// for each tool type. All tables are constant and end with a row whose text
// is null (oper_type_table: whose operation is 0).
//
// Thread safety: constant data and pure functions.

#include <cstdint>
#include <string>
#include <vector>

// A list row: display text and integer code.
struct COMBOBOX_LOOKUP_RECORD {
    const char* text;
    int32_t code;
};
// A list row: display text and a value (its unit is the table's).
struct COMBOBOX_LOOKUP_RECORD_DOUBLE {
    const char* text;
    double value;
};
// Which tool types an operation may use.
struct OPER_TYPE_RECORD {
    int32_t operation;
    int32_t typeMask;
};

inline constexpr int32_t kToolTypeVBit = 0x80000; // low 8 bits: the V angle in degrees
inline constexpr int32_t kToolTypeStubEndMill = 0x10000;
inline constexpr int32_t kToolTypeDrillBit = 0x20000;
inline constexpr int32_t kToolTypeRouterBit = 0x100000;
inline constexpr int32_t kToolTypeV90 = 0x8005A;

extern const COMBOBOX_LOOKUP_RECORD cblt_Type[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Operation[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Operation_Ex[];
extern const OPER_TYPE_RECORD oper_type_table[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Insulate[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Cut[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_CutDrillHelper[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Oper_Stencil[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Rubout[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Drill[];
extern const COMBOBOX_LOOKUP_RECORD cblt_Type_Frezenk[];

// The cblt_Type text of exactly this code; "unknown" when none.
const char* GetToolType(int32_t type);
// The cblt_Operation_Ex text of exactly this mask; null when none.
const char* GetToolOperationName(int32_t mask);
// The names of the operations in a mask, comma-separated without blanks, in
// buffer (at least 80 bytes).
char* GetToolOperation(char* buffer, int32_t mask);

namespace meridal {
inline bool IsVTool(int32_t type) {
    return (type & kToolTypeVBit) != 0;
}
// The OR of the operations that a tool of this type may do.
int32_t OperationsAllowedForType(int32_t type);
// The OR of the type masks that an operation admits.
int32_t TypesAllowedForOperation(int32_t operation);
// The cblt_Operation rows offered for a tool of this type, in table order.
std::vector<COMBOBOX_LOOKUP_RECORD> OperationsOfferedForType(int32_t type);
} // namespace meridal
