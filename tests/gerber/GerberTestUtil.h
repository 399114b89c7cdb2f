#pragma once
// Reading Gerber text from memory, as the reader would from a file.

#include <cstdio>
#include <memory>
#include <string>

#include "gerber/Gerber.h"

namespace meridal::test {

inline std::unique_ptr<Gerber> ParseText(const std::string& text, double dpi = 1000,
                                         double growth = 0, uint8_t mirror = 0,
                                         bool growthOnly = false, bool hairline = false) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (text.empty())
        f = std::fopen("/dev/null", "rb");
    auto g = std::make_unique<Gerber>(f, dpi, growth, false, growthOnly, false, mirror, hairline);
    if (f)
        std::fclose(f);
    return g;
}

inline std::unique_ptr<Gerber> ParseFile(const std::string& path, double dpi = 1000) {
    FILE* f = std::fopen(path.c_str(), "rb");
    auto g = std::make_unique<Gerber>(f, dpi, 0, false, false, false, 0, false);
    if (f)
        std::fclose(f);
    return g;
}

} // namespace meridal::test
