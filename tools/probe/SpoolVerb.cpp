// meridal-probe spool FILE [--png OUT]: a virtual-printer spool file (page
// stream, PDF, PostScript or PBM) through the printer's intake, as a page
// reaches the desk (cropped and eroded). Prints "intake KIND", "result
// page|no_page", and for a page "resolution_dpi D", "page W H bytes_per_row
// P", "first_line Y0" and "set_pixels N". A file that does not convert prints
// "error: FILE: reason (byte N)" and exits 2.

#include <cstring>
#include <string>

#include <QImage>

#include "foundation/FarMalloc.h"
#include "importers/PageQueue.h"
#include "importers/SpoolWatcher.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunSpool(const Args& args) {
    const std::string& file = args[0];
    std::string png;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--png" && i + 1 < args.size())
            png = args[++i];
        else
            return ProbeFail(file, 0, "unknown option " + args[i]);
    }
    InstallArrayBitmapQueue();
    const SpoolIntakeResult r = ConvertSpoolFile(file.c_str(), nullptr);
    if (!r.decode.ok) {
        UnInstallArrayBitmapQueue();
        return ProbeFail(file, 0,
                         r.decode.reason + " (byte " + std::to_string(r.decode.byte) + ")");
    }
    Emit("intake", SpoolIntakeName(r.kind));
    MERID_BITMAP_INFO_STRUCT page{};
    if (!r.decode.page || !GetArrayBitmapQueueItem(&page)) {
        Emit("result", "no_page");
        UnInstallArrayBitmapQueue();
        return 0;
    }
    long long set = 0;
    for (long long i = 0; i < static_cast<long long>(page.BytesPerRow) * page.Height; ++i)
        set += __builtin_popcount(page.Bits[i]);
    Emit("result", "page");
    Emit("resolution_dpi", FixedText(page.DpiX, 0));
    Emit("page", std::to_string(page.Width) + " " + std::to_string(page.Height) +
                     " bytes_per_row " + std::to_string(page.BytesPerRow));
    Emit("first_line", static_cast<long long>(r.decode.firstLine));
    Emit("set_pixels", set);
    bool written = true;
    if (!png.empty()) {
        QImage image(page.Width, page.Height, QImage::Format_Mono);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < page.Height; ++y)
            std::memcpy(image.scanLine(y), page.Bits + static_cast<size_t>(y) * page.BytesPerRow,
                        static_cast<size_t>(page.BytesPerRow));
        written = image.save(QString::fromStdString(png), "PNG");
    }
    __farfree_Ex1(&page.Bits);
    UnInstallArrayBitmapQueue();
    return written ? 0 : ProbeFail(png, 0, "the picture cannot be written");
}

[[maybe_unused]] const bool registered =
    RegisterVerb({"spool", "FILE [--png OUT]", -1, RunSpool});

} // namespace
} // namespace meridal::probe
