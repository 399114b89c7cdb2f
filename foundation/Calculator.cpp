/*
 * Evaluates a line of arithmetic text with variables, one array, functions and comparison, logic
 * and bit operators. The text is normalised by compress_space, its array elements are replaced by
 * their values, and calc_string then rewrites signs and brackets, splits the line into two
 * parallel lists (values and operator codes) and reduces those lists to one number. Syntax and
 * index errors are kept in errorCode of the object, floating-point trouble in flags of the running
 * thread. The cc_ methods offer the same functions directly, outside any expression. Variables are
 * shared by all calculators of the process.
 */
#include "foundation/Calculator.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/ThreadSetup.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

constexpr uint32_t kMark = 0x8000; // closes the innermost open group
constexpr int kMaxText = 512;
// Codes are indexes into command_ascii. Operators standing between two operands and words that
// open a group occupy separate ranges, so convert_command can search for just the kind that may
// come next.
constexpr int kFirstOperator = 2, kLastOperator = 19;
constexpr int kFirstPrefix = 20, kLastPrefix = 55;
// Inexact and underflow are left out on purpose: ordinary results such as sin(1) raise inexact and
// must not count as errors.
constexpr int kFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
// An array element read ahead of the line: kElementMark, its slot, kElementEnd.
constexpr char kElementMark = '\x01';
constexpr char kElementEnd = '\x02';

// The position of a word is its code, which prioritet, math_1 and math_2 switch on, so inserting
// an entry shifts meanings in all three. Order matters within the operators too, because the
// search takes the first match: the longer forms of less-or-equal, && and || have to stand before
// their one-character beginnings.
const char* const command_ascii[56] = {
    "",      ")",     "+",      "-",      "*",      "/",      "^",        "<=",    "=<",   "<",
    ">=",    "=>",    ">",      "==",     "!=",     "&&",     "||",       "&",     "|",    "~",
    "(",     "sin(",  "cos(",   "tan(",   "log(",   "exp(",   "log10(",   "sqrt(", "int(", "acos(",
    "asin(", "atan(", "!(",     "cosh(",  "sinh(",  "tanh(",  "freemem(", "abs(",  "rnd(", "sinc(",
    "cot(",  "coth(", "asinh(", "acosh(", "atanh(", "acoth(", "acot(",    "sec(",  "csc(", "acsc(",
    "asec(", "sech(", "csch(",  "acsch(", "asech(", "fact("};

// A higher number is reduced earlier. In 1+2*3 the product (18) goes before the sum (17).
// Everything that opens a group ranks 20, above all operators, so a bracket or function is worked
// out before an operator takes its value. The mark is masked off, since it says where a group ends
// and not what the operator is.
int prioritet(uint32_t code) {
    switch (code & ~kMark) {
    case 0:
        return 7;
    case 1:
        return 8;
    case 2:
    case 3:
        return 17;
    case 4:
    case 5:
        return 18;
    case 6:
        return 19;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return 15;
    case 13:
    case 14:
        return 14;
    case 15:
        return 10;
    case 16:
        return 9;
    case 17:
        return 13;
    case 18:
        return 11;
    case 19:
        return 12;
    default:
        return 20;
    }
}

// The process-wide variable and array tables.
struct NameSlot {
    // Nine characters and a closing zero; longer names are cut to nine.
    char name[10];
};
constexpr int kMaxVariables = 32;
NameSlot variable_name_bufer[kMaxVariables] = {{"pi"}, {"e"}, {"mm"}, {"in"}};
// Runs parallel to variable_name_bufer: the same index gives name and value.
double variable_bufer[kMaxVariables] = {3.141592653589793, 2.718281828459045, 0.03937007874015748,
                                        25.4};
int variableItems = 4;
// Held while a new variable takes its slot and the count is raised, so two threads adding at once
// get different slots.
std::mutex variableLock;

// Array block: dimensions, their sizes, two zero words, then the elements.
struct ArrayBlock {
    int32_t dimensions;
    int32_t sizes[1];
    int32_t reserved[2];
    double elements[13];
};
ArrayBlock ArrayMY = {1, {13}, {0, 0}, {}};
NameSlot array_name_bufer[1] = {{"my"}};
ArrayBlock* array_adress[1] = {&ArrayMY};
constexpr int kArrays = 1;

// The flags of the evaluation running on this thread: the floating-point trap
// (never raised: exceptions stay masked) and the math library's report.
thread_local int fpeFlag = 0;
thread_local int mathFlag = 0;

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A double as a 32-bit integer for the bit operators and indexes: truncated,
// NaN 0, out of range held at the ends (a plain cast is undefined there).
int32_t ClampToInt32(double v) {
    // NaN needs its own test, because it fails both comparisons below and would reach the cast.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A library call whose raised exceptions are reported instead of trapped.
double Guarded(double (*fn)(double), double x, bool* raised) {
    // Exception flags stay raised until cleared, so one left by earlier arithmetic would be blamed
    // on fn. They are cleared again afterwards so that this call leaves nothing behind either.
    std::feclearexcept(kFlags);
    const double r = fn(x);
    *raised = std::fetestexcept(kFlags) != 0;
    std::feclearexcept(kFlags);
    return r;
}
// A random whole number from 0 to 32767, as "rnd(" scales it: the C library
// here draws up to RAND_MAX (2^31 - 1 with glibc), so its top 15 bits are
// taken; rnd(x) would otherwise reach 65,536 x instead of x.
double Random15() {
    // With RAND_MAX of 2147483647 the divisor is 65535 + 1 = 65536 and the largest result 32767;
    // with RAND_MAX of 32767 it is 1 and the draw is used as it is.
    constexpr int kDivisor = RAND_MAX / 32768 + 1;
    return static_cast<double>(std::rand() / kDivisor);
}

// For direct callers, who have no error flag to look at: a function that raises an exception gives
// 0, so the logarithm of 0 yields 0 and not minus infinity.
double Plain(double (*fn)(double), double x) {
    bool raised = false;
    const double r = Guarded(fn, x, &raised);
    return raised ? 0.0 : r;
}

// These formulas run inside Guarded as a whole, so trouble in an intermediate step is noticed as
// well: Acosh(0.5) takes the root of -0.75, and Atanh(1) divides 2 by 0.
double Asinh(double x) {
    return std::log(std::sqrt(x * x + 1) + x);
}
double Acosh(double x) {
    return std::log(std::sqrt(x * x - 1) + x);
}
double Atanh(double x) {
    return 0.5 * std::log((1 + x) / (1 - x));
}
double Acoth(double x) {
    return 0.5 * std::log((x + 1) / (x - 1));
}
double Acsch(double x) {
    return std::log(std::sqrt(1 / (x * x) + 1) + 1 / x);
}
double Asech(double x) {
    return std::log(std::sqrt(1 / (x * x) - 1) + 1 / x);
}
// The standard functions are overloaded for several types; these wrappers give Guarded one plain
// double-to-double address for each.
double Floor(double x) {
    return std::floor(x);
}
double Fabs(double x) {
    return std::fabs(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Acos(double x) {
    return std::acos(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Sinh(double x) {
    return std::sinh(x);
}
double Cosh(double x) {
    return std::cosh(x);
}
double Tanh(double x) {
    return std::tanh(x);
}
double Log(double x) {
    return std::log(x);
}
double Log10(double x) {
    return std::log10(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}

// n! as a double; the product stops growing once it is infinite, so a huge
// argument costs no more than 171 steps.
double Factorial(double x) {
    // The fraction is dropped, so 5.9 gives 5! = 120. NaN, negative numbers, 0 and 1 all give 1.
    const double n = std::isnan(x) ? 0.0 : std::trunc(x);
    if (n < 2)
        return 1.0;
    double product = 1.0;
    for (double k = 2; k <= n && !std::isinf(product); k += 1)
        product *= k;
    return product;
}

} // namespace

TCalcClass::TCalcClass(bool degree) {
    SetDegree(degree);
}

// The factor multiplies the arguments of sin, cos and the like and divides the results of their
// inverses. In degree mode sin(30) computes the sine of 30 * pi / 180, about 0.5236, and asin(0.5)
// is divided by the same factor to give 30.
void TCalcClass::SetDegree(bool degree) {
    angleFactor = degree ? 3.141592653589793 / 180.0 : 1.0;
    angleMode = degree ? 2 : 1;
}

void TCalcClass::Clear_All_Error() {
    Clear_All_Math_Error();
    errorCode = 0;
}

// Clears the flags of the calling thread only, so it has to run on the thread that evaluates.
void TCalcClass::Clear_All_Math_Error() {
    fpeFlag = 0;
    mathFlag = 0;
}

// Returns 1 on success and 0 on any failure, with *result then 0. Null text counts as the value 0,
// text of more than 512 characters fails, and exceptions, such as running out of memory, end here
// as a failure.
int TCalcClass::CalcStringText(const char* text, double* result) {
    Clear_All_Error();
    InitThread8087();
    double value = 0;
    bool ok = true;
    try {
        if (!text)
            value = 0;
        else if (std::strlen(text) > static_cast<size_t>(kMaxText))
            errorCode = 39;
        else
            ok = evaluate(compress_space(text), &value);
    } catch (...) {
        ok = false;
    }
    // Must be settled before the errors are cleared in the next step. After the return errorCode
    // is 0 again, so the return value is the one sign of failure.
    ok = ok && errorCode == 0 && fpeFlag == 0 && mathFlag == 0;
    Clear_All_Error();
    if (result)
        *result = ok ? value : 0.0;
    return ok ? 1 : 0;
}

// Runs CalcStringText on a thread of its own and blocks until it ends. The result is that call's 1
// or 0, or -1 when the thread could not be started.
int TCalcClass::CalcStringText_Threaded(const char* text, double* result) {
    std::atomic<bool> done{false};
    int status = 0;
    double value = 0;
    meridal::platform::Thread thread;
    const bool started = thread.Start(
        [&] {
            // The lambda works on locals of the waiting function by reference, so that function
            // may not return before Join. status and value are written before the release store,
            // which makes them visible once the acquire load sees true.
            status = CalcStringText(text, &value);
            done.store(true, std::memory_order_release);
        },
        128000, "CalcStringThread");
    if (!started) {
        if (result)
            *result = 0;
        return -1;
    }
    while (!done.load(std::memory_order_acquire))
        meridal::platform::SleepMs(2);
    thread.Join();
    if (result)
        *result = value;
    return status;
}

// Unlike CalcStringText it leaves errorCode in place for the caller to read, and it does not look
// at the math flags. Call Clear_All_Error before the next use: a code left behind makes that call
// return 0 too.
int TCalcClass::CALC_STRING_const(const char* text, double* result) {
    double value = 0;
    int ok = 1;
    if (!text) {
        value = 0;
    } else if (std::strlen(text) > static_cast<size_t>(kMaxText)) {
        errorCode = 39;
        ok = 0;
    } else {
        try {
            ok = evaluate(compress_space(text), &value) && errorCode == 0 ? 1 : 0;
        } catch (...) {
            ok = 0;
        }
    }
    if (result)
        *result = ok ? value : 0.0;
    return ok;
}

// The table holds 32 names, four of them preset, which leaves room for 28. A duplicate takes a new
// slot but stays hidden, because the search returns the first match. Names should be lower case:
// compress_space lowers the expression, so a capital letter would not match there.
bool TCalcClass::add_new_variable(const char* name, double value) {
    if (!name)
        return false;
    std::lock_guard lock(variableLock);
    if (variableItems >= kMaxVariables)
        return false;
    NameSlot& slot = variable_name_bufer[variableItems];
    std::memset(slot.name, 0, sizeof slot.name);
    // Copies at most nine characters; the tenth byte keeps the zero set above and ends the string.
    std::strncpy(slot.name, name, 9);
    variable_bufer[variableItems++] = value;
    return true;
}

// Compares nine characters at most, in line with the cut names, so two longer names that agree in
// their first nine count as the same.
int TCalcClass::cmp_variable(const char* name) {
    for (int i = 0; i < variableItems; ++i)
        if (std::strncmp(variable_name_bufer[i].name, name, 9) == 0)
            return i;
    return -1;
}

// An unknown name gives 0, the same as a variable holding 0; cmp_variable tells the two apart.
double TCalcClass::stoinost_variable(const char* name) {
    const int i = cmp_variable(name);
    return i < 0 ? 0.0 : variable_bufer[i];
}

int TCalcClass::array_nomer(const char* name) {
    for (int i = 0; i < kArrays; ++i)
        if (std::strncmp(array_name_bufer[i].name, name, 9) == 0)
            return i;
    errorCode = 22;
    return -1;
}

// Beyond 200 entries the value is dropped, and pop on an empty stack gives 0; neither sets
// errorCode.
void TCalcClass::push(int32_t value) {
    if (intTop < 200)
        intStack[intTop++] = value;
}

int32_t TCalcClass::pop() {
    return intTop > 0 ? intStack[--intTop] : 0;
}

// Skips one leading blank and then asks only whether the text begins with word; what follows is
// not compared.
bool TCalcClass::CmpString(const char* text, const char* word) {
    if (*text == ' ')
        ++text;
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

// Returns the code of the first table word found at position, or 0. The 0 is free to mean none
// because both search ranges start above it. At the end of the text nothing matches, so position
// may point at the closing zero but not beyond.
int TCalcClass::convert_command(const char* text, int position, bool prefix) {
    const int first = prefix ? kFirstPrefix : kFirstOperator;
    const int last = prefix ? kLastPrefix : kLastOperator;
    for (int c = first; c <= last; ++c) {
        const char* word = command_ascii[c];
        if (std::strncmp(text + position, word, std::strlen(word)) == 0)
            return c;
    }
    return 0;
}

// Returns the index of the ',' or ')' that ends the argument starting at position, or -1. In
// my(2*(1+1)) from index 3 the inner brackets raise and lower the depth, and the ')' at index 10
// is found.
int TCalcClass::FindArgument(const char* text, int position) {
    int depth = 0;
    for (int i = position; text[i]; ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const char* close = std::strchr(text + i + 1, c);
            if (!close)
                return -1;
            // Jumping to the closing quote keeps a bracket or comma inside a character constant
            // from being taken for structure.
            i = static_cast<int>(close - text);
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0)
                return i;
            --depth;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return -1;
}

// Compares only the numbers of opening and closing brackets, not their order. A line such as )1(
// passes here and is turned down by analiz.
int TCalcClass::syntax_skobi(const char* text) {
    int open = 0, close = 0;
    char quote = 0;
    for (const char* p = text; *p; ++p) {
        if (quote) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '(') {
            ++open;
        } else if (*p == ')') {
            ++close;
        }
    }
    // The assignment both records error 4 and returns it.
    return open == close ? 0 : (errorCode = 4);
}

// Brings typed text into the form the later steps expect: lower case and at most one blank in a
// row, with quoted parts kept as typed. A blank before a bracket goes, one after it stays, so "Sin
// ( 30 )" becomes "sin( 30)".
std::string TCalcClass::compress_space(const char* text) const {
    std::string out;
    char quote = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == ' ' || c == '\t') {
            // Drops the blank at the start, after another blank and after a semicolon.
            if (out.empty() || out.back() == ' ' || out.back() == ';')
                continue;
            out += ' ';
            continue;
        }
        // Without this, "sin (" would not match the table word "sin(", which includes its bracket.
        if ((c == '(' || c == ')') && !out.empty() && out.back() == ' ')
            out.pop_back();
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    return out;
}

// Rewrites the line so that a sign always has a left operand and a closing bracket is followed by
// an operator, which spares analiz special cases. "-2" becomes "0-2", "(-2" becomes "(0-2", and
// "((1+2))" becomes "((1+2)+0)+0". A leading plus is simply dropped.
std::string TCalcClass::optimize(const std::string& text) const {
    std::string out;
    // The largest growth is one character becoming three, as when ")" turns into ")+0"; the 4
    // leaves room for the additions at the ends.
    out.reserve(text.size() * 3 + 4);
    size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    else if (i < text.size() && text[i] == '-')
        out += '0';
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const size_t close = text.find(c, i + 1);
            const size_t end = close == std::string::npos ? text.size() : close + 1;
            out.append(text, i, end - i);
            i = end - 1;
            continue;
        }
        if (c == '$') {
            // An argument kept as written up to the ')' of its group.
            size_t j = i;
            int depth = 0;
            for (; j < text.size(); ++j) {
                if (text[j] == '"') {
                    const size_t close = text.find('"', j + 1);
                    j = close == std::string::npos ? text.size() - 1 : close;
                } else if (text[j] == '(') {
                    ++depth;
                } else if (text[j] == ')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
            }
            out.append(text, i, j - i);
            // Steps back by one so that the loop's increment lands on the ')' itself, which then
            // gets the ordinary treatment.
            i = j - 1;
            continue;
        }
        out += c;
        if (c == '(' && i + 1 < text.size()) {
            if (text[i + 1] == '+')
                ++i;
            else if (text[i + 1] == '-')
                out += '0';
        } else if (c == ')' && i + 1 < text.size() && text[i + 1] == ')') {
            out += "+0";
        }
    }
    // Looks past one blank at the end without removing it: "(1) " becomes "(1) +0", and analiz
    // skips the blank.
    size_t end = out.size();
    if (end > 0 && out[end - 1] == ' ')
        --end;
    if (end > 0 && out[end - 1] == ')')
        out += "+0";
    return out;
}

// Evaluates one expression that holds no array names any more; it serves both the whole line and
// each array index. Empty text is a success with the value 0, so my() reads element 0.
bool TCalcClass::calc_string(const std::string& text, double* result) {
    *result = 0;
    if (text.empty())
        return true;
    const std::string line = optimize(text);
    if (syntax_skobi(line.c_str()) != 0)
        return false;
    Tokens tokens;
    if (!analiz(line, tokens))
        return false;
    return calculate(tokens, result);
}

// Stores each operand together with the operator that follows it, and each opening word with a
// value of 0. "2*(3+4)+0" gives (2 *), (0 open), (3 +), (4 + marked), (0 end). The entry with code
// 0 ends the list, and calculate depends on it.
bool TCalcClass::analiz(const std::string& text, Tokens& tokens) {
    const char* s = text.c_str();
    const int length = static_cast<int>(text.size());
    int pos = 0;
    auto skipBlank = [&] {
        if (pos < length && s[pos] == ' ')
            ++pos;
    };
    auto add = [&](double value, uint32_t code) {
        tokens.values.push_back(value);
        tokens.codes.push_back(code);
        tokenCount = static_cast<int32_t>(tokens.codes.size());
    };
    for (;;) {
        // Opening words are tried before operands; otherwise the letters of sin( would be read as
        // a variable name.
        if (const int command = convert_command(s, pos, true); command != 0) {
            lastCommand = command;
            add(0, static_cast<uint32_t>(command));
            pos += static_cast<int>(std::strlen(command_ascii[command]));
            skipBlank();
            continue;
        }
        const int next = convert_constant_or_variable(text, pos);
        if (next < 0) {
            // Keeps a more exact code, such as 23 for an unknown variable, and uses 1 only when
            // the reader set none.
            if (errorCode == 0)
                errorCode = 1;
            return false;
        }
        pos = next;
        skipBlank();
        if (const int op = convert_command(s, pos, false); op != 0) {
            lastCommand = op;
            add(operandValue, static_cast<uint32_t>(op));
            pos += static_cast<int>(std::strlen(command_ascii[op]));
            skipBlank();
            continue;
        }
        if (pos >= length) {
            add(operandValue, 0);
            return true;
        }
        if (s[pos] == ')') {
            ++pos;
            skipBlank();
            // An operator has to follow a closing bracket. optimize has supplied +0 before another
            // ')' and at the end, so what fails here is text such as (1)2.
            const int op = convert_command(s, pos, false);
            if (op == 0) {
                errorCode = 2;
                return false;
            }
            lastCommand = op;
            // The mark says that this operand is the last of its group; the operator stored with
            // it belongs to the group's result, not to the operand.
            add(operandValue, static_cast<uint32_t>(op) | kMark);
            pos += static_cast<int>(std::strlen(command_ascii[op]));
            skipBlank();
            continue;
        }
        errorCode = 3;
        return false;
    }
}

// The first character selects the reader. A result of -1 means no operand; otherwise it is the
// position after the operand, whose value is in operandValue.
int TCalcClass::convert_constant_or_variable(const std::string& text, int position) {
    const char c = position < static_cast<int>(text.size()) ? text[position] : '\0';
    if (IsDigit(c) || c == '%' || c == '\'' || c == '.') {
        operandKind = 0;
        return convert_constant(text, position);
    }
    if (c == kElementMark)
        return convert_array(text, position);
    if (!IsLetter(c))
        return -1;
    const int nameEnd = get_variable_name(text, position);
    return convert_variable(text, position, nameEnd);
}

// Reads past the whole name but keeps only nine characters. The buffer is zeroed first, so a short
// name leaves no rest of an earlier, longer one.
int TCalcClass::get_variable_name(const std::string& text, int position) {
    int end = position;
    while (end < static_cast<int>(text.size()) &&
           (IsLetter(text[end]) || IsDigit(text[end]) || text[end] == '_'))
        ++end;
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memcpy(nameBuffer, text.data() + position, std::min(end - position, 9));
    return end;
}

// Reads a quoted character, a number with base prefix or a decimal: 'A' gives 65, %b101 gives 5,
// %o17 gives 15 and %hff gives 255.
int TCalcClass::convert_constant(const std::string& text, int position) {
    const char* s = text.c_str();
    const int length = static_cast<int>(text.size());
    int pos = position;
    if (s[pos] == '\'') {
        if (pos + 2 >= length || s[pos + 2] != '\'') {
            errorCode = 57;
            return -1;
        }
        // The unsigned cast keeps characters above 127 positive where plain char is signed.
        operandValue = static_cast<unsigned char>(s[pos + 1]);
        return pos + 3;
    }
    if (s[pos] == '%') {
        int base = 0;
        switch (s[pos + 1]) {
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            break;
        case 'h':
            base = 16;
            break;
        default:
            return -1;
        }
        pos += 2;
        double value = 0;
        int digits = 0;
        // Stops at the first character that is no digit of the base. The sum is a double, so long
        // numbers do not wrap around; above 2^53 they lose low digits instead.
        for (;; ++pos, ++digits) {
            const char d = s[pos];
            int v = -1;
            if (IsDigit(d))
                v = d - '0';
            else if (d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            if (v < 0 || v >= base)
                break;
            value = value * base + v;
        }
        if (digits == 0)
            return -1;
        operandValue = value;
        return pos;
    }
    // Decimal: digits, a fraction, an exponent only when digits follow it.
    const int start = pos;
    while (IsDigit(s[pos]))
        ++pos;
    if (s[pos] == '.') {
        // Accepts .5 and 5. but not a point standing alone.
        if (pos == start && !IsDigit(s[pos + 1]))
            return -1;
        ++pos;
        while (IsDigit(s[pos]))
            ++pos;
    }
    if (s[pos] == 'e') {
        // The exponent is looked at through a separate index, and pos moves only when digits are
        // found. In 2e3 it is taken; in 2e+ reading stops after the 2, and the e is left for
        // analiz to reject.
        int e = pos + 1;
        if (s[e] == '+' || s[e] == '-')
            ++e;
        if (IsDigit(s[e])) {
            while (IsDigit(s[e]))
                ++e;
            pos = e;
        }
    }
    double value = 0;
    const auto r = std::from_chars(s + start, s + pos, value);
    // from_chars leaves value unchanged when the number does not fit, so strtod supplies the
    // limit: infinity for 1e999, 0 for 1e-999.
    if (r.ec == std::errc::result_out_of_range)
        value = std::strtod(std::string(s + start, s + pos).c_str(), nullptr);
    else if (r.ec != std::errc())
        return -1;
    operandValue = value;
    return pos;
}

// Relies on nameBuffer, so get_variable_name has to run just before; the text itself is not read
// again.
int TCalcClass::convert_variable(const std::string&, int, int nameEnd) {
    const int i = cmp_variable(nameBuffer);
    if (i < 0) {
        errorCode = 23;
        return -1;
    }
    operandKind = 1;
    operandValue = variable_bufer[i];
    return nameEnd;
}

bool TCalcClass::calc_array_index(const std::string& text, int begin, int end, int32_t* index) {
    double value = 0;
    if (!calc_string(text.substr(begin, end - begin), &value))
        return false;
    // Checked before the conversion because ClampToInt32 turns NaN into 0, which would pass as a
    // valid index.
    if (std::isnan(value)) {
        errorCode = 15;
        return false;
    }
    *index = ClampToInt32(value);
    return true;
}

int TCalcClass::convert_array(const std::string& text, int position) {
    // An element already read: its slot number between the two marks.
    int pos = position + 1;
    size_t slot = 0;
    while (pos < static_cast<int>(text.size()) && IsDigit(text[pos]))
        slot = slot * 10 + static_cast<size_t>(text[pos++] - '0');
    // The slot check keeps a number without a stored value from reading beyond elementValues.
    if (pos >= static_cast<int>(text.size()) || text[pos] != kElementEnd ||
        slot >= elementValues.size())
        return -1;
    operandKind = 2;
    operandValue = elementValues[slot];
    return pos + 1;
}

// Reads every array element of the line before the line itself, the last one
// first: its indexes hold no further element, so each index is a plain
// expression and nesting costs no stack. Each element is replaced by a mark
// and its slot in elementValues.
bool TCalcClass::array_pointer_optimize(std::string& text) {
    // Slot numbers count from 0 for each line, so values of the previous line must go first.
    elementValues.clear();
    for (;;) {
        int start = -1, nameEnd = -1;
        char quote = 0;
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
                continue;
            }
            // A letter directly after a letter, digit or underscore belongs to a word already
            // begun; the e in 2e3 therefore starts no name.
            const bool wordStart =
                IsLetter(c) &&
                (i == 0 || !(IsLetter(text[i - 1]) || IsDigit(text[i - 1]) || text[i - 1] == '_'));
            if (!wordStart)
                continue;
            int end = i;
            while (end < static_cast<int>(text.size()) &&
                   (IsLetter(text[end]) || IsDigit(text[end]) || text[end] == '_'))
                ++end;
            // A function's name is no array.
            if (end < static_cast<int>(text.size()) && text[end] == '(' &&
                convert_command(text.c_str(), i, true) == 0) {
                // Overwritten by each later find, so the last array name of the line remains after
                // the scan.
                start = i;
                nameEnd = end;
            }
            i = end - 1;
        }
        if (start < 0)
            return true;
        get_variable_name(text, start);
        const int a = array_nomer(nameBuffer);
        if (a < 0)
            return false;
        const ArrayBlock* block = array_adress[a];
        int32_t offset = 0;
        int pos = nameEnd + 1; // after "("
        int n = 0;
        int close = -1;
        // One turn per index. A comma leads to the next turn; the closing bracket sets close and
        // ends the loop.
        while (close < 0) {
            const int end = FindArgument(text.c_str(), pos);
            if (end < 0) {
                // An open character constant swallowed the ')'.
                const auto quotes = std::count(text.begin() + pos, text.end(), '\'');
                errorCode = quotes % 2 ? 57 : 30;
                return false;
            }
            if (n >= block->dimensions) {
                errorCode = 16;
                return false;
            }
            int32_t index = 0;
            if (!calc_array_index(text, pos, end, &index))
                return false;
            // Valid indexes run from 0 to size - 1, for my from 0 to 12. Fractions were already
            // cut off, so 2.9 reads element 2.
            if (index < 0 || index >= block->sizes[n]) {
                errorCode = 15;
                return false;
            }
            // Builds the position with the last index running fastest. With sizes 3 and 4, indexes
            // 1 and 2 give 0 * 3 + 1 = 1, then 1 * 4 + 2 = 6. With the single dimension of my it
            // is the index itself.
            offset = offset * block->sizes[n] + index;
            elementsLeft = block->sizes[n] - 1 - index;
            ++n;
            pos = end + 1;
            if (text[end] == ')')
                close = end;
        }
        // Too many indexes were caught in the loop; this catches too few.
        if (n != block->dimensions) {
            errorCode = 16;
            return false;
        }
        // The number is taken before the value is appended, so it is the slot the value then
        // receives. In my(my(2)) the inner element becomes mark 0, the outer index then reads slot
        // 0, and the outer element becomes mark 1. Each round removes one array name, so the loop
        // comes to an end.
        const std::string mark =
            std::string(1, kElementMark) + std::to_string(elementValues.size()) + kElementEnd;
        elementValues.push_back(block->elements[offset]);
        text.replace(start, close + 1 - start, mark);
    }
}

bool TCalcClass::evaluate(std::string text, double* result) {
    *result = 0;
    // The marks are the evaluation's own; typed, they are no operand anyway.
    char quote = 0;
    // Inside quotes the two characters are let through, since there they are only character
    // constants.
    for (const char c : text) {
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == kElementMark || c == kElementEnd) {
            errorCode = 1;
            return false;
        }
    }
    if (!array_pointer_optimize(text))
        return false;
    return calc_string(text, result);
}

// Finds the operator to reduce next in the group that begins at start; -1 means that the group is
// down to one value. *terminal is the entry that ends the group, or the list size if there is
// none. The strict comparison keeps the leftmost of equal ranks, so 8-3-2 gives 3 and 2^3^2 gives
// 64.
int TCalcClass::maximum_prioritet(const Tokens& tokens, int start, int* terminal) const {
    int best = -1, bestPriority = -1;
    int i = start;
    for (; i < static_cast<int>(tokens.codes.size()); ++i) {
        const uint32_t code = tokens.codes[i];
        if (code == 0 || (code & kMark))
            break;
        if (const int p = prioritet(code); p > bestPriority) {
            bestPriority = p;
            best = i;
        }
    }
    *terminal = i;
    return best;
}

// Erases at the same index in both lists to keep them parallel. Erasing from a vector does not
// reallocate it, so tokenValues and tokenCodes stay valid while calculate runs.
void TCalcClass::compress_pop(Tokens& tokens, int at) {
    tokens.values.erase(tokens.values.begin() + at);
    tokens.codes.erase(tokens.codes.begin() + at);
    tokenCount = static_cast<int32_t>(tokens.codes.size());
}

// The entry at position at takes over the operator behind its right operand, and that operand's
// entry goes. (8 -), (3 -), (2 end) becomes (5 -), (2 end) once math has stored the difference.
void TCalcClass::compress_adress_operation(Tokens& tokens, int at) {
    tokens.codes[at] = tokens.codes[at + 1];
    compress_pop(tokens, at + 1);
}

void TCalcClass::math(Tokens& tokens, int at) {
    tokens.values[at] = math_1(tokens.codes[at], tokens.values[at], tokens.values[at + 1]);
    compress_adress_operation(tokens, at);
}

// Reduces the list group by group without recursion: `open` holds the prefix
// entries whose groups are being reduced, innermost last, so nesting depth
// costs heap, not stack.
bool TCalcClass::calculate(Tokens& tokens, double* result) {
    // Points into the lists of the current call and is set back to null at the end, because the
    // lists belong to the caller.
    tokenValues = tokens.values.data();
    tokenCodes = tokens.codes.data();
    std::vector<int> open;
    groupStart = 0;
    bool ok = false;
    for (;;) {
        if (tokens.codes.empty() || groupStart >= static_cast<int>(tokens.codes.size()))
            break;
        int terminal = 0;
        const int best = maximum_prioritet(tokens, groupStart, &terminal);
        if (best >= 0) {
            // Enters the group: from here on only entries behind the opening word are looked at,
            // until its marked end is reached.
            if (prioritet(tokens.codes[best]) == 20) {
                open.push_back(best);
                groupStart = best + 1;
            } else {
                math(tokens, best);
            }
            continue;
        }
        if (terminal >= static_cast<int>(tokens.codes.size()))
            break; // the list ended without its end entry
        const uint32_t code = tokens.codes[groupStart];
        if (code == 0) {
            // The end of the text closes only the outermost group.
            if (open.empty()) {
                *result = tokens.values[groupStart];
                ok = true;
            }
            break;
        }
        // A ')' that closes no open group (as in 1)+(2).
        if (open.empty())
            break;
        // Closes the innermost group. For (2 *), (0 open), (7 + marked), (0 end) the opening entry
        // receives the 7 and the plus, the 7's own entry is erased, and work goes on in the
        // surrounding group.
        const int p = open.back();
        open.pop_back();
        tokens.values[p] = math_2(tokens.codes[p], tokens.values[groupStart]);
        // The operator now belongs to the surrounding group. With the mark left on,
        // maximum_prioritet would take it for the end of that group.
        tokens.codes[p] = code & ~kMark;
        compress_pop(tokens, groupStart);
        // Goes back to just behind the next opening word still waiting, or to the start of the
        // list.
        groupStart = open.empty() ? 0 : open.back() + 1;
    }
    tokenValues = nullptr;
    tokenCodes = nullptr;
    return ok;
}

// Reports trouble through mathFlag but still returns the raw result, so the reduction runs on and
// CalcStringText turns the outcome into a failure at the end.
double TCalcClass::Lib(double (*fn)(double), double x) {
    bool raised = false;
    const double r = Guarded(fn, x, &raised);
    if (raised)
        mathFlag = 1;
    return r;
}

// Comparisons and logic give 1 or 0, and any value other than 0 counts as true. Division follows
// the floating-point rules without a report: 1/0 is infinity.
double TCalcClass::math_1(uint32_t op, double a, double b) {
    switch (op & ~kMark) {
    case 2:
        return a + b;
    case 3:
        return a - b;
    case 4:
        return a * b;
    case 5:
        return a / b;
    case 6: {
        // A plain division before this may have left its exception raised; only what pow raises
        // should count.
        std::feclearexcept(kFlags);
        const double r = std::pow(a, b);
        if (std::fetestexcept(kFlags))
            mathFlag = 1;
        std::feclearexcept(kFlags);
        return r;
    }
    case 7:
    case 8:
        return a <= b ? 1.0 : 0.0;
    case 9:
        return a < b ? 1.0 : 0.0;
    case 10:
    case 11:
        return a >= b ? 1.0 : 0.0;
    case 12:
        return a > b ? 1.0 : 0.0;
    case 13:
        return a == b ? 1.0 : 0.0;
    case 14:
        return a != b ? 1.0 : 0.0;
    case 15:
        return a == 0 ? 0.0 : (b != 0 ? 1.0 : 0.0);
    case 16:
        return a != 0 ? 1.0 : (b != 0 ? 1.0 : 0.0);
    case 17:
        // The bit operators work on 32-bit integers with fractions cut off: 6&3 gives 2, 6|3 gives
        // 7 and 6~3, the exclusive or, gives 5.
        return static_cast<double>(ClampToInt32(a) & ClampToInt32(b));
    case 18:
        return static_cast<double>(ClampToInt32(a) | ClampToInt32(b));
    case 19:
        return static_cast<double>(ClampToInt32(a) ^ ClampToInt32(b));
    default:
        return 0.0;
    }
}

// Applies the opening word of a group to the group's value; a bare bracket returns it unchanged.
// Only circular functions and their inverses use the angle factor, hyperbolic ones do not.
double TCalcClass::math_2(uint32_t command, double x) {
    const double f = angleFactor;
    switch (command & ~kMark) {
    case 20:
        return x;
    case 21:
        return Lib(Sin, x * f);
    case 22:
        return Lib(Cos, x * f);
    case 23:
        return Lib(Tan, x * f);
    case 24:
        return Lib(Log, x);
    case 25:
        return Lib(Exp, x);
    case 26:
        return Lib(Log10, x);
    case 27:
        return Lib(Sqrt, x);
    case 28:
        // Rounds downward and not toward zero: int(-1.5) is -2.
        return Lib(Floor, x);
    case 29:
        return Lib(Acos, x) / f;
    case 30:
        return Lib(Asin, x) / f;
    case 31:
        return Lib(Atan, x) / f;
    case 32:
        return x == 0 ? 1.0 : 0.0;
    case 33:
        return Lib(Cosh, x);
    case 34:
        return Lib(Sinh, x);
    case 35:
        return Lib(Tanh, x);
    case 36:
        return 1048576.0;
    case 37:
        return Lib(Fabs, x);
    case 38:
        // Both ends can occur: a draw of 0 gives 0 and a draw of 32767 gives x.
        return x * Random15() / 32767.0;
    case 39:
        return Lib(Sin, x * f) / (x * f);
    case 40:
        return 1 / Lib(Tan, x * f);
    case 41:
        return 1 / Lib(Tanh, x);
    case 42:
        return Lib(Asinh, x);
    case 43:
        return Lib(Acosh, x);
    case 44:
        return Lib(Atanh, x);
    case 45:
        return Lib(Acoth, x);
    case 46:
        // The quotient is formed before Guarded clears the flags, so acot(0) takes the arc tangent
        // of infinity, reports nothing and gives 90 in degree mode.
        return Lib(Atan, 1 / x) / f;
    case 47:
        return 1 / Lib(Cos, x * f);
    case 48:
        return 1 / Lib(Sin, x * f);
    case 49:
        return Lib(Asin, 1 / x) / f;
    case 50:
        return Lib(Acos, 1 / x) / f;
    case 51:
        return 1 / Lib(Cosh, x);
    case 52:
        return 1 / Lib(Sinh, x);
    case 53:
        return Lib(Acsch, x);
    case 54:
        return Lib(Asech, x);
    case 55:
        return Factorial(x);
    default:
        return 0.0;
    }
}

// The direct functions from here on take and return angles in radians whatever SetDegree was told,
// and they leave errorCode and the math flags alone.
double TCalcClass::cc_floor(double x) {
    return Plain(Floor, x);
}
double TCalcClass::cc_atan(double x) {
    return Plain(Atan, x);
}
double TCalcClass::cc_cosh(double x) {
    return Plain(Cosh, x);
}
double TCalcClass::cc_sinh(double x) {
    return Plain(Sinh, x);
}
double TCalcClass::cc_tanh(double x) {
    return Plain(Tanh, x);
}
double TCalcClass::cc_fabs(double x) {
    return Plain(Fabs, x);
}
double TCalcClass::cc_sqrt(double x) {
    return Plain(Sqrt, x);
}
double TCalcClass::cc_acos(double x) {
    return Plain(Acos, x);
}
double TCalcClass::cc_asin(double x) {
    return Plain(Asin, x);
}
double TCalcClass::cc_sin(double x) {
    return Plain(Sin, x);
}
double TCalcClass::cc_cos(double x) {
    return Plain(Cos, x);
}
double TCalcClass::cc_tan(double x) {
    return Plain(Tan, x);
}
double TCalcClass::cc_log(double x) {
    return Plain(Log, x);
}
double TCalcClass::cc_log10(double x) {
    return Plain(Log10, x);
}
double TCalcClass::cc_exp(double x) {
    return Plain(Exp, x);
}
double TCalcClass::cc_fact(double x) {
    return Factorial(x);
}
double TCalcClass::cc_sinc(double x) {
    // The quotient would be 0/0 at 0, so the limit 1 is returned there.
    return x == 0 ? 1.0 : Plain(Sin, x) / x;
}
double TCalcClass::cc_cot(double x) {
    // Plain guards only the tangent; the division is outside it, so an argument of 0 gives
    // infinity and not 0.
    return 1 / Plain(Tan, x);
}
double TCalcClass::cc_coth(double x) {
    return 1 / Plain(Tanh, x);
}
double TCalcClass::cc_asinh(double x) {
    return Plain(Asinh, x);
}
double TCalcClass::cc_acosh(double x) {
    return Plain(Acosh, x);
}
double TCalcClass::cc_atanh(double x) {
    return Plain(Atanh, x);
}
double TCalcClass::cc_acoth(double x) {
    return Plain(Acoth, x);
}
double TCalcClass::cc_acot(double x) {
    return Plain(Atan, 1 / x);
}
double TCalcClass::cc_sec(double x) {
    return 1 / Plain(Cos, x);
}
double TCalcClass::cc_csc(double x) {
    return 1 / Plain(Sin, x);
}
double TCalcClass::cc_acsc(double x) {
    return Plain(Asin, 1 / x);
}
double TCalcClass::cc_asec(double x) {
    return Plain(Acos, 1 / x);
}
double TCalcClass::cc_sech(double x) {
    return 1 / Plain(Cosh, x);
}
double TCalcClass::cc_csch(double x) {
    return 1 / Plain(Sinh, x);
}
double TCalcClass::cc_acsch(double x) {
    return Plain(Acsch, x);
}
double TCalcClass::cc_asech(double x) {
    return Plain(Asech, x);
}
double TCalcClass::cc_rnd(double x) {
    return x * Random15() / 32767.0;
}

// Uses a new calculator in degree mode for each call, so sin(90) gives 1 and no error state
// carries over. Returns 1, 0 or, when no thread could be started, -1.
int CalcMathExpression(const char* text, double* result) {
    TCalcClass calc(true);
    return calc.CalcStringText_Threaded(text, result);
}
