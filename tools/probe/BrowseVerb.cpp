// meridal-probe browse FOLDER [--profile FILE.CGIC] [--mirror N] [--single-layer]
//                      [--handover] [--png OUT [--size W H]]
// Lists a board folder as the import browser does: the kind each file reads
// as, the D-codes Gerber files use without defining them, each preview's
// summary and size, the roles a profile gives (no Excellon dialog: drill
// files keep their own reading), the drill side, the board size and whether
// "Import" is allowed on the default desk and, with --handover, the names
// "Import" hands over. N is the mirror bit set (bit 0 negates X, bit 1 Y).
// --png renders the role files overlaid, fitted, as the preview window
// shows them (default 800 x 600).

#include <QGuiApplication>
#include <QImage>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "importui/BoardSize.h"
#include "importui/PreviewOverlay.h"
#include "foundation/NumberText.h"
#include "importui/GerberBrowser.h"
#include "odb/PickAndPlace.h"
#include "project/ImportRoles.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// The kind a file reads as; view is the preview it loaded as.
std::string Kind(const std::string& path, std::string& missing,
                 std::unique_ptr<TGerberView>& view) {
    // The readers are tried in a fixed order, Gerber, drill, placement list, and the first that
    // accepts the file decides the kind. Each try gets a new TGerberView, so nothing a failed load
    // left behind reaches the next one.
    view = std::make_unique<TGerberView>();
    if (view->LoadGerberView(path.c_str(), 0)) {
        // Each D-code is added with a leading space, as in " D12 D15", which is why RunBrowse
        // prints the text straight after the file name with no separator.
        if (view->gerber && view->gerber->gerber && view->gerber->gerber->IsMissingApertures())
            for (int32_t d : view->gerber->gerber->MissingDCodes())
                missing += " D" + std::to_string(d);
        return "gerber";
    }
    view = std::make_unique<TGerberView>();
    if (view->LoadDrill(path.c_str(), nullptr, 0))
        return "drill";
    view = std::make_unique<TGerberView>();
    if (view->LoadPNP(path.c_str(), nullptr, 0))
        return "pnp";
    // A null view tells RunBrowse that no reader took the file.
    view.reset();
    return "none";
}

bool ParseSize(const std::string& v, int& out) {
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole text must be a number, so "800px" fails. out may already hold a value when the
    // range test fails; RunBrowse stops in that case and does not use it.
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && out >= 1 && out <= 8000;
}

std::string RoleName(int list, int index) {
    // index only matters for the numbered roles: mechanical 0 becomes mech1, and info 0 becomes
    // info9. RunBrowse passes -1 as the list to reach the default branch.
    switch (list) {
    case kRoleTop:
        return "top";
    case kRoleBottom:
        return "bottom";
    case kRoleMechanical:
        return "mech" + std::to_string(index + 1);
    case kRoleStencilTop:
        return "stencil-top";
    case kRoleStencilBottom:
        return "stencil-bottom";
    case kRoleDrill:
        return "drill";
    case kRolePlacementList:
        return "pnp";
    default:
        return "info" + std::to_string(index + 9);
    }
}

int RunBrowse(const Args& args) {
    const std::string& folder = args[0];
    std::string profile;
    int mirror = 0;
    bool single = false, handover = false;
    std::string png;
    int pngW = 800, pngH = 600;
    // An option whose value is missing does not match its own branch and ends in the unknown
    // option error, as with --png in last place. All options are checked before the folder is
    // touched.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--profile" && i + 1 < args.size()) {
            profile = args[++i];
        } else if (args[i] == "--mirror" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const auto r = std::from_chars(v.data(), v.data() + v.size(), mirror);
            // Two mirror bits give the range 0 to 3; 3 sets both.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || mirror < 0 || mirror > 3)
                return ProbeFail(folder, 0, "option --mirror needs 0, 1, 2 or 3");
        } else if (args[i] == "--single-layer") {
            single = true;
        } else if (args[i] == "--handover") {
            handover = true;
        } else if (args[i] == "--png" && i + 1 < args.size()) {
            png = args[++i];
        } else if (args[i] == "--size" && i + 2 < args.size()) {
            if (!ParseSize(args[i + 1], pngW) || !ParseSize(args[i + 2], pngH))
                return ProbeFail(folder, 0, "option --size needs two sizes 1..8000");
            // Both sizes were read ahead through i + 1 and i + 2, so they are skipped here
            // together.
            i += 2;
        } else {
            return ProbeFail(folder, 0, "unknown option " + args[i]);
        }
    }
    std::error_code ec;
    // With the error_code overload a path that cannot be examined gives false instead of an
    // exception.
    if (!std::filesystem::is_directory(folder, ec))
        return ProbeFail(folder, 0, "not a folder that can be read");
    if (!profile.empty() && !std::filesystem::is_regular_file(profile, ec))
        return ProbeFail(profile, 0, "no such profile file");
    // Has to come before the folder is listed and before Kind makes its first LoadPNP call.
    InstallPickAndPlaceHooks();
    // The global and the model's constructor argument both follow --single-layer and are set
    // before any file is loaded.
    fWizardDualLayers = !single;
    GerberBrowserModel m(single ? 2 : 0);
    m.ListFolder(folder);
    if (mirror)
        m.InvertedXY(uint8_t(mirror));
    Emit("folder", m.Folder().Folder());
    Emit("entries", static_cast<long long>(m.Folder().Entries().size()));
    // A copy is sorted, so the model keeps its own row order while the file lines come out by
    // name.
    FolderFileList names = m.Folder();
    names.Sort(kColumnName, false);
    for (int row = 0; row < int(names.Entries().size()); ++row) {
        if (names.IsFolderRow(row))
            continue;
        std::string missing;
        std::unique_ptr<TGerberView> view;
        // The file is loaded afresh for this report, apart from the views the model holds in its
        // slots.
        const std::string kind = Kind(names.PathOf(row), missing, view);
        const char* fileName = names.Entries()[size_t(row)].name.c_str();
        std::printf("file %s kind %s\n", fileName, kind.c_str());
        if (!missing.empty())
            std::printf("missing_apertures %s%s\n", fileName, missing.c_str());
        // A file of kind none gets its file line and nothing more.
        if (!view)
            continue;
        std::string info;
        std::printf("info %s %s\n", fileName, view->get_info(info) ? info.c_str() : "none");
        double w = 0, h = 0;
        if (PreviewSizeInches(*view, GerberExtraBoarder, w, h))
            std::printf("size_in %s %s %s\n", fileName, FixedText(w, 3).c_str(),
                        FixedText(h, 3).c_str());
    }
    // Applied after the loop, so the file lines above are the same with and without a profile.
    if (!profile.empty())
        m.ApplyProfile(std::filesystem::absolute(profile).string());
    const BrowserRoles& r = m.Roles();
    auto name = [&](int slot) {
        const TGerberView* v = m.View(slot);
        return v ? std::filesystem::path(v->fileName).filename().string() : std::string();
    };
    // A negative slot means the role is not filled, and no line is printed for it.
    auto role = [&](const std::string& text, int slot) {
        if (slot >= 0)
            std::printf("role %s %s\n", text.c_str(), name(slot).c_str());
    };
    role("top", r.top);
    role("bottom", r.bottom);
    // n advances only on filled slots, so mechanical names have no gaps: slots 0 and 2 print as
    // mech1 and mech2. The info roles below keep their position instead, so slot 2 is info11 even
    // when 0 and 1 are empty.
    for (int k = 0, n = 0; k < kBrowserMechs; ++k)
        if (r.mech[size_t(k)] >= 0)
            role(RoleName(kRoleMechanical, n++), r.mech[size_t(k)]);
    role("stencil-top", r.stencilTop);
    role("stencil-bottom", r.stencilBottom);
    for (int d : r.drill)
        role("drill", d);
    for (int n = 0; n < kBrowserInfos; ++n)
        role(RoleName(-1, n), r.info[size_t(n)]);
    role("pnp", r.pnp);
    Emit("drill_side", r.drillSide ? "bottom" : "top");
    DRAW_DIMENSIONS board;
    // board is only read when get_dimensions has succeeded; without a board role that call is not
    // made at all.
    if (m.AnyBoardRole() && m.get_dimensions(board, false)) {
        const BoardSizeResult size = m.BoardSize();
        double w = 0, h = 0;
        BoardSizeInches(board, GerberExtraBoarder, w, h);
        std::printf("board_in %s %s\n", FixedText(w, 3).c_str(), FixedText(h, 3).c_str());
        Emit("import", size.importEnabled ? "enabled" : "disabled");
    } else {
        Emit("board_in", "none");
        Emit("import", "disabled");
    }
    if (!png.empty()) {
        // Placement lists draw their designators: text needs a GUI
        // application, and the probe stays window-free on the offscreen one.
        std::unique_ptr<QGuiApplication> app;
        // Qt allows one application object per process, so an existing one is used. A new one
        // lives in app until the end of this block, which covers the drawing and the save.
        if (!QCoreApplication::instance()) {
            // A platform already chosen in the environment is kept.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
            // these must outlast it; static storage does that.
            static int argc = 1;
            static char name[] = "meridal-probe";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QGuiApplication>(argc, argv);
        }
        QImage image(pngW, pngH, QImage::Format_RGB32);
        std::vector<OverlayItem> list;
        // The items point to views owned by the model, so m must stay alive and unchanged until
        // the picture is drawn.
        for (const OverlayEntry& e : m.OverlayList())
            list.push_back({m.View(e.slot), e.colorIndex});
        RenderOverlayFitted(image, list);
        // The format is named, so OUT is written as PNG whatever its extension.
        if (!image.save(QString::fromStdString(png), "PNG"))
            return ProbeFail(png, 0, "cannot write the picture");
        Emit("png", png);
    }
    // Import is only called for --handover, and last, so the listing is already printed when it
    // refuses.
    if (!handover)
        return 0;
    std::string error;
    if (!m.Import(&error))
        return ProbeFail(folder, 0, error);
    const GerberBrowserResult& h = m.Result();
    auto out = [](const char* text, const std::string& path) {
        if (!path.empty())
            std::printf("handover %s %s\n", text, path.c_str());
    };
    out("top", h.top);
    out("bottom", h.bottom);
    // The result carries a single mechanical file, so the name is fixed and not counted as in the
    // role lines.
    out("mech1", h.mechanical);
    for (const std::string& d : h.drills)
        out("drill", d);
    out("stencil-top", h.stencilTop);
    out("stencil-bottom", h.stencilBottom);
    // Uses the same numbering as the info role lines, so the two outputs can be matched by name.
    for (int n = 0; n < kBrowserInfos; ++n)
        out(RoleName(-1, n).c_str(), h.info[size_t(n)]);
    out("pnp", h.pickAndPlace);
    Emit("mirror", h.mirror);
    Emit("import_flag", h.importFlag ? 1 : 0);
    return 0;
}

// The constant exists so that RegisterVerb runs during static initialization. RunBrowse reads
// args[0] without a check and so relies on being called with at least one argument.
[[maybe_unused]] const bool browseVerb = RegisterVerb(
    {"browse",
     "FOLDER [--profile FILE.CGIC] [--mirror N] [--single-layer] [--handover] "
     "[--png OUT [--size W H]]",
     -1,
     &RunBrowse});

} // namespace
} // namespace meridal::probe
