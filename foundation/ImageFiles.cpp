#include "foundation/ImageFiles.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"

namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

bool CopyOut(char* out, int32_t size, const std::string& text) {
    if (!out || size <= 0)
        return false;
    if (text.size() >= static_cast<std::size_t>(size)) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

int IsValidImageFile(const char* fileName) {
    if (!fileName)
        return 0;
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    unsigned char h[32];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 32 &&
                    ::read(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h);
    ::close(fd);
    if (!ok)
        return 0;
    if (h[0] == 'B' && h[1] == 'M') {
        const uint32_t field = static_cast<uint32_t>(h[2]) | static_cast<uint32_t>(h[3]) << 8 |
                               static_cast<uint32_t>(h[4]) << 16 |
                               static_cast<uint32_t>(h[5]) << 24;
        return static_cast<uint64_t>(st.st_size) == field ? 1 : 0;
    }
    if (h[0] == 0xFF && h[1] == 0xD8)
        return 2;
    if (std::memcmp(h, "GIF", 3) == 0)
        return 3;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(h, kPng, 8) == 0)
        return 4;
    return 0;
}

bool JPG2BMPFile(const char* jpegFile, const char* bmpFile) {
    if (!jpegFile || !bmpFile)
        return false;
    QImageReader reader(Q(jpegFile), "jpeg");
    const QImage image = reader.read();
    if (image.isNull()) {
        ErrorPrintf("JPEG %s: %s\n", jpegFile, reader.errorString().toUtf8().constData());
        return false;
    }
    QSaveFile file(Q(bmpFile));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    return IsFileNameExist(bmpFile) == 1;
}

bool GetBitmapImageFile(const char* imageFile, char* out, int32_t size) {
    if (out && size > 0)
        out[0] = 0;
    switch (IsValidImageFile(imageFile)) {
    case 1:
        return CopyOut(out, size, imageFile);
    case 2: {
        char temp[2048] = {};
        if (!GetUniqueTempFileName(temp, imageFile, ".bmp") || !temp[0])
            return false;
        if (!JPG2BMPFile(imageFile, temp))
            return false;
        return CopyOut(out, size, temp);
    }
    default:
        return false;
    }
}

bool CopyUnicodeFileName(char* out, int32_t size, const char16_t* name) {
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    if (!name || !*name) {
        ErrorPrintf("ANSI %s\r\n", out);
        return true;
    }
    const QByteArray utf8 = QString::fromUtf16(name).toUtf8();
    return CopyOut(out, size, std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
