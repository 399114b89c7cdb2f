/*
 * Judges from a file's size and first 32 bytes whether it is a usable picture, and gives the
 * bitmap import the name of a BMP to load. GetBitmapImageFile judges first, returns a BMP's own
 * name, and sends the other kinds through Picture2BMPFile into a temporary file whose name it
 * returns. Failures come back as false, with a reason in words where the caller passes a string
 * for it.
 */
#include "foundation/ImageFiles.h"

#include <cerrno>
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

// Room for the ending zero counts: a text of 15 bytes needs size 16. A text that does not fit
// leaves out empty, since a cut path would name another file.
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

namespace {

constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Decoding a picture may take at most this much memory: a small file must not
// claim gigabytes by its header.
constexpr int kPictureAllocationLimitMB = 256;

// The kind of the file (as IsValidImageFile), and for 0 the reason.
int JudgeImageFile(const char* fileName, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return 0;
    };
    if (!fileName)
        return refuse("no file name");
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::strerror(errno));
    struct stat st {};
    unsigned char h[32];
    // fstat asks the open descriptor, so the size and the bytes read below belong to the same file
    // even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("not a regular file");
    }
    const bool read = st.st_size >= 32 && ::read(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h);
    ::close(fd);
    if (!read)
        return refuse("only " + std::to_string(st.st_size) +
                      " bytes long, too short for a picture");
    if (h[0] == 'B' && h[1] == 'M') {
        // The size field is little-endian: the bytes 36 10 0E 00 (hex) give 0x000E1036, which is
        // 921654.
        const uint32_t field = static_cast<uint32_t>(h[2]) | static_cast<uint32_t>(h[3]) << 8 |
                               static_cast<uint32_t>(h[4]) << 16 |
                               static_cast<uint32_t>(h[5]) << 24;
        // Compared in 64 bits, so a file of 4 GiB or more cannot match by its low 32 bits alone.
        if (static_cast<uint64_t>(st.st_size) == field)
            return 1;
        return refuse("a BMP whose header gives " + std::to_string(field) +
                      " bytes, but the file has " + std::to_string(st.st_size));
    }
    if (h[0] == 0xFF && h[1] == 0xD8)
        return 2;
    if (std::memcmp(h, "GIF", 3) == 0)
        return 3;
    if (std::memcmp(h, kPng, 8) == 0)
        return 4;
    return refuse("not a BMP, JPEG, GIF or PNG picture");
}

} // namespace

int IsValidImageFile(const char* fileName) {
    return JudgeImageFile(fileName, nullptr);
}

bool Picture2BMPFile(const char* pictureFile, const char* bmpFile, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (!pictureFile || !bmpFile)
        return refuse("no file name");
    QImageReader reader(Q(pictureFile));
    // The limit is one setting for the whole process, so the earlier value is kept and put back
    // straight after decoding, before any return.
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kPictureAllocationLimitMB);
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(previous);
    if (image.isNull()) {
        ErrorPrintf("Picture %s: %s\n", pictureFile, reader.errorString().toUtf8().constData());
        return refuse("the picture cannot be read: " + reader.errorString().toStdString());
    }
    // Nothing replaces bmpFile until commit; cancelling after an encoder failure leaves an
    // existing file there as it was.
    QSaveFile file(Q(bmpFile));
    if (!file.open(QIODevice::WriteOnly))
        return refuse("the BMP cannot be written: " + file.errorString().toStdString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        file.cancelWriting();
        return refuse("the BMP cannot be written: " + writer.errorString().toStdString());
    }
    if (!file.commit())
        return refuse("the BMP cannot be written: " + file.errorString().toStdString());
    // refuse returns false, so the right side both stores the reason and gives the result.
    return IsFileNameExist(bmpFile) == 1 || refuse("the BMP cannot be written");
}

bool JPG2BMPFile(const char* jpegFile, const char* bmpFile) {
    return Picture2BMPFile(jpegFile, bmpFile, nullptr);
}

bool GetBitmapImageFile(const char* imageFile, char* out, int32_t size, std::string* why) {
    // Emptied first, so a refused picture leaves no stale name in out.
    if (out && size > 0)
        out[0] = 0;
    const int kind = JudgeImageFile(imageFile, why);
    if (kind == 1) {
        if (CopyOut(out, size, imageFile))
            return true;
        if (why)
            *why = "the file name is too long";
        return false;
    }
    // JudgeImageFile has already stored the reason.
    if (kind == 0)
        return false;
    // JPEG, GIF and PNG pictures become a BMP in the private temporary folder.
    char temp[2048] = {};
    if (!GetUniqueTempFileName(temp, imageFile, ".bmp") || !temp[0]) {
        if (why)
            *why = "no temporary file can be made";
        return false;
    }
    if (!Picture2BMPFile(imageFile, temp, why))
        return false;
    if (CopyOut(out, size, temp))
        return true;
    if (why)
        *why = "the temporary file name is too long";
    return false;
}

bool CopyUnicodeFileName(char* out, int32_t size, const char16_t* name) {
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    if (!name || !*name) {
        ErrorPrintf("ANSI %s\r\n", out);
        return true;
    }
    // UTF-8 can need more bytes than the name has UTF-16 units: "Ä.bmp" is 5 units but 6 bytes, so
    // size must be at least 7.
    const QByteArray utf8 = QString::fromUtf16(name).toUtf8();
    return CopyOut(out, size, std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
