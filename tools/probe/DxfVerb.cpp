// meridal-probe dxf FILE [--units CODE] [--cut LAYER]... [--info LAYER]...
// [--drill LAYER]... [--mill DEPTH:top|bottom:LAYER]... [--use-origin]
// [--out DIR] [--png OUT]: reads and joins one DXF drawing. Prints "units CODE
// factor F" (CODE -1 when unknown), "extent X0 Y0 X1 Y1" (drawing units),
// "size_in W H", "layers N", one "layer NAME elements N" per layer, "contours
// N closed C open O" and one "circles LAYER DIA COUNT" per circle group. With
// --out it writes the files of the roles given and prints one "wrote ROLE
// PATH" each; --drill takes every circle group of its layer; --png paints the
// preview into 800 x 600. What the reading warns of (a file cut short, blocks
// it lacks, a drawing larger than a board) prints one "diagnostic LINE
// warning TEXT" each. An unreadable file or a drawing without entities prints
// "error: FILE: reason" and exits 2.

#include <QImage>
#include <QPainter>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "importers/DxfDrawing.h"
#include "importers/DxfImportFiles.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// Succeeds only when the whole text is one number: from_chars stops at the first character it
// cannot use, so "4mm" yields 4 but leaves the pointer short of the end and is refused. Empty
// text, a leading blank and a leading plus sign fail too.
bool ParseNumber(const std::string& v, double& out) {
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// Needs at least the file name in args, since args[0] is read untested. All options are parsed
// before the drawing is opened, so a wrong option is reported even when the file is unreadable.
int RunDxf(const Args& args) {
    const std::string& file = args[0];
    // -2 means that no --units was given and the drawing's own units stay in force; -1 is a
    // separate mark, printed further down for an unknown code.
    int units = -2;
    std::vector<std::string> cut, info, drill;
    // One --mill option as parsed. The layer stays a name here because its id can be looked up
    // only once the drawing is read. Side is 1 for top, 2 for bottom and 0 for any other word,
    // which is refused.
    struct Mill {
        double depth;
        int side;
        std::string layer;
    };
    std::vector<Mill> mills;
    std::string outDir, png;
    bool useOrigin = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but stands last fails its own test and falls through to the
        // "unknown option" error.
        const bool hasValue = i + 1 < args.size();
        if (a == "--units" && hasValue) {
            double v = 0;
            // Comparing with the truncated value refuses fractions: 4.5 becomes 4 and differs.
            if (!ParseNumber(args[++i], v) || v != static_cast<int>(v))
                return ProbeFail(file, 0, "--units needs a DXF unit code");
            units = static_cast<int>(v);
        } else if (a == "--cut" && hasValue) {
            cut.push_back(args[++i]);
        } else if (a == "--info" && hasValue) {
            info.push_back(args[++i]);
        } else if (a == "--drill" && hasValue) {
            drill.push_back(args[++i]);
        } else if (a == "--mill" && hasValue) {
            const std::string& v = args[++i];
            // Without a first colon c2 becomes npos as well, so the single test below covers
            // either colon missing. In "0.1:top:Edge:2" c1 is 3 and c2 is 7, which leaves "Edge:2"
            // as the layer, so a layer name may itself hold colons.
            const size_t c1 = v.find(':'), c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            Mill m{};
            if (c2 == std::string::npos || !ParseNumber(v.substr(0, c1), m.depth))
                return ProbeFail(file, 0, "--mill needs DEPTH:top|bottom:LAYER");
            const std::string side = v.substr(c1 + 1, c2 - c1 - 1);
            m.side = side == "top" ? 1 : side == "bottom" ? 2 : 0;
            m.layer = v.substr(c2 + 1);
            if (m.side == 0 || DxfProgramKey(m.depth, m.side) == 0)
                return ProbeFail(file, 0, "--mill needs DEPTH:top|bottom:LAYER");
            mills.push_back(m);
        } else if (a == "--use-origin") {
            useOrigin = true;
        } else if (a == "--out" && hasValue) {
            outDir = args[++i];
        } else if (a == "--png" && hasValue) {
            png = args[++i];
        } else {
            return ProbeFail(file, 0, "unknown option " + a);
        }
    }
    std::unique_ptr<DXF_CClass> dxf;
    std::string why;
    if (!ReadDXF(file.c_str(), dxf, &why))
        return ProbeFail(file, 0, why);
    // Printed before the test for an empty drawing, so a drawing refused there still shows its
    // warnings.
    for (const DxfWarning& w : dxf->Warnings)
        Emit("diagnostic", std::to_string(w.line) + " warning " + w.text);
    dxf->ProcessContours();
    if (dxf->ElementCount() == 0)
        return ProbeFail(file, 0, "the drawing holds no entity that can be drawn");
    // The option is stored as if the drawing had named the code itself. insUnitsGiven has to be
    // set with it, or the choice of code below would pass over insUnits.
    if (units != -2) {
        dxf->insUnits = units;
        dxf->insUnitsGiven = true;
    }
    // The unit code wins over the measurement flag. The flag only tells the two systems apart, so
    // 0 becomes 1 (inches) and any other value 4 (millimetres) in DXF unit codes.
    int code = -1;
    if (dxf->insUnitsGiven)
        code = dxf->insUnits;
    else if (dxf->measurementGiven)
        code = dxf->measurement == 0 ? 1 : 4;
    const double f = dxf->get_dxf_units_scale();
    Emit("units", std::to_string(code) + " factor " + FixedText(f, 8));
    Emit("extent", FixedText(dxf->minX, 4) + " " + FixedText(dxf->minY, 4) + " " +
                       FixedText(dxf->maxX, 4) + " " + FixedText(dxf->maxY, 4));
    // The extent is in drawing units and f turns it into inches: a width of 100 with a factor of
    // 0.03937008 prints 3.9370.
    Emit("size_in", FixedText((dxf->maxX - dxf->minX) * f, 4) + " " +
                        FixedText((dxf->maxY - dxf->minY) * f, 4));
    Emit("layers", static_cast<long long>(dxf->Layers().size()));
    for (const DxfLayer& l : dxf->Layers())
        Emit("layer", l.name + " elements " + std::to_string(l.count));
    int closed = 0;
    for (const auto& c : dxf->Contours())
        closed += c.closed ? 1 : 0;
    const int contours = static_cast<int>(dxf->Contours().size());
    Emit("contours", std::to_string(contours) + " closed " + std::to_string(closed) + " open " +
                         std::to_string(contours - closed));
    // Layer numbers in the circle groups start at 1, hence the minus 1 for the index. The radius
    // is doubled, so 0.5 prints as 1.000.
    for (const auto& [key, g] : dxf->LayerCircleTable())
        Emit("circles", dxf->Layers()[g.layer - 1].name + " " + FixedText(2 * g.radius, 3) +
                            " " + std::to_string(g.count));

    fUseOrigin = useOrigin;
    DxfRoleSelection roles;
    // The result is tested while still signed, since a negative value means no such layer and
    // would turn into a large id once narrowed. On failure id is left as it was.
    auto layerId = [&](const std::string& name, uint32_t& id) {
        const int64_t v = dxf->FindLayer(name);
        if (v < 0)
            return false;
        id = static_cast<uint32_t>(v);
        return true;
    };
    // The pairs hold pointers, so the loop fills the role maps themselves. Names are checked here
    // even when neither --out nor --png is given.
    for (const auto& [names, map] : {std::pair{&cut, &roles.cut}, std::pair{&info, &roles.info}})
        for (const std::string& n : *names) {
            uint32_t id = 0;
            if (!layerId(n, id))
                return ProbeFail(file, 0, "no layer named " + n);
            (*map)[id] = DxfRole{0, 0};
        }
    for (const std::string& n : drill) {
        uint32_t id = 0;
        if (!layerId(n, id))
            return ProbeFail(file, 0, "no layer named " + n);
        // Drill roles are keyed by circle group, not by layer. A layer without circles adds
        // nothing and is no error.
        for (const auto& [key, g] : dxf->LayerCircleTable())
            if (g.layer == id)
                roles.drill[key] = DxfRole{0, 1};
    }
    // Maps a program key to an index in roles.programs; an index stays valid when push_back moves
    // the elements. "0.1:top:A" and "0.1:top:B" share a key and so become one program with two
    // layers.
    std::map<uint64_t, size_t> programOf;
    for (const Mill& m : mills) {
        uint32_t id = 0;
        if (!layerId(m.layer, id))
            return ProbeFail(file, 0, "no layer named " + m.layer);
        const uint64_t key = DxfProgramKey(m.depth, m.side);
        auto it = programOf.find(key);
        if (it == programOf.end()) {
            DxfMillProgram p;
            p.depth = m.depth;
            p.side = static_cast<uint8_t>(m.side);
            p.name = DxfProgramName(m.depth, m.side);
            roles.programs.push_back(p);
            it = programOf.emplace(key, roles.programs.size() - 1).first;
        }
        roles.programs[it->second].layers[id] = DxfRole{0, 0};
    }
    if (!outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(outDir, ec);
        DxfWrittenFiles written;
        std::string reason;
        const std::string base = std::filesystem::path(file).stem().string();
        if (!WriteDxfImportFiles(*dxf, roles, outDir, base, false, written, reason))
            return ProbeFail(file, 0, reason);
        for (const auto& [role, path] :
             {std::pair<const char*, const std::string*>{"cut", &written.cut},
              {"drill", &written.drill},
              {"countersink-top", &written.countersinkTop},
              {"countersink-bottom", &written.countersinkBottom},
              {"info", &written.info}})
            if (!path->empty())
                Emit("wrote", std::string(role) + " " + *path);
        // programs, depths and sides run in parallel, one entry per mill program.
        for (size_t i = 0; i < written.programs.size(); ++i)
            Emit("wrote", "mill " + FixedText(written.depths[i], 4) +
                              (written.sides[i] == 2 ? " bottom " : " top ") + written.programs[i]);
    }
    if (!png.empty()) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::black);
        // Every layer starts grey and the cut layers then overwrite their entries, so the order of
        // the two loops matters.
        DxfRoleMap colours;
        for (const DxfLayer& l : dxf->Layers())
            colours[l.id] = DxfRole{0xC0C0C0, 0};
        for (const auto& [id, r] : roles.cut)
            colours[id] = DxfRole{0x0000FF, 0};
        // A copy, so that the preview colours do not change the roles.
        DxfRoleMap drillColours = roles.drill;
        for (auto& [k, r] : drillColours)
            r.colour = 0x00FFFF;
        {
            // The inner block destroys the painter, which ends painting before the image is saved.
            QPainter painter(&image);
            dxf->Draw(&painter, 800, 600, colours, drillColours, {}, {}, false, &roles.info);
        }
        if (!image.save(QString::fromStdString(png), "PNG"))
            return ProbeFail(file, 0, "cannot write " + png);
    }
    return 0;
}

[[maybe_unused]] const bool registered = RegisterVerb(
    {"dxf",
     "FILE [--units CODE] [--cut LAYER]... [--info LAYER]... [--drill LAYER]... "
     "[--mill DEPTH:top|bottom:LAYER]... [--use-origin] [--out DIR] [--png OUT]",
     -1, RunDxf});

} // namespace
} // namespace meridal::probe
