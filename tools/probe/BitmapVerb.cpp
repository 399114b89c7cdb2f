// meridal-probe bitmap FILE [--dpi X[,Y]] [--out FILE.bmp]: the picture as the
// bitmap import prepares it: bordered in white and made one bit per pixel.
// Prints "source W H" (the picture), "bitmap W H" (the one-bit bitmap),
// "set_pixels N" (its dark pixels) and "size_in W H" at the resolution (1000
// dpi by default). An unreadable picture prints "error: FILE: reason" and
// exits 2.

#include <charconv>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QImage>

#include "importers/BitmapImport.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

bool ReadNumber(const std::string& text, double& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 1;
}

int RunBitmap(const Args& args) {
    const std::string& file = args[0];
    double dpiX = 1000, dpiY = 1000;
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dpi" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const size_t comma = v.find(',');
            const bool ok = comma == std::string::npos
                                ? ReadNumber(v, dpiX) && ReadNumber(v, dpiY)
                                : ReadNumber(v.substr(0, comma), dpiX) &&
                                      ReadNumber(v.substr(comma + 1), dpiY);
            if (!ok)
                return ProbeFail(file, 0, "--dpi needs X[,Y], each at least 1");
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else {
            return ProbeFail(file, 0, "unknown option " + args[i]);
        }
    }
    std::string why;
    const QImage source = ReadPictureLimited(file.c_str(), &why);
    if (source.isNull())
        return ProbeFail(file, 0, why.empty() ? "the picture cannot be read" : why);
    const std::string framed = (std::filesystem::temp_directory_path() /
                                ("meridal-probe-bitmap-" + std::to_string(getpid()) + ".bmp"))
                                   .string();
    const bool expanded = ExpandBitmapImage(file.c_str(), framed.c_str());
    const QImage mono = MonochromeBitmap(expanded ? ReadPictureLimited(framed.c_str()) : source);
    std::error_code ignored;
    std::filesystem::remove(framed, ignored);
    if (mono.isNull())
        return ProbeFail(file, 0, "the picture cannot be made one bit per pixel");
    if (!out.empty() && !SaveMonochromeBmp(mono, out.c_str()))
        return ProbeFail(out, 0, "the bitmap cannot be written");
    long long set = 0;
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x)
            set += mono.pixelIndex(x, y) == 1 ? 1 : 0;
    Emit("source", std::to_string(source.width()) + " " + std::to_string(source.height()));
    Emit("bitmap", std::to_string(mono.width()) + " " + std::to_string(mono.height()));
    Emit("set_pixels", set);
    Emit("size_in", FixedText(mono.width() / dpiX, 4) + " " + FixedText(mono.height() / dpiY, 4));
    return 0;
}

[[maybe_unused]] const bool registered =
    RegisterVerb({"bitmap", "FILE [--dpi X[,Y]] [--out FILE.bmp]", -1, RunBitmap});

} // namespace
} // namespace meridal::probe
