// Parameters, expressions, functions and the o-word control flow.

#include <climits>
#include <cmath>
#include <cstring>

#include "interpreter/Canon.h"
#include "interpreter/InterpInternal.h"

using meridal::interp_detail::kPi;
using meridal::interp_detail::SetParameter;

namespace {

// The order of the values matters: execute_binary sends codes up to TIMES to execute_binary1 and
// the rest to execute_binary2, so a new operator must get a number on the side of the function
// that computes it.
enum Operation : int {
    DIVIDED_BY = 1,
    MODULO = 2,
    POWER = 3,
    TIMES = 4,
    AND2 = 5,
    EXCLUSIVE_OR = 6,
    MINUS = 7,
    NON_EXCLUSIVE_OR = 8,
    PLUS = 9,
    RIGHT_BRACKET = 10,
    LT = 11,
    EQ = 12,
    NE = 13,
    LE = 14,
    GE = 15,
    GT = 16,
};

// ATAN is the odd one here: it takes two bracketed arguments, so read_unary hands it to read_atan
// and execute_unary has no case for it.
enum Unary : int {
    ABS = 1,
    ACOS = 2,
    ASIN = 3,
    ATAN = 4,
    COS = 5,
    EXP = 6,
    FIX = 7,
    FUP = 8,
    LN = 9,
    ROUND = 10,
    SIN = 11,
    SQRT = 12,
    TAN = 13,
};

// Tests for a prefix only. Text that goes on after the word still matches, so callers that know
// words sharing a beginning must try the longer one first.
bool Starts(const char* text, const char* word) {
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

} // namespace

// A higher result binds tighter. The closing bracket ranks below the real operators, so its
// arrival forces each pending operation to be carried out; the default of 0 marks a code that is
// no operator.
int Interp::precedence(int an_operator) {
    switch (an_operator) {
    case RIGHT_BRACKET:
        return 1;
    case AND2:
    case EXCLUSIVE_OR:
    case NON_EXCLUSIVE_OR:
        return 2;
    case LT:
    case EQ:
    case NE:
    case LE:
    case GE:
    case GT:
        return 3;
    case MINUS:
    case PLUS:
        return 4;
    case 0:
    case DIVIDED_BY:
    case MODULO:
    case TIMES:
        return 5;
    case POWER:
        return 6;
    default:
        return 0;
    }
}

// Evaluates a bracketed expression in one pass from left to right, with a stack of values and one
// of operators. For [2+3*4], TIMES outranks PLUS, so 2+ stays pending while 4 is read; the closing
// bracket then reduces 3*4 to 12 and 2+12 to 14. On return the counter stands after the closing
// bracket.
int Interp::read_real_expression(char* line, int* counter, double* value, double* parameters) {
    // Operators are stored with strictly rising precedence (at most five
    // pending), so seven entries always suffice.
    double values[7];
    int operators[7];
    CHKS(line[*counter] != '[', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    ERP(read_real_value(line, counter, values, parameters));
    ERP(read_operation(line, counter, operators));
    int stack_index = 1;
    // At the top of each pass the slots below stack_index hold values, each with the operator that
    // follows it, in rising precedence. The next value goes to slot stack_index. The bracket
    // reaches slot 0 only when everything before it has been reduced.
    while (operators[0] != RIGHT_BRACKET) {
        ERP(read_real_value(line, counter, values + stack_index, parameters));
        ERP(read_operation(line, counter, operators + stack_index));
        // The new operator binds tighter than the one before it, so the earlier operation has to
        // wait for its right operand.
        if (precedence(operators[stack_index]) > precedence(operators[stack_index - 1])) {
            ++stack_index;
            continue;
        }
        // Reduces from the right: the result replaces the left operand and the newest operator
        // moves down beside it, to be compared with the one now before it. Equal precedence
        // reduces too, which groups to the left: 10-4-3 gives 3, and 2**3**2 gives 64, not 512.
        for (;;) {
            ERP(execute_binary(values + stack_index - 1, operators[stack_index - 1],
                               values + stack_index));
            operators[stack_index - 1] = operators[stack_index];
            if (stack_index > 1 &&
                precedence(operators[stack_index - 1]) <= precedence(operators[stack_index - 2]))
                --stack_index;
            else
                break;
        }
    }
    *value = values[0];
    return INTERP_OK;
}

// Reads one binary operator or the closing bracket and leaves the counter just after it. Names are
// matched in lower case, with the first letter picking the case and the rest checked there.
int Interp::read_operation(char* line, int* counter, int* operation) {
    const char c = line[*counter];
    // The end of the text is caught before the counter moves, so that it does not step past the
    // terminator.
    CHKS(c == 0, NCE_UNCLOSED_EXPRESSION);
    *counter += 1;
    const char* rest = line + *counter;
    switch (c) {
    case '+':
        *operation = PLUS;
        break;
    case '-':
        *operation = MINUS;
        break;
    case '/':
        *operation = DIVIDED_BY;
        break;
    case '*':
        // A second star must be looked for first, or 2**3 would be read as a multiplication with a
        // stray star as its right operand.
        if (*rest == '*') {
            *operation = POWER;
            *counter += 1;
        } else {
            *operation = TIMES;
        }
        break;
    case ']':
        *operation = RIGHT_BRACKET;
        break;
    case 'a':
        CHKS(!Starts(rest, "nd"), NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_A);
        *operation = AND2;
        *counter += 2;
        break;
    case 'm':
        CHKS(!Starts(rest, "od"), NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_M);
        *operation = MODULO;
        *counter += 2;
        break;
    case 'o':
        CHKS(*rest != 'r', NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_O);
        *operation = NON_EXCLUSIVE_OR;
        *counter += 1;
        break;
    case 'x':
        CHKS(!Starts(rest, "or"), NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_X);
        *operation = EXCLUSIVE_OR;
        *counter += 2;
        break;
    case 'e':
        CHKS(*rest != 'q', NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_E);
        *operation = EQ;
        *counter += 1;
        break;
    case 'n':
        CHKS(*rest != 'e', NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_N);
        *operation = NE;
        *counter += 1;
        break;
    case 'g':
        CHKS(*rest != 'e' && *rest != 't', NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_G);
        *operation = *rest == 'e' ? GE : GT;
        *counter += 1;
        break;
    case 'l':
        CHKS(*rest != 'e' && *rest != 't', NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_L);
        *operation = *rest == 'e' ? LE : LT;
        *counter += 1;
        break;
    default:
        return meridal::InterpFail(NCE_UNKNOWN_OPERATION);
    }
    return INTERP_OK;
}

// Reads the name of a function and leaves the counter on the character after it, where read_unary
// expects the opening bracket. The first letter selects a short list of endings, and each letter
// has its own error code.
int Interp::read_operation_unary(char* line, int* counter, int* operation) {
    const char c = line[*counter];
    *counter += 1;
    const char* rest = line + *counter;
    struct Name {
        const char* tail;
        int code;
    };
    // Tries the endings in order and takes the first that fits, moving the counter over it. On
    // failure the operation is left unset and the counter stays after the first letter.
    auto match = [&](std::initializer_list<Name> names, int error) {
        for (const Name& n : names)
            if (Starts(rest, n.tail)) {
                *operation = n.code;
                *counter += static_cast<int>(std::strlen(n.tail));
                // The cast keeps the return types alike, as a lambda with a deduced return type
                // requires.
                return static_cast<int>(INTERP_OK);
            }
        return meridal::InterpFail(error);
    };
    switch (c) {
    case 'a':
        return match({{"bs", ABS}, {"cos", ACOS}, {"sin", ASIN}, {"tan", ATAN}},
                     NCE_UNKNOWN_WORD_STARTING_WITH_A);
    case 'c':
        return match({{"os", COS}}, NCE_UNKNOWN_WORD_STARTING_WITH_C);
    case 'e':
        return match({{"xp", EXP}}, NCE_UNKNOWN_WORD_STARTING_WITH_E);
    case 'f':
        return match({{"ix", FIX}, {"up", FUP}}, NCE_UNKNOWN_WORD_STARTING_WITH_F);
    case 'l':
        return match({{"n", LN}}, NCE_UNKNOWN_WORD_STARTING_WITH_L);
    case 'r':
        return match({{"ound", ROUND}}, NCE_UNKNOWN_WORD_STARTING_WITH_R);
    case 's':
        return match({{"in", SIN}, {"qrt", SQRT}}, NCE_UNKNOWN_WORD_STARTING_WITH_S);
    case 't':
        return match({{"an", TAN}}, NCE_UNKNOWN_WORD_STARTING_WITH_T);
    default:
        return meridal::InterpFail(NCE_UNKNOWN_WORD_WHERE_UNARY_OPERATION_COULD_BE);
    }
}

int Interp::read_unary(char* line, int* counter, double* value, double* parameters) {
    int operation = 0;
    ERP(read_operation_unary(line, counter, &operation));
    // Checked here because read_real_expression would report a missing bracket as an internal
    // error rather than as a mistake in the program.
    CHKS(line[*counter] != '[', NCE_LEFT_BRACKET_MISSING_AFTER_UNARY_OPERATION_NAME);
    ERP(read_real_expression(line, counter, value, parameters));
    if (operation == ATAN)
        ERP(read_atan(line, counter, value, parameters));
    else
        ERP(execute_unary(value, operation));
    return INTERP_OK;
}

// Takes the first argument from value, where read_unary has put it, and reads the second after the
// slash. Both signs count, so the result in degrees covers the full circle from -180 to 180:
// atan[1]/[-1] gives 135, where a plain quotient would give -45.
int Interp::read_atan(char* line, int* counter, double* value, double* parameters) {
    CHKS(line[*counter] != '/', NCE_SLASH_MISSING_AFTER_FIRST_ATAN_ARGUMENT);
    *counter += 1;
    CHKS(line[*counter] != '[', NCE_LEFT_BRACKET_MISSING_AFTER_SLASH_WITH_ATAN);
    double argument2 = 0.0;
    ERP(read_real_expression(line, counter, &argument2, parameters));
    *value = std::atan2(*value, argument2) * 180.0 / kPi;
    return INTERP_OK;
}

// Replaces the value by the function's result. Angles are in degrees on both sides, so the sines
// and their like convert on the way in and the inverse functions on the way out. A failed range
// check leaves the value as it was.
int Interp::execute_unary(double* value, int operation) {
    const double v = *value;
    switch (operation) {
    case ABS:
        *value = std::fabs(v);
        break;
    case ACOS:
        CHKS(v < -1.0 || v > 1.0, NCE_ARGUMENT_TO_ACOS_OUT_OF_RANGE);
        *value = std::acos(v) * 180.0 / kPi;
        break;
    case ASIN:
        CHKS(v < -1.0 || v > 1.0, NCE_ARGUMENT_TO_ASIN_OUT_OF_RANGE);
        *value = std::asin(v) * 180.0 / kPi;
        break;
    case COS:
        *value = std::cos(v * kPi / 180.0);
        break;
    case EXP:
        *value = std::exp(v);
        break;
    // Rounds towards minus infinity, not towards zero: fix[-2.8] is -3, while fup[-2.8] is -2.
    case FIX:
        *value = std::floor(v);
        break;
    case FUP:
        *value = std::ceil(v);
        break;
    case LN:
        CHKS(v <= 0.0, NCE_ZERO_OR_NEGATIVE_ARGUMENT_TO_LN);
        *value = std::log(v);
        break;
    case ROUND: {
        // Moving half a unit away from zero and then cutting off the fraction rounds halves away
        // from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, and 2.4 becomes
        // 2.9 and gives 2.
        const double r = v + (v < 0.0 ? -0.5 : 0.5);
        // A value outside int keeps its rounded double (a cast would be undefined).
        if (r > INT_MIN && r < static_cast<double>(INT_MAX) + 1.0)
            *value = static_cast<double>(static_cast<int>(r));
        else
            *value = std::round(v);
        break;
    }
    case SIN:
        *value = std::sin(v * kPi / 180.0);
        break;
    case SQRT:
        CHKS(v < 0.0, NCE_NEGATIVE_ARGUMENT_TO_SQRT);
        *value = std::sqrt(v);
        break;
    case TAN:
        *value = std::tan(v * kPi / 180.0);
        break;
    default:
        return meridal::InterpFail(NCE_BUG_UNKNOWN_OPERATION);
    }
    return INTERP_OK;
}

// The result overwrites the left operand, which is what lets read_real_expression use its value
// stack in place.
int Interp::execute_binary(double* left, int operation, double* right) {
    if (operation <= TIMES)
        ERP(execute_binary1(left, operation, right));
    else
        ERP(execute_binary2(left, operation, right));
    return INTERP_OK;
}

int Interp::execute_binary1(double* left, int operation, double* right) {
    const double a = *left;
    const double b = *right;
    switch (operation) {
    case DIVIDED_BY:
        CHKS(b == 0.0, NCE_ATTEMPT_TO_DIVIDE_BY_ZERO);
        *left = a / b;
        break;
    case MODULO: {
        // fmod gives its result the sign of the left operand, so a negative remainder is lifted by
        // the size of the divisor: for -7 mod 3, fmod gives -1 and the result is 2.
        double r = std::fmod(a, b);
        if (r < 0.0)
            r += std::fabs(b);
        *left = r;
        break;
    }
    case POWER:
        // A negative base has a real result only for a whole exponent: -2 to the power 3 is -8,
        // but to the power 0.5 it has none, and pow would return NaN.
        CHKS(a < 0.0 && std::floor(b) != b, NCE_ATTEMPT_TO_RAISE_NEGATIVE_TO_NON_INTEGER_POWER);
        *left = std::pow(a, b);
        break;
    case TIMES:
        *left = a * b;
        break;
    default:
        return meridal::InterpFail(NCE_BUG_UNKNOWN_OPERATION);
    }
    return INTERP_OK;
}

int Interp::execute_binary2(double* left, int operation, double* right) {
    const double a = *left;
    const double b = *right;
    switch (operation) {
    case AND2:
        *left = (a == 0.0) ? 0.0 : (b != 0.0 ? 1.0 : 0.0);
        break;
    case EXCLUSIVE_OR:
        *left = ((a == 0.0) != (b == 0.0)) ? 1.0 : 0.0;
        break;
    case MINUS:
        *left = a - b;
        break;
    case NON_EXCLUSIVE_OR:
        *left = (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
        break;
    case PLUS:
        *left = a + b;
        break;
    case LT:
        *left = a < b ? 1.0 : 0.0;
        break;
    // Equality has a tolerance while the ordering tests compare exactly. For 1 and 1.00005 both EQ
    // and LT therefore give 1.0.
    case EQ:
        *left = std::fabs(a - b) < 0.0001 ? 1.0 : 0.0;
        break;
    case NE:
        *left = std::fabs(a - b) >= 0.0001 ? 1.0 : 0.0;
        break;
    case LE:
        *left = a <= b ? 1.0 : 0.0;
        break;
    case GE:
        *left = a >= b ? 1.0 : 0.0;
        break;
    case GT:
        *left = a > b ? 1.0 : 0.0;
        break;
    default:
        return meridal::InterpFail(NCE_BUG_UNKNOWN_OPERATION);
    }
    return INTERP_OK;
}

// ---- parameters ----------------------------------------------------------------

int Interp::read_parameter(char* line, int* counter, double* value, double* parameters) {
    CHKS(line[*counter] != '#', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    int index = 0;
    ERP(read_integer_value(line, counter, &index, parameters));
    // Slot 0 of the array cannot be reached by a program; the valid numbers run from 1 to
    // RS274NGC_MAX_PARAMETERS - 1.
    CHKS(index < 1 || index >= RS274NGC_MAX_PARAMETERS, NCE_PARAMETER_NUMBER_OUT_OF_RANGE);
    *value = parameters[index];
    setup_struct& s = _setup;
    if (s.reading_control) {
        if (s.control_read_count >= INTERP_MAX_CONTROL_READS) {
            // The log is full: start it again; no pass begun before is judged.
            s.control_read_count = 0;
            // The labels remember positions in the log, which mean nothing once it restarts. With
            // the mark cleared, the next jump to each label only records a new starting point.
            for (int i = 0; i < s.oword_labels; ++i)
                s.oword_offset[i].jumped = false;
        }
        // The stamp is copied at the moment of the read, because a later write to the parameter
        // replaces it. control_loop_back_to needs both: the age of the value that was read and the
        // age of the one there now.
        s.control_reads[s.control_read_count] = index;
        s.control_read_written_at[s.control_read_count++] = s.parameter_written_at[index];
    }
    return INTERP_OK;
}

// Only queues the setting and leaves the parameter array alone. An expression evaluated before the
// queue is applied still sees the old values: with #1 at 0, reading #1=5 #2=#1 queues 0 for #2.
int Interp::read_parameter_setting(char* line, int* counter, block_struct*, double* parameters) {
    CHKS(line[*counter] != '#', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    int index = 0;
    ERP(read_integer_value(line, counter, &index, parameters));
    CHKS(index < 1 || index >= RS274NGC_MAX_PARAMETERS, NCE_PARAMETER_NUMBER_OUT_OF_RANGE);
    CHKS(line[*counter] != '=', NCE_EQUAL_SIGN_MISSING_IN_PARAMETER_SETTING);
    *counter += 1;
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    setup_struct& s = _setup;
    // Tested before the store, since parameter_occurrence is the index of the next free slot in
    // both arrays.
    CHKS(s.parameter_occurrence >= INTERP_MAX_PARAMETER_SETTINGS, NCE_TOO_MANY_PARAMETER_SETTINGS);
    s.parameter_numbers[s.parameter_occurrence] = index;
    s.parameter_values[s.parameter_occurrence] = value;
    s.parameter_occurrence += 1;
    return INTERP_OK;
}

// ---- o-words --------------------------------------------------------------------

int Interp::read_o(char* line, int* counter, block_struct* block, double* parameters) {
    CHKS(line[*counter] != 'o', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    setup_struct& s = _setup;
    // The number and the test decide where the program goes: their reads are
    // logged for the loop check (a call's arguments are data, not logged).
    s.reading_control = 1;
    // The destructor clears the flag on each way out, including the early returns on errors. If it
    // stayed set, ordinary parameter reads would fill the log and be taken for reads that steer
    // the program.
    const struct ControlRead {
        setup_struct& s;
        ~ControlRead() { s.reading_control = 0; }
    } controlRead{s};
    int number = 0;
    ERP(read_integer_value(line, counter, &number, parameters));
    block->o_number = number;
    block->line_number = number;
    const char* rest = line + *counter;
    struct Keyword {
        const char* text;
        int type;
    };
    // These two are looked for even inside a definition, because they are what ends it or shows a
    // forbidden nested one.
    static constexpr Keyword kFirst[] = {{"sub", O_sub}, {"endsub", O_endsub}};
    static constexpr Keyword kOthers[] = {{"call", O_call},         {"do", O_do},
                                          {"while", O_while},       {"if", O_if},
                                          {"elseif", O_elseif},     {"else", O_else},
                                          {"endif", O_endif},       {"break", O_break},
                                          {"continue", O_continue}, {"endwhile", O_endwhile},
                                          {"return", O_return}};
    int type = -1;
    for (const Keyword& k : kFirst)
        if (Starts(rest, k.text)) {
            type = k.type;
            *counter += static_cast<int>(std::strlen(k.text));
        }
    // Inside a definition the other o-words are not interpreted: their tests and arguments are
    // left unread, since they may depend on parameters that have values only when the sub is
    // called.
    if (type < 0 && s.defining_sub) {
        block->o_type = O_none;
        return INTERP_OK;
    }
    if (type < 0) {
        // "elseif" before "else" and "endwhile"/"endif" before shorter prefixes.
        for (const Keyword& k : kOthers) {
            if (Starts(rest, k.text)) {
                const bool longer = (k.type == O_else && Starts(rest, "elseif"));
                if (longer)
                    continue;
                type = k.type;
                *counter += static_cast<int>(std::strlen(k.text));
                break;
            }
        }
    }
    CHKS(type < 0, NCE_UNKNOWN_OWORD);
    block->o_type = type;
    // The result waits in the setup until convert_control_functions acts on the block.
    if (type == O_while || type == O_if || type == O_elseif) {
        ERP(read_real_expression(line, counter, &s.test_value, parameters));
        // A NaN compares unequal to 0.0 and would otherwise count as a true test.
        CHKS(!std::isfinite(s.test_value), NCE_VALUE_NOT_FINITE);
    } else if (type == O_call) {
        s.reading_control = 0;
        int n = 0;
        while (line[*counter] == '[') {
            CHKS(n >= INTERP_CALL_ARGUMENTS, NCE_TOO_MANY_CALL_ARGUMENTS);
            ERP(read_real_expression(line, counter, &block->call_params[n], parameters));
            // Arguments become #1 to #30, which hold only finite values.
            CHKS(!std::isfinite(block->call_params[n]), NCE_VALUE_NOT_FINITE);
            ++n;
        }
        // Arguments that were not given are zero, so a sub does not see the caller's values in the
        // remaining parameters.
        for (; n < INTERP_CALL_ARGUMENTS; ++n)
            block->call_params[n] = 0.0;
    }
    return INTERP_OK;
}

// A missing label sets the index to -1 and returns an error status. convert_control_functions also
// uses this as a plain question, whether a number is known yet, and must not use the index unless
// the status is INTERP_OK.
int Interp::control_find_oword(int o_number, setup_struct* s, int* index) {
    for (int i = 0; i < s->oword_labels; ++i)
        if (s->oword_offset[i].o_number == o_number) {
            *index = i;
            return INTERP_OK;
        }
    *index = -1;
    return meridal::InterpFail(NCE_UNKNOWN_OWORD_LABEL);
}

// The first label with a number wins. Loops pass their own do line on each round and come through
// here again, so a known number returns without touching the label and the loop history kept in
// it.
int Interp::control_save_offset(int type, block_struct* block, setup_struct* s) {
    for (int i = 0; i < s->oword_labels; ++i)
        if (s->oword_offset[i].o_number == block->o_number)
            return INTERP_OK;
    CHKS(s->oword_labels >= INTERP_MAX_OWORD_LABELS, NCE_TOO_MANY_OWORD_LABELS);
    interp_oword_label& label = s->oword_offset[s->oword_labels++];
    label.o_number = block->o_number;
    label.type = type;
    label.position = block->line_offset;
    // One less than the current count, because a jump lands on the label's own line and reads it
    // again. A call frame resumes after its line and keeps the count unchanged.
    label.sequence_number = s->sequence_number - 1;
    label.jumped = false;
    label.state_kept = false;
    label.keep_after = 0;
    label.jumps_since_kept = 0;
    label.open_levels = 0;
    return INTERP_OK;
}

namespace {

// Marks the while loop with this number as open or left at the current call
// level (a sub may run the loop again in a call from inside it). An endwhile
// of a loop that is not open goes back like a jump to a line before it.
void MarkLoopOpen(setup_struct* s, int o_number, bool open) {
    for (int i = 0; i < s->oword_labels; ++i) {
        interp_oword_label& label = s->oword_offset[i];
        if (label.o_number != o_number)
            continue;
        // One bit for each call level, so level 2 uses the value 4. Closing a loop inside a call
        // leaves the caller's bit for the same loop alone.
        const unsigned bit = 1u << s->call_level;
        label.open_levels = open ? (label.open_levels | bit) : (label.open_levels & ~bit);
        return;
    }
}

} // namespace

// Jumps back to the label of a loop, after two tests for a loop that can never end. The first
// compares the pass just finished with the marks left by the previous jump; the second looks for a
// state that was seen before, which also finds cycles of several passes. The limit on jumps in
// control_back_to stands behind both.
int Interp::control_loop_back_to(int line, setup_struct* s) {
    CHKS(s->file_pointer == nullptr, NCE_JUMP_WITHOUT_FILE);
    int index = -1;
    ERP(control_find_oword(line, s, &index));
    interp_oword_label& label = s->oword_offset[index];
    const unsigned long output = meridal::CanonCallCount();
    // Where a program goes depends on the parameters its o-word numbers and
    // tests read, and on the o-word state. A pass since the last jump here
    // that made no output and changed no parameter runs again exactly alike,
    // for ever. So does one whose o-word reads met none of its writes,
    // whatever it moved or computed: every later pass takes the same way
    // and comes back here. Only a pass of the same loop at the same call
    // level, with the same labels and if-state, is judged.
    if (label.jumped && label.jump_call_level == s->call_level &&
        label.jump_labels == s->oword_labels && label.jump_executed_if == s->executed_if &&
        label.jump_control_reads <= s->control_read_count) {
        const bool quiet =
            label.jump_output == output && label.jump_changes == s->parameter_changes;
        bool steered = false;
        // A read is steered by a write in the pass before it (the value it
        // read) or after it (the value the next pass reads).
        for (int i = label.jump_control_reads; i < s->control_read_count && !steered; ++i)
            steered = s->control_read_written_at[i] > label.jump_clock ||
                      s->parameter_written_at[s->control_reads[i]] > label.jump_clock;
        CHKS(quiet || !steered, NCE_ENDLESS_OWORD_LOOP);
    }
    // The whole state that decides the way on: every parameter, the o-word
    // state, and the frames that the returns of this level will use.
    uint64_t state = s->parameter_hash;
    // Each value is folded into the running result, so the order counts as well: the same values
    // in other places give another state.
    const auto mixIn = [&state](uint64_t v) {
        state = meridal::interp_detail::ParameterEntryHash(0, state ^ v) + v;
    };
    mixIn(static_cast<uint64_t>(s->call_level));
    mixIn(static_cast<uint64_t>(s->executed_if));
    mixIn(static_cast<uint64_t>(s->doing_continue));
    mixIn(static_cast<uint64_t>(s->skipping_o));
    mixIn(static_cast<uint64_t>(s->defining_sub));
    mixIn(static_cast<uint64_t>(s->oword_labels));
    // Frames at or above the current level are left over from finished calls. They no longer
    // affect the program, and including them would make equal states look different.
    for (int level = 0; level < s->call_level && level < INTERP_CALL_LEVELS; ++level) {
        const interp_call_frame& frame = s->call_frames[level];
        mixIn(static_cast<uint64_t>(frame.position));
        mixIn(static_cast<uint64_t>(frame.sequence_number));
        for (double v : frame.saved_params)
            mixIn(std::bit_cast<uint64_t>(v));
    }
    // The same state at the same label means the same way onward, even if the passes produce
    // output. What is compared is a hash, not the values themselves.
    CHKS(label.state_kept && label.kept_state == state, NCE_ENDLESS_OWORD_LOOP);
    // The kept state is replaced at jumps 1, 2, 4, 8 and so on, which finds a cycle of whatever
    // length without storing a history. With states A B C A B C A, A is kept at jump 1, B at 2 and
    // A again at 4; jump 7 then matches. The gap has to grow, or a long cycle would never fit
    // between two replacements.
    if (!label.state_kept || ++label.jumps_since_kept >= label.keep_after) {
        label.kept_state = state;
        label.state_kept = true;
        label.jumps_since_kept = 0;
        label.keep_after = label.keep_after > 0 ? label.keep_after * 2 : 1;
    }
    label.jumped = true;
    label.jump_output = output;
    label.jump_changes = s->parameter_changes;
    // The clock ticks at the jump so that writes from before it and after it can be told apart by
    // their stamps.
    label.jump_clock = ++s->parameter_clock;
    label.jump_control_reads = s->control_read_count;
    label.jump_call_level = s->call_level;
    label.jump_labels = s->oword_labels;
    label.jump_executed_if = s->executed_if;
    return control_back_to(line, s);
}

// The bare jump, used directly by calls and by loops after their checks. Calls therefore count
// towards the limit on backward jumps as well.
int Interp::control_back_to(int line, setup_struct* s) {
    CHKS(s->file_pointer == nullptr, NCE_JUMP_WITHOUT_FILE);
    int index = -1;
    ERP(control_find_oword(line, s, &index));
    // A loop that never ends must not keep the caller (often the user-interface
    // thread) busy for ever.
    CHKS(s->backward_jumps >= INTERP_MAX_BACKWARD_JUMPS, NCE_ENDLESS_OWORD_LOOP);
    ++s->backward_jumps;
    // Seeking also clears the end-of-file mark of the stream, so reading can go on after the last
    // line has been reached.
    std::fseek(s->file_pointer, s->oword_offset[index].position, SEEK_SET);
    s->sequence_number = s->oword_offset[index].sequence_number;
    return INTERP_OK;
}

namespace {

// #1 to #30 as the caller had them, values and ages.
void RestoreCallerParameters(setup_struct* s, const interp_call_frame& frame) {
    for (int i = 0; i < INTERP_CALL_ARGUMENTS; ++i) {
        SetParameter(s, i + 1, frame.saved_params[i]);
        // The old stamp goes in after SetParameter, so that it is the one that stays. Without it,
        // a value that merely came back would look freshly written to the loop check.
        s->parameter_written_at[i + 1] = frame.saved_written_at[i];
    }
}

// Leaves a call: the level goes down, #1 to #30 get their saved values back
// and reading continues after the call line.
int ReturnFromCall(setup_struct* s) {
    CHKS(s->file_pointer == nullptr, NCE_JUMP_WITHOUT_FILE);
    // A call fills the frame at its level and then raises the level, so lowering it first gives
    // the index of the matching frame. Callers make sure that the level is above 0.
    s->call_level -= 1;
    const interp_call_frame& frame = s->call_frames[s->call_level];
    RestoreCallerParameters(s, frame);
    std::fseek(s->file_pointer, frame.position, SEEK_SET);
    s->sequence_number = frame.sequence_number;
    return INTERP_OK;
}

} // namespace

// Carries out the o-word that read_o has parsed. While skipping_o holds a number, the program is
// being passed over up to an o-word with that number. Each case either clears it to go on, sets it
// to start skipping, or moves the file position to jump.
int Interp::convert_control_functions(block_struct* block, setup_struct* s) {
    const int number = block->o_number;
    // A definition skips the lines of its body, but a sub line among them is
    // a definition inside a definition, whatever its number.
    CHKS(block->o_type == O_sub && s->defining_sub && s->call_level == 0,
         NCE_NESTED_SUB_DEFINITION);
    // Blocks nested in a skipped part have other numbers and are passed over whole. While the body
    // of an untaken o1 if is skipped, an o2 else inside it changes nothing.
    if (s->skipping_o && s->skipping_o != number)
        return INTERP_OK;
    int index = -1;
    switch (block->o_type) {
    case O_sub:
        s->skipping_o = 0;
        // Above level 0 the line was reached through a call, and the body simply follows. At level
        // 0 it is a definition, whose body is skipped up to the endsub.
        if (s->call_level > 0)
            break;
        CHKS(s->defining_sub, NCE_NESTED_SUB_DEFINITION);
        ERP(control_save_offset(O_sub, block, s));
        s->skipping_o = number;
        s->defining_sub = 1;
        break;
    case O_endsub:
        s->skipping_o = 0;
        // In a call this is the return; at level 0 it closes the definition being skipped. With
        // neither under way there is nothing for it to end.
        if (s->call_level > 0)
            ERP(ReturnFromCall(s));
        else if (s->defining_sub)
            s->defining_sub = 0;
        else
            return meridal::InterpFail(NCE_ENDSUB_WITHOUT_SUB);
        break;
    case O_call: {
        s->skipping_o = 0;
        CHKS(s->file_pointer == nullptr, NCE_JUMP_WITHOUT_FILE);
        CHKS(s->call_level >= INTERP_CALL_LEVELS, NCE_CALL_STACK_OVERFLOW);
        ERP(control_find_oword(number, s, &index));
        interp_call_frame& frame = s->call_frames[s->call_level];
        // Each value and its age are saved before the argument overwrites them. The arguments were
        // computed in read_o, so an argument that reads #1 has already used the caller's value.
        for (int i = 0; i < INTERP_CALL_ARGUMENTS; ++i) {
            frame.saved_params[i] = s->parameters[i + 1];
            frame.saved_written_at[i] = s->parameter_written_at[i + 1];
            SetParameter(s, i + 1, block->call_params[i]);
        }
        // The call line has been read by now, so this is the start of the line after it, where the
        // return continues.
        frame.position = std::ftell(s->file_pointer);
        frame.sequence_number = s->sequence_number;
        // Raised before the jump, because the sub line that is read next tells a call from a
        // definition by the level.
        s->call_level += 1;
        const int status = control_back_to(number, s);
        if (status != INTERP_OK) {
            // Nothing was jumped to: the caller keeps its parameters.
            s->call_level -= 1;
            RestoreCallerParameters(s, frame);
            return pass(status);
        }
        break;
    }
    case O_return:
        if (s->call_level == 0)
            break;
        s->skipping_o = 0;
        ERP(ReturnFromCall(s));
        break;
    case O_do:
        s->skipping_o = 0;
        ERP(control_save_offset(O_do, block, s));
        break;
    // A while plays one of three parts. With a new number it opens a loop; with the number of a
    // known while it is the top of that loop, reached again; with the number of another label,
    // such as a do, it closes the loop and jumps back as long as the test is not zero.
    case O_while:
        s->skipping_o = 0;
        if (control_find_oword(number, s, &index) == INTERP_OK) {
            if (s->oword_offset[index].type == O_while) {
                if (s->test_value == 0.0)
                    s->skipping_o = number;
                // A second while with a used number opens no loop of its own:
                // its endwhile goes back to the first one.
                MarkLoopOpen(s, number,
                             s->test_value != 0.0 &&
                                 block->line_offset == s->oword_offset[index].position);
            } else if (s->test_value != 0.0) {
                ERP(control_loop_back_to(number, s));
            }
        } else {
            ERP(control_save_offset(O_while, block, s));
            if (s->test_value == 0.0)
                s->skipping_o = number;
            MarkLoopOpen(s, number, s->test_value != 0.0);
        }
        break;
    // If the loop was being skipped, either a continue asked for the next pass or the loop is over
    // and the program runs on below. If not, the body has run to its end, and the jump lets the
    // while line test again.
    case O_endwhile:
        if (s->skipping_o == number) {
            s->skipping_o = 0;
            if (s->doing_continue) {
                s->doing_continue = 0;
                ERP(control_loop_back_to(number, s));
            } else {
                MarkLoopOpen(s, number, false);
            }
        } else {
            // After its loop has ended, an endwhile acts as a jump to the
            // lines after the loop: only a test outside the loop can end that,
            // and nothing tells whether one will.
            if (control_find_oword(number, s, &index) == INTERP_OK &&
                s->oword_offset[index].type == O_while &&
                !(s->oword_offset[index].open_levels & (1u << s->call_level))) {
                CHKS(s->stray_jumps >= INTERP_MAX_STRAY_JUMPS, NCE_ENDLESS_OWORD_LOOP);
                ++s->stray_jumps;
            }
            ERP(control_loop_back_to(number, s));
        }
        break;
    // executed_if records whether a branch of the current if has been taken, and elseif and else
    // go by it.
    case O_if:
        if (s->test_value != 0.0) {
            s->skipping_o = 0;
            s->executed_if = 1;
        } else {
            s->skipping_o = number;
            s->executed_if = 0;
        }
        break;
    case O_elseif:
        // Not skipping at this point means that the branch above has just run, so the rest is
        // passed over up to the endif. The new test counts only when no earlier branch was taken.
        if (s->skipping_o != number) {
            s->skipping_o = number;
        } else if (!s->executed_if && s->test_value != 0.0) {
            s->skipping_o = 0;
            s->executed_if = 1;
        }
        break;
    case O_else:
        // Runs only when all the branches before it were refused; otherwise it is skipped up to
        // the endif.
        if (s->executed_if) {
            s->skipping_o = number;
        } else if (s->skipping_o == number) {
            s->skipping_o = 0;
            s->executed_if = 1;
        }
        break;
    case O_endif:
        s->skipping_o = 0;
        // The flag is shared by nested ifs, and an inner if is handled only while the outer branch
        // around it is running. Setting 1 restores that fact. After o1 if [1], o2 if [0], o2
        // endif, a 0 left by the inner if would let the o1 else run as well.
        s->executed_if = 1;
        break;
    case O_break:
        // doing_continue is not set here, and that is how the endwhile tells leaving the loop from
        // starting its next pass.
        s->skipping_o = number;
        break;
    case O_continue:
        // If this loop is already being skipped, for instance after a break, the continue lies in
        // passed-over text and must not turn the break into another pass.
        if (s->skipping_o != number) {
            s->skipping_o = number;
            s->doing_continue = 1;
        }
        break;
    default:
        break;
    }
    return INTERP_OK;
}
