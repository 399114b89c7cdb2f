#pragma once
// Reads the programs the writers produce back into moves, so tests can check
// properties (where the tool goes, how far it cuts) instead of text.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meridal::test {

struct Move {
    int g;                  // 0..3
    double x0, y0, z0;      // where it starts
    double x, y, z;         // where it ends
    bool hasI = false;
    double i = 0, j = 0;    // centre offsets of an arc
    std::string line;
};

// Moves of a program in order; positions start at (0, 0, 0). Lines without
// a coordinate or arc word are left out.
inline std::vector<Move> ReadMoves(const std::string& program) {
    std::vector<Move> moves;
    double x = 0, y = 0, z = 0;
    int g = 0;
    size_t at = 0;
    while (at < program.size()) {
        size_t end = program.find('\n', at);
        if (end == std::string::npos)
            end = program.size();
        std::string line = program.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t paren = line.find('(');
        if (paren != std::string::npos)
            line.erase(paren);
        Move m{g, x, y, z, x, y, z, false, 0, 0, {}};
        bool coord = false;
        for (size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            if (!std::isalpha(static_cast<unsigned char>(c)))
                continue;
            const double v = std::atof(line.c_str() + k + 1);
            switch (c) {
            case 'G':
                if (v >= 0 && v <= 3)
                    g = static_cast<int>(v);
                break;
            case 'X': m.x = v; coord = true; break;
            case 'Y': m.y = v; coord = true; break;
            case 'Z': m.z = v; coord = true; break;
            case 'I': m.i = v; m.hasI = true; coord = true; break;
            case 'J': m.j = v; m.hasI = true; coord = true; break;
            default: break;
            }
        }
        if (!coord)
            continue;
        m.g = g;
        m.line = line;
        x = m.x;
        y = m.y;
        z = m.z;
        moves.push_back(m);
    }
    return moves;
}

// Length cut below the surface by straight feed moves, inches.
inline double CutLength(const std::vector<Move>& moves) {
    double sum = 0;
    for (const Move& m : moves)
        if (m.g == 1 && m.z < 0 && m.z0 < 0)
            sum += std::hypot(m.x - m.x0, m.y - m.y0);
    return sum;
}

// What the tool changes of a program say: each T number with the tool
// diameters (inches, from the tool comment that follows the change) it is
// given in the program. A T number with two diameters names two tools.
inline std::map<int, std::set<std::string>> ToolChanges(const std::string& program) {
    std::map<int, std::set<std::string>> tools;
    std::istringstream in(program);
    for (std::string line; std::getline(in, line);) {
        const size_t m6 = line.find(" M06");
        const size_t open = line.find("( ");
        if (m6 == std::string::npos || open == std::string::npos || open < m6)
            continue;
        const size_t t = line.rfind('T', m6);
        if (t == std::string::npos)
            continue;
        const size_t inch = line.find('"', open);
        tools[std::atoi(line.c_str() + t + 1)].insert(
            line.substr(open + 2, inch == std::string::npos ? 0 : inch - open - 2));
    }
    return tools;
}

// Checks every file of folder: each names at least one tool, never T0, and
// each T number one tool diameter. Returns the number of files.
inline int ExpectOneToolPerNumber(const std::filesystem::path& folder) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        const auto tools = ToolChanges(text.str());
        EXPECT_FALSE(tools.empty());
        EXPECT_EQ(tools.count(0), 0u);
        for (const auto& [t, sizes] : tools)
            EXPECT_EQ(sizes.size(), 1u) << "T" << t;
        ++files;
    }
    return files;
}

} // namespace meridal::test
