/*
 * Converts between doubles and decimal text with to_chars and from_chars, independent of the
 * locale. LeadingNumber is lenient, ignoring what follows the number and giving 0 on failure.
 * WholeNumberText first walks the grammar by hand and converts only text that fits it entirely.
 */
#include "foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace meridal {

std::string FixedText(double value, int decimals, int width) {
    if (!std::isfinite(value))
        value = 0.0;
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals. A text that does not fit becomes "0".
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    // For value 2.5, 2 decimals and width 6, "2.50" gets two blanks in front. Longer texts are not
    // cut.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

double LeadingNumber(const char* s) {
    if (!s)
        return 0.0;
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // from_chars accepts a minus itself, so without this test "--5" would read as 5.
    if (*s == '+' || *s == '-')
        return 0.0;
    double value = 0.0;
    const auto r = std::from_chars(s, s + std::strlen(s), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; these give 0, as does a number out of range.
    if (r.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

bool WholeNumberText(std::string_view text, double* value, bool integer) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0;
    size_t e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < e && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (!integer && i < e && text[i] == '.') {
        ++i;
        while (i < e && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point will do: "1." and ".5" pass, "." does not.
    if (digits == 0)
        return false;
    if (!integer && i < e && (text[i] == 'e' || text[i] == 'E')) {
        size_t k = i + 1;
        if (k < e && (text[k] == '+' || text[k] == '-'))
            ++k;
        const size_t start = k;
        while (k < e && text[k] >= '0' && text[k] <= '9')
            ++k;
        if (k == start)
            return false;
        i = k;
    }
    if (i != e)
        return false;
    if (value) {
        // from_chars takes no '+'; the sign is applied by hand.
        size_t s = b;
        const bool negative = text[s] == '-';
        if (text[s] == '+' || text[s] == '-')
            ++s;
        double v = 0.0;
        const auto r = std::from_chars(text.data() + s, text.data() + e, v);
        // from_chars leaves v unchanged here, so the exponent's sign decides: "1e-400" becomes 0
        // and "1e400" infinite.
        if (r.ec == std::errc::result_out_of_range) {
            bool tiny = false;
            for (size_t k = s; k < e; ++k)
                tiny |= (text[k] == 'e' || text[k] == 'E') && k + 1 < e && text[k + 1] == '-';
            v = tiny ? 0.0 : HUGE_VAL;
        }
        *value = negative ? -v : v;
    }
    return true;
}

} // namespace meridal
