/*
 * Builds one table from the three X-macro lists and answers questions about an interpreter code
 * from it: whether it is known, whether it is a guard, its name, its cause and the user's message.
 * These lookups go through Find, so an unlisted code gets false or an empty text instead of an
 * error. InterpFail and Interp::pass share the stack in Interp::_setup: InterpFail restarts it
 * where an error is raised, and each later pass call adds one entry while the code travels up
 * through the callers.
 */
#include "interpreter/InterpErrors.h"

#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "interpreter/Interp.h"

namespace meridal {
namespace {

// One code of the table. The pointers refer to string literals, which live as long as the program,
// so a row or a name taken from it never dangles.
struct StatusRow {
    int code;
    const char* name;
    const char* id;
    const char* text;
    // Set by the list a row comes from, not by its name: codes 17 and 33 have BUG in their names
    // but sit in the user list, so they hold false here.
    bool bug;
};

// The # operator turns the enumerator's spelling into the name string, so the name
// InterpStatusName returns cannot drift from the enum. Both macros take the same four arguments
// and differ only in the bug flag.
#define MERIDAL_INTERP_ROW(code, name, id, text) {code, #name, id, text, false},
#define MERIDAL_INTERP_BUG_ROW(code, name, id, text) {code, #name, id, text, true},
// The rows stand in list order, not in code order: guard 16 comes after user error 216. The codes
// also have gaps, so a code cannot serve as an index into the table.
constexpr StatusRow kRows[] = {MERIDAL_INTERP_RESULTS(MERIDAL_INTERP_ROW)
                                   MERIDAL_INTERP_USER_ERRORS(MERIDAL_INTERP_ROW)
                                       MERIDAL_INTERP_BUG_ERRORS(MERIDAL_INTERP_BUG_ROW)};
#undef MERIDAL_INTERP_ROW
#undef MERIDAL_INTERP_BUG_ROW

// Linear search that returns the first match, or null for a code without a row. Callers must test
// for null, because codes such as 47 lie inside the range but have no row.
const StatusRow* Find(int code) {
    for (const StatusRow& row : kRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

// Results count as known codes too, so true does not mean failure: INTERP_OK gives true. An error
// is told apart by comparing with INTERP_MIN_ERROR.
bool IsInterpStatus(int code) {
    return Find(code) != nullptr;
}

bool IsInterpBugStatus(int code) {
    const StatusRow* row = Find(code);
    // The null test comes first, so an unlisted code counts as no guard and InterpFail does not
    // log it.
    return row && row->bug;
}

const char* InterpStatusName(int code) {
    const StatusRow* row = Find(code);
    return row ? row->name : "";
}

QString InterpErrorCause(int code) {
    const StatusRow* row = Find(code);
    // The row's id and English text go to the translator together; an unlisted code never reaches
    // it.
    return row ? GetTranslateString(row->id, row->text) : QString();
}

// Code 197 gives 197 + 432 = 629, so the text starts with "Error G629: " and the cause follows.
// Code 47 has no row and gives just "Error G479". The number is added without a range check, so a
// result gets a text as well: 0 becomes "Error G432: " and its cause.
std::string InterpErrorMessage(int code) {
    std::string text = "Error G" + std::to_string(code + 432);
    const QString cause = InterpErrorCause(code);
    // Tests the translated text and not the row, so the colon is also left out if the translation
    // comes back empty.
    if (!cause.isEmpty())
        text += ": " + cause.toStdString();
    return text;
}

// The default argument in the declaration is evaluated at the call, so where names the line of the
// failed check and not this function. A wrapper that calls this without handing on its own
// location would be logged in place of its caller.
int InterpFail(int code, std::source_location where) {
    setup_struct& s = Interp::_setup;
    // Starts a new trace and drops the entries of an earlier error: entry 0 is filled, and the
    // index points at the next free one, where pass goes on.
    s.stack_index = 1;
    std::strcpy(s.stack[0], "g_func");
    // An empty string marks the end of the trace, so entries left over from a longer one are not
    // taken as part of it.
    s.stack[1][0] = 0;
    if (IsInterpBugStatus(code))
        ErrorPrintf("Interp: guard %s (%d) in %s at %s:%u\r\n", InterpStatusName(code), code,
                    where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
    return code;
}

} // namespace meridal

// Adds one level to the trace and hands status back unchanged, so a caller can return the call's
// result directly. The status is not examined: the entry is added for whatever value comes in.
int Interp::pass(int status) {
    setup_struct& s = _setup;
    // The bound leaves room for the end marker. At index 48 the name goes into entry 48, the index
    // becomes 49 and entry 49 is emptied; from then on further levels are dropped and the trace
    // keeps its innermost part. A negative index is refused as well.
    if (s.stack_index >= 0 && s.stack_index < 49) {
        std::strcpy(s.stack[s.stack_index], "g_func");
        ++s.stack_index;
        s.stack[s.stack_index][0] = 0;
    }
    return status;
}
