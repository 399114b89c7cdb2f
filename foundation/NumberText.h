#pragma once
// printf-style fixed-point texts made with std::to_chars, so that no locale
// can turn the point into a comma.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

namespace meridal {

// "%*.*f": value with `decimals` decimals, padded with blanks on the left to
// `width` characters. Non-finite values give "0" in the same form.
std::string FixedText(double value, int decimals, int width = 0);

// The leading decimal number of a text (blanks, sign, digits, point,
// exponent), 0 when there is none; the way typed and stored numbers are read.
double LeadingNumber(const char* text);

// Whether text is wholly one decimal number: blanks at either end, an
// optional sign, digits with an optional point, an optional exponent (with
// integer set: digits only, no point and no exponent). "50abc", "1,5",
// "0x10", "0.05mm", "nan" and the empty text are not. *value (may be null)
// takes the number when it is; a number beyond a double is one, infinite.
bool WholeNumberText(std::string_view text, double* value = nullptr, bool integer = false);

} // namespace meridal
