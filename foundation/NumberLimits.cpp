/*
 * Judges numbers against size and position limits and recognises number endings that a reader
 * stopped short of. SizeFault and CoordinateFault classify a value; NumberProblem converts the
 * limit to the value's unit, calls one of them and turns the fault into words. NumberTailAt looks
 * at whether the part already read holds a digit and picks the matching scanner. The text scanners
 * stay within the given lengths and need no terminating zero.
 */
#include "foundation/NumberLimits.h"

#include <algorithm>
#include <cmath>

namespace meridal {

// Finiteness is tested first because comparisons with NaN are false and would let it through as
// None. The limit itself is allowed.
NumberFault SizeFault(double inches, double most) {
    if (!std::isfinite(inches))
        return NumberFault::NotFinite;
    if (inches < 0)
        return NumberFault::Negative;
    return inches > most ? NumberFault::TooLarge : NumberFault::None;
}

NumberFault CoordinateFault(double inches, double most) {
    if (!std::isfinite(inches))
        return NumberFault::NotFinite;
    return std::fabs(inches) > most ? NumberFault::TooLarge : NumberFault::None;
}

const char* NumberProblem(double value, NumberUse use, double inchesPerUnit) {
    if (std::isnan(value))
        return "is not a number";
    if (std::isinf(value))
        return "is infinite";
    // Compared in the value's own units: the product could overflow.
    const double scale = std::fabs(inchesPerUnit) > 0 ? std::fabs(inchesPerUnit) : 1.0;
    NumberFault fault = NumberFault::None;
    switch (use) {
    case NumberUse::ToolSize:
        fault = SizeFault(value, kMaxToolInches / scale);
        break;
    case NumberUse::Length:
        fault = SizeFault(value, kMaxPositionInches / scale);
        break;
    case NumberUse::Position:
        fault = CoordinateFault(value, kMaxPositionInches / scale);
        break;
    }
    switch (fault) {
    case NumberFault::None:
    case NumberFault::NotFinite: // said above
        return nullptr;
    case NumberFault::Negative:
        return "is negative";
    case NumberFault::TooLarge:
        break;
    }
    switch (use) {
    case NumberUse::ToolSize:
        return "is larger than 10 in";
    case NumberUse::Length:
        return "is larger than 2 m";
    case NumberUse::Position:
        return "lies more than 2 m from the origin";
    }
    return nullptr;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text[0..n) begins with word (lower case), in any case.
bool StartsWithWord(const char* text, size_t n, const char* word, size_t length) {
    if (n < length)
        return false;
    for (size_t k = 0; k < length; ++k)
        if (Lower(text[k]) != word[k])
            return false;
    return true;
}

} // namespace

size_t ExponentLength(const char* text, size_t n) {
    if (n < 2 || (text[0] != 'e' && text[0] != 'E'))
        return 0;
    size_t k = 1;
    if (text[k] == '+' || text[k] == '-')
        ++k;
    const size_t digits = k;
    while (k < n && IsDigit(text[k]))
        ++k;
    // A sign without digits is no exponent: "e+" gives 0, while "E-3x" gives 3.
    return k > digits ? k : 0;
}

size_t NotFiniteWordLength(const char* text, size_t n) {
    size_t k = 0;
    if (n > 0 && (text[0] == '+' || text[0] == '-'))
        k = 1;
    // The longer word is tried first, otherwise "infinity" would match "inf" and give 3 instead of
    // 8.
    if (StartsWithWord(text + k, n - k, "infinity", 8))
        return k + 8;
    if (StartsWithWord(text + k, n - k, "inf", 3) || StartsWithWord(text + k, n - k, "nan", 3))
        return k + 3;
    return 0;
}

// Here n counts the characters after the part read, not the whole text. For "1e5" with read 1, the
// rest "e5" gives Exponent and length 2; for ".e5" with read 1 no digit was taken, so the result
// is None.
NumberTail NumberTailAt(const char* text, size_t read, size_t n, size_t* length) {
    const char* rest = text + read;
    const bool digits = std::any_of(text, rest, IsDigit);
    const size_t k = digits ? ExponentLength(rest, n) : NotFiniteWordLength(rest, n);
    if (length)
        *length = k;
    if (k == 0)
        return NumberTail::None;
    return digits ? NumberTail::Exponent : NumberTail::NotFinite;
}

} // namespace meridal
