#pragma once
// printf-style fixed-point texts made with std::to_chars, so that no locale
// can turn the point into a comma.
//
// Thread safety: pure functions.

#include <string>

namespace meridal {

// "%*.*f": value with `decimals` decimals, padded with blanks on the left to
// `width` characters. Non-finite values give "0" in the same form.
std::string FixedText(double value, int decimals, int width = 0);

// The leading decimal number of a text (blanks, sign, digits, point,
// exponent), 0 when there is none; the way typed and stored numbers are read.
double LeadingNumber(const char* text);

} // namespace meridal
