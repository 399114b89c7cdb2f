/*
 * Reads a picture, reduces it to one bit per pixel and writes it as BMP, and keeps the size and
 * resolution of an import in step while they are edited. SetBitmap has to run first, because the
 * Apply methods work from the pixel counts and aspect it stores. They store the typed value before
 * testing it, so a refused value stays in the state, where Check can report it. Sizes are held in
 * inches.
 */
#include "importers/BitmapImport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"

namespace meridal {

namespace {

bool SaveImageAtomically(const QImage& image, const char* path) {
    if (image.isNull() || !path || !*path)
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so a failed encode returns before the target path is touched.
    if (!image.save(&buffer, "BMP"))
        return false;
    return SaveBytesAtomically(path, bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

// Formats independently of the locale, with a point as decimal sign. A value too long for the
// buffer gives "?": 1e70 would need 75 characters.
std::string Fixed3(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

} // namespace

QImage ReadPictureLimited(const char* path, std::string* why) {
    if (!path || !*path) {
        if (why)
            *why = "no picture file given";
        return {};
    }
    QImageReader reader(QString::fromUtf8(path));
    // The limit is the process's; the reader takes it when it decodes.
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kBitmapAllocationLimitMB);
    QImage image = reader.read();
    // Restored even when the read failed, or later image reads in the process would inherit this
    // limit.
    QImageReader::setAllocationLimit(previous);
    if (image.isNull() && why)
        *why = reader.errorString().toStdString();
    return image;
}

QImage MonochromeBitmap(const QImage& image) {
    if (image.isNull())
        return {};
    QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
    if (mono.isNull())
        return {};
    // Whatever table the conversion chose, a set bit is a dark pixel.
    const bool zeroIsDark =
        mono.colorCount() >= 2 && qGray(mono.color(0)) < qGray(mono.color(1));
    // Inverting flips the bits, not the table. With a black, white table a black pixel is 0; it
    // becomes 1, which the table set below shows as black again.
    if (zeroIsDark)
        mono.invertPixels();
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return mono;
}

bool SaveMonochromeBmp(const QImage& mono, const char* path) {
    if (mono.format() != QImage::Format_Mono)
        return false;
    return SaveImageAtomically(mono, path);
}

void BitmapImportState::SetBitmap(int32_t w, int32_t h) {
    width = w;
    height = h;
    // An empty bitmap gets aspect 1, which avoids a division by zero here and in the Apply
    // methods.
    aspect = (w == 0 || h == 0) ? 1.0 : static_cast<double>(w) / h;
    sizeX = resX > 0 ? w / resX : 0;
    sizeY = resY > 0 ? h / resY : 0;
}

bool BitmapImportState::ApplySizeX(double typed) {
    sizeX = typed * UnitFactor();
    // Written as a negated range test so that NaN is refused too. On refusal the other size and
    // both resolutions keep their old values.
    if (!(sizeX >= minSizeX && sizeX <= deskWidth))
        return false;
    // For 600 x 300 pixels the aspect is 2: a width of 4 inches gives a height of 2 and 150 dpi
    // both ways. The derived height is not range-checked here; Check does that.
    if (preserveAspect)
        sizeY = sizeX / aspect;
    resX = width / sizeX;
    resY = sizeY > 0 ? height / sizeY : 0;
    return true;
}

bool BitmapImportState::ApplySizeY(double typed) {
    sizeY = typed * UnitFactor();
    if (!(sizeY >= minSizeY && sizeY <= deskHeight))
        return false;
    if (preserveAspect)
        sizeX = sizeY * aspect;
    resX = sizeX > 0 ? width / sizeX : 0;
    resY = height / sizeY;
    return true;
}

bool BitmapImportState::ApplyResX(double typed) {
    resX = typed;
    if (!(resX >= minResX))
        return false;
    sizeX = width / resX;
    if (preserveAspect) {
        sizeY = sizeX / aspect;
        // A derived height of 0.01 inch or less leaves resY unchanged.
        if (sizeY > 0.01)
            resY = height / sizeY;
    }
    return true;
}

bool BitmapImportState::ApplyResY(double typed) {
    resY = typed;
    if (!(resY >= minResY))
        return false;
    sizeY = height / resY;
    if (preserveAspect) {
        sizeX = sizeY * aspect;
        if (sizeX > 0.01)
            resX = width / sizeX;
    }
    return true;
}

std::string BitmapImportState::Check() const {
    const double k = metric ? 25.4 : 1.0;
    const char* unit = metric ? "mm" : "in";
    std::string failed;
    auto add = [&](const std::string& text) {
        failed += failed.empty() ? text : " && " + text;
    };
    // The metric "less than" texts carry no trailing blank.
    const std::string lessEnd = metric ? "" : " ";
    if (sizeX < minSizeX)
        add(Fixed3(sizeX * k) + unit + " < " + Fixed3(minSizeX * k) + unit + lessEnd);
    if (sizeY < minSizeY)
        add(Fixed3(sizeY * k) + unit + " < " + Fixed3(minSizeY * k) + unit + lessEnd);
    if (sizeX > deskWidth)
        add(Fixed3(sizeX * k) + unit + " > " + Fixed3(deskWidth * k) + unit + " ");
    if (sizeY > deskHeight)
        add(Fixed3(sizeY * k) + unit + " > " + Fixed3(deskHeight * k) + unit + " ");
    if (resX < minResX)
        add(Fixed3(resX) + "dpi < " + Fixed3(minResX) + "dpi ");
    if (resY < minResY)
        add(Fixed3(resY) + "dpi < " + Fixed3(minResY) + "dpi ");
    return failed.empty() ? failed : "Error(s): " + failed;
}

bool BitmapImportState::Importable() const {
    // One side above 7 pixels is enough: 8 x 1 passes, 7 x 7 does not.
    return Check().empty() && (width > 7 || height > 7);
}

double EditDoubleValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped first.
    // Parsing stops at the first foreign character: "2.5mm" gives 2.5, and text without a number
    // gives 0.
    if (i < text.size() && text[i] == '+')
        ++i;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    return r.ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

} // namespace meridal

bool ExpandBitmapImage(const char* source, const char* target) {
    std::string why;
    const QImage picture = meridal::ReadPictureLimited(source, &why);
    if (picture.isNull()) {
        ErrorPrintf("ExpandBitmapImage: '%s' cannot be read: %s\n", source ? source : "",
                    why.c_str());
        return false;
    }
    // Leaves a white border two pixels wide on each side: 100 x 50 becomes 104 x 54.
    QImage framed(picture.width() + 4, picture.height() + 4, QImage::Format_RGB32);
    if (framed.isNull())
        return false;
    framed.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&framed);
        painter.drawImage(2, 2, picture);
    }
    return meridal::SaveImageAtomically(framed, target) && IsFileNameExist(target);
}
