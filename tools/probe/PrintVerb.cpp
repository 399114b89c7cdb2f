// meridal-probe print ROLE=FILE... --pdf OUT.pdf [--pages ID,...] [--negative ID,...]
//                     [--mirror ID,...] [--mech ID,...] [--scale PCT_X,PCT_Y]
// Imports a board through the common loader (roles as "load"), builds the
// printed pages as the Print command does and prints them into a PDF on
// Letter paper at 600 dpi, as "Print all pages" prints to a PDF printer.
// Each page list names page slots (0 "Top Layer" .. 13 "Bottom Info 2"):
// --pages queues exactly those pages; --negative, --mirror and --mech tick
// the page's box for exactly those pages (a page left out is unticked, so
// "--mirror ''" prints the bottom pages unmirrored); --scale sets the print
// scales in percent (10 .. 1000). The options are applied as the preview's
// check boxes apply them: the pages are rebuilt, the queue kept.
// Prints `page ID "NAME" bounds L T R B queued 0|1` for every page with
// content (bounds in 1/10,000 in), then `pdf OUT.pdf pages N`. A board with
// nothing to print: "error: FILE: nothing to print", exit 2.

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "output/PrintPages.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "toolpaths/JobSystem.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

constexpr const char* kUsage =
    "usage: meridal-probe print ROLE=FILE... --pdf OUT.pdf [--pages ID,...] [--negative ID,...] "
    "[--mirror ID,...] [--mech ID,...] [--scale PCT_X,PCT_Y]";

constexpr int kPdfDpi = 600;

int Usage(const std::string& why = "wrong arguments for 'print'") {
    std::printf("%s\n", kUsage);
    std::fflush(stdout);
    return ProbeFail("meridal-probe", 0, why);
}

// "ID,ID,...": page slots of the table; "" is the empty list.
bool ParsePageList(const std::string& text, std::set<int32_t>& ids) {
    ids.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int32_t id = std::stoi(item);
        if (id >= kPrintPages)
            return false;
        ids.insert(id);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
        if (at == text.size())
            return false; // a trailing comma
    }
    return true;
}

bool ParseScales(const std::string& text, double& x, double& y) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%lf,%lf%c", &x, &y, &tail) == 2 && PrintScaleAccepted(x) &&
           PrintScaleAccepted(y);
}

struct PageLists {
    bool pagesGiven = false, negativeGiven = false, mirrorGiven = false, mechGiven = false;
    std::set<int32_t> pages, negative, mirror, mech;
};

std::vector<LoaderMessage> g_messages;
int g_drillLayer = 0;

// The queued pages with content into a PDF of Letter sheets; the number of
// pages written, -1 when the file cannot be written.
int WritePdf(const std::string& path) {
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setResolution(kPdfDpi);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    pdf.setTitle("Meridal");
    pdf.setCreator("meridal-probe");
    const QRect sheet = pdf.pageLayout().fullRectPixels(kPdfDpi);
    QPainter painter;
    int written = 0;
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages) {
        if (!p.metafile || !p.print)
            continue;
        if (written == 0) {
            if (!painter.begin(&pdf))
                return -1;
        } else if (!pdf.newPage()) {
            painter.end();
            return -1;
        }
        PaintPrintPage(painter, p, QRect(0, 0, sheet.width(), sheet.height()), kPdfDpi, kPdfDpi);
        ++written;
    }
    if (painter.isActive() && !painter.end())
        return -1;
    return written;
}

int RunPrint(const Args& args) {
    std::vector<RoleFile> files;
    std::string pdf;
    PageLists lists;
    double scaleX = 100, scaleY = 100;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        auto list = [&](bool& given, std::set<int32_t>& ids) {
            given = true;
            return ParsePageList(args[++i], ids);
        };
        if (a == "--pdf" && hasValue) {
            pdf = args[++i];
        } else if (a == "--pages" && hasValue) {
            if (!list(lists.pagesGiven, lists.pages))
                return Usage("bad page list for --pages: '" + args[i] + "'");
        } else if (a == "--negative" && hasValue) {
            if (!list(lists.negativeGiven, lists.negative))
                return Usage("bad page list for --negative: '" + args[i] + "'");
        } else if (a == "--mirror" && hasValue) {
            if (!list(lists.mirrorGiven, lists.mirror))
                return Usage("bad page list for --mirror: '" + args[i] + "'");
        } else if (a == "--mech" && hasValue) {
            if (!list(lists.mechGiven, lists.mech))
                return Usage("bad page list for --mech: '" + args[i] + "'");
        } else if (a == "--scale" && hasValue) {
            if (!ParseScales(args[++i], scaleX, scaleY))
                return Usage("bad scales for --scale (10 to 1000 %): '" + args[i] + "'");
        } else {
            const size_t eq = a.find('=');
            if (a[0] == '-' || eq == std::string::npos || eq == 0 || eq + 1 >= a.size())
                return Usage();
            files.push_back({a.substr(0, eq), a.substr(eq + 1)});
        }
    }
    if (files.empty() || pdf.empty())
        return Usage();
    // The mechanical pages never carry the outline a second time: their box
    // is disabled in the preview.
    if (lists.mech.count(4) || lists.mech.count(5))
        return Usage("--mech: pages 4 and 5 are the mechanical pages themselves");

    BoardFiles board;
    std::string failedPath, why;
    switch (AssignRoles(files, true, board, failedPath, why)) {
    case RoleError::None:
        break;
    case RoleError::File:
        return ProbeFail(failedPath, 0, why);
    case RoleError::Argument:
        return Usage();
    }
    for (const RoleFile& f : files)
        if (f.role == "gcode" || f.role == "pnp")
            return Usage("role '" + f.role + "' has nothing to print");

    // Captions are text: they need a GUI application, offscreen so that the
    // probe needs no display.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "meridal-probe";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    InstallProbeDesk({0.008}, &g_messages, &g_drillLayer);
    for (const RoleFile& f : files)
        if (FILE* probe = std::fopen(f.path.c_str(), "rb"))
            std::fclose(probe);
        else
            g_messages.push_back({f.path, "missing", "cannot open the file"});
    ImportBoardFiles(board, true, false);
    {
        std::string path, reason;
        int line = 0;
        if (!PlacePNCFiles(board, path, line, reason))
            g_messages.push_back(
                {path, "refused", line > 0 ? "line " + std::to_string(line) + ": " + reason : reason});
    }
    WaitMultiThread();
    ReportSkipped(g_messages, files);
    if (!g_messages.empty()) {
        const auto [line, reason] = MessageReason(g_messages.front());
        const std::string path = g_messages.front().path;
        UnInstallCNCObjs();
        return ProbeFail(path, line, reason);
    }

    ResetPrintPages();
    PrintScaleX = scaleX;
    PrintScaleY = scaleY;
    int rc = 0;
    if (GerberPrintAll() < 1) {
        rc = ProbeFail(files.front().path, 0, "nothing to print");
    } else {
        // As the check boxes: each changed flag rebuilds the pages and the
        // queue the user chose is kept.
        bool changed = false;
        auto apply = [&](bool given, const std::set<int32_t>& ids, int32_t PRINT_PAGE_STRUCT::*field) {
            if (!given)
                return;
            for (int32_t i = 0; i < kPrintPages; ++i) {
                const int32_t want = ids.count(i) ? 1 : 0;
                if (GerberPrintPages[i].*field != want) {
                    GerberPrintPages[i].*field = want;
                    changed = true;
                }
            }
        };
        apply(lists.negativeGiven, lists.negative, &PRINT_PAGE_STRUCT::negative);
        apply(lists.mirrorGiven, lists.mirror, &PRINT_PAGE_STRUCT::mirror);
        apply(lists.mechGiven, lists.mech, &PRINT_PAGE_STRUCT::includeMechanical);
        if (changed)
            RebuildPrintPagesKeepQueue();
        if (lists.pagesGiven) {
            for (int32_t i = 0; i < kPrintPageSlots; ++i)
                GerberPrintPages[i].print = lists.pages.count(i) && GerberPrintPages[i].metafile ? 1 : 0;
            for (int32_t id : lists.pages)
                if (!GerberPrintPages[id].metafile) {
                    rc = ProbeFail(files.front().path, 0,
                                   "page " + std::to_string(id) + " \"" + GerberPrintPages[id].name +
                                       "\" has nothing to print");
                    break;
                }
        }
    }
    if (rc == 0) {
        int queued = 0;
        for (int32_t i = 0; i < kPrintPageSlots; ++i) {
            const PRINT_PAGE_STRUCT& p = GerberPrintPages[i];
            if (!p.metafile)
                continue;
            std::printf("page %d \"%s\" bounds %d %d %d %d queued %d\n", static_cast<int>(i), p.name,
                        static_cast<int>(p.bounds[0]), static_cast<int>(p.bounds[1]),
                        static_cast<int>(p.bounds[2]), static_cast<int>(p.bounds[3]), p.print ? 1 : 0);
            queued += p.print ? 1 : 0;
        }
        std::fflush(stdout);
        if (queued == 0) {
            rc = ProbeFail(files.front().path, 0, "no page is queued");
        } else {
            const int n = WritePdf(pdf);
            if (n < 0)
                rc = ProbeFail(pdf, 0, "cannot write the PDF");
            else
                std::printf("pdf %s pages %d\n", pdf.c_str(), n);
        }
    }
    GerberPrintAllFree();
    UnInstallCNCObjs();
    return rc;
}

[[maybe_unused]] const bool printVerb = RegisterVerb(
    {"print",
     "ROLE=FILE... --pdf OUT.pdf [--pages ID,...] [--negative ID,...] [--mirror ID,...] [--mech "
     "ID,...] [--scale PCT_X,PCT_Y]",
     -2, &RunPrint});

} // namespace
} // namespace meridal::probe
