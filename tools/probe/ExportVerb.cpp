// meridal-probe export ROLE=FILE... --out DIR [--name NAME] [--origin X_IN,Y_IN]
//                      [--scale PCT_X,PCT_Y]
// meridal-probe export FILE --single [--mirror-x] [--mirror-y] --out DIR
// meridal-probe export IMAGE --bitmap [--negative] [--mirror] --out FILE.gbr
// The first form imports a board as "load" does and writes its export set
// into DIR, printing each file written ("file SLOT \"NAME\" bytes B"), what
// our readers find in it ("readback \"NAME\" records N extent_in X0 Y0 X1
// Y1", holes for drill files) and "written W". The second writes one Gerber
// file alone in its own frame as RS-274X and polyline files, or a drill file
// as Excellon. The third imports a picture as the bitmap import does (1000
// dpi) and writes its traced outlines as copper regions, as a positive or
// negative image and mirrored as asked, printing "paths N depth_max D" (the
// outlines and their deepest nesting) and what our reader finds in the file.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "foundation/FarMalloc.h"
#include "output/BitmapToGerber.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "output/PncExport.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "toolpaths/JobSystem.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: meridal-probe export ROLE=FILE... --out DIR [--name NAME] [--origin X_IN,Y_IN] "
    "[--scale PCT_X,PCT_Y] | export FILE --single [--mirror-x] [--mirror-y] --out DIR | "
    "export IMAGE --bitmap [--negative] [--mirror] --out FILE.gbr";

int Usage() {
    std::printf("%s\n", kUsage);
    std::fflush(stdout);
    return ProbeFail("meridal-probe", 0, "wrong arguments for 'export'");
}

bool Pair(const std::string& text, double& a, double& b) {
    return std::sscanf(text.c_str(), "%lf,%lf", &a, &b) == 2 && std::isfinite(a) &&
           std::isfinite(b);
}

bool IsDrill(const std::string& path) {
    TDrill d(path.c_str(), 0);
    return d.AutoProcess() && d.Holes && d.Holes->count > 0;
}

// What our readers find in a written file; false when they refuse it.
bool ReadBack(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".DRL" || ext == ".DRLB" || ext == ".NCD" || ext == ".drl") {
        TDrill d(path.c_str(), 0);
        if (!d.AutoProcess() || !d.Holes)
            return false;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (int32_t i = 0; i < d.Holes->count; ++i) {
            DRILL_INFO h{};
            d.Holes->GetFromIndex(i, &h);
            x0 = std::min(x0, h.StartX), x1 = std::max(x1, h.StartX);
            y0 = std::min(y0, -h.StartY), y1 = std::max(y1, -h.StartY);
        }
        if (d.Holes->count == 0)
            x0 = y0 = x1 = y1 = 0;
        std::printf("readback \"%s\" holes %d extent_in %s %s %s %s\n", name.c_str(),
                    d.Holes->count, FixedText(x0, 4).c_str(), FixedText(y0, 4).c_str(),
                    FixedText(x1, 4).c_str(), FixedText(y1, 4).c_str());
        return true;
    }
    if (ext == ".PLT" || ext == ".TXT" || ext == ".pnc")
        return true;
    CNCGerber g(path.c_str(), true, false);
    if (!g.ParseGerber(1000, 0, false, false, 0) || !g.gerber || !g.gerber->Records)
        return false;
    // The extent is the file's own; the converter's is set only by drawing.
    std::printf("readback \"%s\" records %d extent_in %s %s %s %s\n", name.c_str(),
                g.gerber->Records->count, FixedText(g.gerber->MinX / 1000, 4).c_str(),
                FixedText(-g.gerber->MaxY / 1000, 4).c_str(), FixedText(g.gerber->MaxX / 1000, 4).c_str(),
                FixedText(-g.gerber->MinY / 1000, 4).c_str());
    return true;
}

// Prints and reads back every file of the folder that is newer than start.
int Report(const std::string& dir, const std::vector<std::string>& files) {
    int written = 0;
    for (size_t slot = 0; slot < files.size(); ++slot) {
        const std::string& f = files[slot];
        if (f.empty() || !fs::exists(f))
            continue;
        std::printf("file %d \"%s\" bytes %lld\n", static_cast<int>(slot),
                    fs::path(f).filename().string().c_str(),
                    static_cast<long long>(fs::file_size(f)));
        ++written;
        if (!ReadBack(f))
            return ProbeFail(f, 0, "our reader refuses the written file");
    }
    Emit("written", written);
    if (written == 0)
        return ProbeFail(dir, 0, "nothing was written");
    return 0;
}

// The output folder, made when missing; false (with the error line
// printed) when it cannot be.
bool OutputFolder(const std::string& dir, int& rc) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && fs::is_directory(dir, ec))
        return true;
    rc = ProbeFail(dir, 0, "not a folder that can be written into");
    return false;
}

int RunSingle(const std::string& file, const std::string& dir, uint32_t flags) {
    int rc = 0;
    if (!OutputFolder(dir, rc))
        return rc;
    const std::string stem = fs::path(file).stem().string();
    std::vector<std::string> files;
    if (IsDrill(file)) {
        TDrill d(file.c_str(), 0);
        d.AutoProcess();
        CNCVector layer(0, 0, 0, nullptr, 0, 0, nullptr, file.c_str(), nullptr, nullptr);
        layer.Drill = &d;
        const std::string out = dir + "/" + stem + ".drl";
        GerberExportSingleDrill(layer, out.c_str(), "Meridal Gerber Editor", flags);
        layer.Drill = nullptr;
        files.push_back(out);
        return Report(dir, files);
    }
    CNCGerber g(file.c_str(), false, false);
    if (!g.ParseGerber(1000, 0, false, false, 0) || !g.gerber)
        return ProbeFail(file, 0, g.Message.empty() ? "not a Gerber file" : g.Message);
    CNCVector layer(0, 0, 0, nullptr, 0, 0, g.gerber->Records, file.c_str(), nullptr, &g);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer.SetDIS(&view, 0);
    const std::string gbr = dir + "/" + stem + ".gbr", pnc = dir + "/" + stem + ".pnc";
    GerberExportSingle(layer, gbr.c_str(), "Meridal Gerber Editor", flags);
    ExportPNC(layer, pnc.c_str());
    files = {gbr, pnc};
    return Report(dir, files);
}

std::vector<LoaderMessage> g_messages;
int g_drillLayer = 0;

int RunBitmap(const std::string& image, const std::string& out, bool negative, bool mirror) {
    InstallProbeDesk({0.008}, &g_messages, &g_drillLayer);
    auto* obj = new CNCObj();
    obj->SetLayer(0);
    obj->SetObjectSubType(1);
    obj->SetDIS(&::DIS);
    MERID_BITMAP_INFO_STRUCT info{};
    bool ok = ImportImageBitmap(image.c_str(), &info, 1000, 1000);
    if (ok) {
        ok = obj->LoadBitmapA(image.c_str(), 200, 6, &info);
        if (!ok && info.Bits)
            __farfree_Ex1(&info.Bits);
    }
    if (!ok || !AddCNCObj(obj)) {
        delete obj;
        UnInstallCNCObjs();
        return ProbeFail(image, 0, "not a picture the bitmap import reads");
    }
    WaitMultiThread();
    // The traced layer, as the loader's bitmap-to-Gerber step takes it.
    CNCObject* c = obj->Content;
    CNCVector* layer = c ? (c->Vector1 ? c->Vector1 : c->Vector2) : nullptr;
    ClipperLib::Paths paths;
    std::vector<int32_t> depth;
    const bool traced = layer && ExportBitmapCreatePaths(*layer, paths);
    const int32_t deepest = traced ? BitmapPathDepths(paths, depth) : 0;
    std::printf("paths %d depth_max %d\n", static_cast<int>(paths.size()), static_cast<int>(deepest));
    std::fflush(stdout);
    const bool written = traced && ExportBitmap2Gerber(*layer, out.c_str(), !negative, mirror);
    UnInstallCNCObjs();
    if (!written)
        return ProbeFail(image, 0, "the picture has no outline to write");
    if (!ReadBack(out))
        return ProbeFail(out, 0, "our reader refuses the written file");
    return 0;
}

int RunExport(const Args& args) {
    std::vector<RoleFile> roles;
    std::string out, name = "Output", single;
    bool singleMode = false, bitmapMode = false, negative = false, mirror = false;
    uint32_t flags = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--name" && hasValue) {
            name = args[++i];
        } else if (a == "--origin" && hasValue) {
            if (!Pair(args[++i], GerberExport_OriginX, GerberExport_OriginY))
                return Usage();
        } else if (a == "--scale" && hasValue) {
            double x = 0, y = 0;
            if (!Pair(args[++i], x, y) || x <= 0 || y <= 0)
                return Usage();
            GerberExport_ScaleX = x / 100;
            GerberExport_ScaleY = y / 100;
        } else if (a == "--single") {
            singleMode = true;
        } else if (a == "--bitmap") {
            bitmapMode = true;
        } else if (a == "--negative") {
            negative = true;
        } else if (a == "--mirror") {
            mirror = true;
        } else if (a == "--mirror-x") {
            flags |= 1;
        } else if (a == "--mirror-y") {
            flags |= 2;
        } else if (a.find('=') != std::string::npos && a[0] != '-') {
            const size_t eq = a.find('=');
            roles.push_back({a.substr(0, eq), a.substr(eq + 1)});
        } else if (a[0] != '-' && single.empty()) {
            single = a;
        } else {
            return Usage();
        }
    }
    if (out.empty())
        return Usage();
    if (bitmapMode) {
        if (single.empty() || !roles.empty() || singleMode || flags != 0)
            return Usage();
        return RunBitmap(single, out, negative, mirror);
    }
    if ((negative || mirror) && !bitmapMode)
        return Usage();
    if (singleMode) {
        if (single.empty() || !roles.empty())
            return Usage();
        return RunSingle(single, out, flags);
    }
    if (roles.empty() || !single.empty())
        return Usage();
    BoardFiles board;
    std::string failedPath, why;
    switch (AssignRoles(roles, true, board, failedPath, why)) {
    case RoleError::None:
        break;
    case RoleError::File:
        return ProbeFail(failedPath, 0, why);
    case RoleError::Argument:
        return Usage();
    }
    InstallProbeDesk({0.008}, &g_messages, &g_drillLayer);
    // The loader skips a file it cannot open without a word; the probe
    // names it.
    for (const RoleFile& f : roles)
        if (FILE* probe = std::fopen(f.path.c_str(), "rb"))
            std::fclose(probe);
        else
            g_messages.push_back({f.path, "missing", "cannot open the file"});
    ImportBoardFiles(board, true, true);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    if (int failed = 0; !OutputFolder(out, failed)) {
        UnInstallCNCObjs();
        return failed;
    }
    GERBER_EXPORT_FILES_STRUCT files;
    GerbersExport(out.c_str(), name.c_str(), 0, &files);
    std::vector<std::string> written;
    for (const auto& f : files.FileNames)
        written.emplace_back(f);
    ReportSkipped(g_messages, roles);
    // A refused input leaves the set short, or empty: the error names that
    // file and its reason rather than the folder.
    int rc = files.FilesWritten > 0 || g_messages.empty() ? Report(out, written) : 0;
    for (const LoaderMessage& m : g_messages) {
        const auto [line, reason] = MessageReason(m);
        rc = ProbeFail(m.path, line, reason);
    }
    UnInstallCNCObjs();
    return rc;
}

[[maybe_unused]] const bool exportVerb = RegisterVerb(
    {"export",
     "ROLE=FILE... --out DIR [--name NAME] [--origin X_IN,Y_IN] [--scale PCT_X,PCT_Y] | FILE "
     "--single [--mirror-x] [--mirror-y] --out DIR | IMAGE --bitmap [--negative] [--mirror] --out "
     "FILE.gbr",
     -2, &RunExport});

} // namespace
} // namespace meridal::probe
