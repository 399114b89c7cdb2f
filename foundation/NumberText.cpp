#include "foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace meridal {

std::string FixedText(double value, int decimals, int width) {
    if (!std::isfinite(value))
        value = 0.0;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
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
    if (*s == '+' || *s == '-')
        return 0.0;
    double value = 0.0;
    const auto r = std::from_chars(s, s + std::strlen(s), value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

} // namespace meridal
