// meridal-probe image FILE [--bmp OUT]: the kind the bitmap import sees in an
// image file, and with --bmp the BMP it would work on (a BMP copied, a JPEG
// converted) written to OUT with its size.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <QImageReader>
#include <QString>

#include "foundation/ImageFiles.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

const char* const kKinds[] = {"none", "bmp", "jpeg", "gif", "png"};

int RunImage(const Args& args) {
    const std::string& file = args[0];
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--bmp" && i + 1 < args.size())
            out = args[++i];
        else
            return ProbeFail(file, 0, "unknown option " + args[i]);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ProbeFail(file, 0, std::strerror(errno));
    in.close();
    const int kind = IsValidImageFile(file.c_str());
    Emit("kind", kKinds[kind >= 0 && kind <= 4 ? kind : 0]);
    if (out.empty())
        return 0;
    bool written = false;
    if (kind == 1) {
        std::error_code error;
        written = std::filesystem::copy_file(
            file, out, std::filesystem::copy_options::overwrite_existing, error);
    } else if (kind == 2) {
        written = JPG2BMPFile(file.c_str(), out.c_str());
    } else {
        return ProbeFail(file, 0, "neither a BMP nor a JPEG");
    }
    if (!written)
        return ProbeFail(out, 0, "the BMP could not be written");
    QImageReader reader(QString::fromStdString(out));
    const QSize size = reader.size();
    if (!size.isValid())
        return ProbeFail(out, 0, reader.errorString().toStdString());
    Emit("bmp", out + " " + std::to_string(size.width()) + " " + std::to_string(size.height()));
    return 0;
}

[[maybe_unused]] const bool imageVerb =
    RegisterVerb({"image", "FILE [--bmp OUT]", -1, &RunImage});

} // namespace
} // namespace meridal::probe
