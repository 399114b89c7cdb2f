/*
 * Builds DXF text by plain string concatenation and turns it into a loaded drawing. The entity
 * helpers return fragments that callers join with + and hand to Drawing as its entities, or to
 * Block as a body whose result is Drawing's blocks argument. Read writes the finished text to a
 * temporary file, loads it and by default joins the contours. Values are not escaped or checked,
 * so a test can also splice in malformed groups or edit the text before reading it.
 */
#pragma once
// Small DXF drawings written by the tests: a header, a layer table, blocks
// and entities as group-code pairs, read back through ReadDXF.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "importers/DxfDrawing.h"

namespace dxftest {

inline std::string G(int code, const std::string& v) {
    return std::to_string(code) + "\n" + v + "\n";
}
inline std::string G(int code, double v) {
    char b[64];
    // Seventeen significant digits bring a double back bit for bit, which tests of exact contact
    // need: the next double after 1.0 prints as 1.0000000000000002, not 1.
    std::snprintf(b, sizeof b, "%.17g", v);
    return G(code, std::string(b));
}
inline std::string Gi(int code, long long v) {
    return G(code, std::to_string(v));
}

inline std::string Line(const std::string& layer, double x1, double y1, double x2, double y2) {
    return G(0, "LINE") + G(8, layer) + G(10, x1) + G(20, y1) + G(30, 0.0) + G(11, x2) +
           G(21, y2) + G(31, 0.0);
}
inline std::string Point(const std::string& layer, double x, double y) {
    return G(0, "POINT") + G(8, layer) + G(10, x) + G(20, y) + G(30, 0.0);
}
inline std::string Circle(const std::string& layer, double cx, double cy, double r) {
    return G(0, "CIRCLE") + G(8, layer) + G(10, cx) + G(20, cy) + G(30, 0.0) + G(40, r);
}
// Angles are in degrees and run counter-clockwise from a1 to a2, so 0 to 90 about (0,0) with r 1
// goes from (1,0) to (0,1).
inline std::string Arc(const std::string& layer, double cx, double cy, double r, double a1,
                       double a2) {
    return G(0, "ARC") + G(8, layer) + G(10, cx) + G(20, cy) + G(30, 0.0) + G(40, r) +
           G(50, a1) + G(51, a2);
}
// The bulge belongs to the segment that leaves this vertex and is the tangent of a quarter of its
// arc angle: 1 is a half circle, 0.4142 a quarter, and a negative value runs clockwise. On the
// last vertex it shapes the closing segment.
struct V {
    double x, y, bulge = 0;
};
inline std::string LwPolyline(const std::string& layer, const std::vector<V>& pts, bool closed) {
    std::string s = G(0, "LWPOLYLINE") + G(8, layer) + Gi(90, static_cast<long long>(pts.size())) +
                    Gi(70, closed ? 1 : 0);
    for (const V& p : pts) {
        s += G(10, p.x) + G(20, p.y);
        if (p.bulge != 0)
            s += G(42, p.bulge);
    }
    return s;
}
// (mx, my) is the end of the major axis relative to the centre, ratio is minor to major, and t1
// and t2 are parameters in radians. Centre (5,0), axis (2,0) and 0 to 2 pi span x from 3 to 7.
inline std::string Ellipse(const std::string& layer, double cx, double cy, double mx, double my,
                           double ratio, double t1, double t2) {
    return G(0, "ELLIPSE") + G(8, layer) + G(10, cx) + G(20, cy) + G(30, 0.0) + G(11, mx) +
           G(21, my) + G(31, 0.0) + G(40, ratio) + G(41, t1) + G(42, t2);
}
// The announced counts come from the vectors, so they match what follows. Each control point needs
// at least two values; points beyond the end of weights get no weight group.
inline std::string Spline(const std::string& layer, int degree, const std::vector<double>& knots,
                          const std::vector<std::vector<double>>& ctrl, int flags = 8,
                          const std::vector<double>& weights = {}) {
    std::string s = G(0, "SPLINE") + G(8, layer) + Gi(70, flags) + Gi(71, degree) +
                    Gi(72, static_cast<long long>(knots.size())) +
                    Gi(73, static_cast<long long>(ctrl.size())) + Gi(74, 0);
    for (double k : knots)
        s += G(40, k);
    for (size_t i = 0; i < ctrl.size(); ++i) {
        s += G(10, ctrl[i][0]) + G(20, ctrl[i][1]) + G(30, 0.0);
        if (i < weights.size())
            s += G(41, weights[i]);
    }
    return s;
}
// Tests fill this by position, so the field order matters: {"B", 0, 0, 1, 2, 0, 200, 100, 3, 5} is
// 200 columns by 100 rows, stretched twofold in y.
struct Ins {
    std::string name;
    double x = 0, y = 0, sx = 1, sy = 1, angle = 0;
    int cols = 1, rows = 1;
    double colSp = 0, rowSp = 0;
};
inline std::string Insert(const std::string& layer, const Ins& i) {
    std::string s = G(0, "INSERT") + G(8, layer) + G(2, i.name) + G(10, i.x) + G(20, i.y) +
                    G(30, 0.0) + G(41, i.sx) + G(42, i.sy) + G(50, i.angle);
    // The spacings are written only for a real array; with one column and one row they are
    // dropped.
    if (i.cols != 1 || i.rows != 1)
        s += Gi(70, i.cols) + Gi(71, i.rows) + G(44, i.colSp) + G(45, i.rowSp);
    return s;
}
inline std::string Block(const std::string& name, double bx, double by, const std::string& body) {
    return G(0, "BLOCK") + G(8, "0") + G(2, name) + Gi(70, 0) + G(10, bx) + G(20, by) +
           G(30, 0.0) + G(3, name) + body + G(0, "ENDBLK") + G(8, "0");
}

// A whole drawing; header holds group pairs after "9 $NAME" lines.
inline std::string Drawing(const std::vector<std::string>& layers, const std::string& entities,
                           const std::string& blocks = "", const std::string& header = "") {
    std::string s = G(0, "SECTION") + G(2, "HEADER") + header + G(0, "ENDSEC");
    s += G(0, "SECTION") + G(2, "TABLES") + G(0, "TABLE") + G(2, "LAYER") +
         Gi(70, static_cast<long long>(layers.size()));
    for (const std::string& l : layers)
        s += G(0, "LAYER") + G(2, l) + Gi(70, 0) + Gi(62, 7) + G(6, "CONTINUOUS");
    s += G(0, "ENDTAB") + G(0, "ENDSEC");
    s += G(0, "SECTION") + G(2, "BLOCKS") + blocks + G(0, "ENDSEC");
    s += G(0, "SECTION") + G(2, "ENTITIES") + entities + G(0, "ENDSEC") + G(0, "EOF");
    return s;
}

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "meridal-dxf-XXXXXX").string();
        // mkdtemp replaces the six X characters inside t itself, so t holds the real name
        // afterwards; on failure the path is empty.
        path_ = mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::unique_ptr<DXF_CClass> Read(const std::string& text, bool process = true,
                                        bool* ok = nullptr) {
    // The directory goes away on return, so a test needing the file afterwards must write its own.
    TempDir dir;
    const std::string f = dir.File("t.dxf");
    {
        // The inner scope closes the stream, so the text is on disk before ReadDXF opens it.
        // Binary mode keeps CR and LF as the test wrote them.
        std::ofstream out(f, std::ios::binary);
        out << text;
    }
    std::unique_ptr<DXF_CClass> d;
    const bool r = ReadDXF(f.c_str(), d);
    if (ok)
        *ok = r;
    // With process false the contours stay as read, before any joining.
    if (d && process)
        d->ProcessContours();
    return d;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace dxftest
