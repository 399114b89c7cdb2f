/*
 * Finds an icon for a file name by trying sources in turn: the cache, the theme icon of the MIME
 * type, a stock theme icon, and last a picture painted here. GetAssociatedIcon cuts out the
 * extension and hands over to GetDefaultSystemIcon when the MIME type gives no icon; both store
 * what they find through AddIconArray. The cache is one table behind one mutex, made by the first
 * insertion and dropped by ClearIconArray. Callers get QIcon copies, so clearing does not take
 * away icons they already hold.
 */
#include "foundation/IconCache.h"

#include <cstring>
#include <mutex>
#include <string>

#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

#include "foundation/Tarray.h"

namespace {

// One cache record: the extension as it was looked up and the icon, which
// belongs to the cache.
struct IconRecord {
    char extension[8];
    QIcon* icon;
};
static_assert(sizeof(IconRecord) == 16);

// Guards iconArray and the icons its records point to. Look-up and insertion lock separately, so
// two callers can both miss; the second insertion then finds the key and adds nothing.
std::recursive_mutex cacheMutex;
Tarray* iconArray = nullptr;

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The first four characters, ASCII case ignored.
bool Is(const std::string& ext, const char* four) {
    // Just four characters count: ".docx" matches ".DOC", while ".c" does not match ".COM" because
    // its missing places compare as 0. The text in four must be upper case, as only ext is folded.
    for (int i = 0; i < 4; ++i) {
        const char a = i < static_cast<int>(ext.size()) ? Upper(ext[static_cast<std::size_t>(i)]) : 0;
        if (a != four[i])
            return false;
    }
    return true;
}

QIcon ThemeIcon(const char* name) {
    return QIcon::fromTheme(QString::fromLatin1(name));
}

QIcon Painted(int id) {
    const bool large = id == 10201 || id == 20203;
    const int side = large ? 32 : 16;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 16 by 16 grid; u is 1 for the small picture and 2 for the large
    // one, so both share the same coordinates.
    const qreal u = side / 16.0;
    if (id == 10200 || id == 10201) {
        // A sheet with text lines.
        p.setPen(QPen(QColor(80, 80, 80), u));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3 * u, 1 * u, 10 * u, 14 * u));
        p.setPen(QPen(QColor(60, 60, 160), u));
        for (int row = 0; row < 4; ++row)
            p.drawLine(QPointF(5 * u, (4 + 3 * row) * u), QPointF(11 * u, (4 + 3 * row) * u));
    } else {
        // A board with two pads.
        p.setPen(QPen(QColor(20, 70, 20), u));
        p.setBrush(QColor(40, 140, 60));
        p.drawRect(QRectF(1 * u, 3 * u, 14 * u, 10 * u));
        p.setBrush(QColor(220, 170, 60));
        p.drawEllipse(QPointF(5 * u, 8 * u), 2 * u, 2 * u);
        p.drawEllipse(QPointF(11 * u, 8 * u), 2 * u, 2 * u);
    }
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

// The theme name for the stock table's entries; nullptr for the own icons.
const char* StockThemeName(const std::string& ext) {
    if (Is(ext, ".DOC"))
        return "x-office-document";
    for (const char* e : {".EXE", ".COM", ".BAT", ".DLL", ".SYS", ".VBX", ".OCX", ".VXD"})
        if (Is(ext, e))
            return "application-x-executable";
    if (Is(ext, ".HLP"))
        return "help-contents";
    if (Is(ext, ".INI") || Is(ext, ".INF"))
        return "text-x-generic";
    if (Is(ext, ".FON") || Is(ext, ".TTF") || Is(ext, ".FOT"))
        return "font-x-generic";
    return "unknown";
}

} // namespace

QIcon GetOwnIcon(int id) {
    switch (id) {
    case 10200:
    case 10201:
    case 20202:
    case 20203:
        return Painted(id);
    default:
        return {};
    }
}

// Characters fill the key's upper seven bytes and the size goes into the lowest: ".txt" with size
// 1 gives 0x2E54585400000001. A size outside 0 to 255 would run into the characters. Extensions
// alike in their first 7 characters, such as ".properties" and ".property", share one key.
uint64_t GetIconExtKey2(const char* extension, int size) {
    char text[8] = {};
    if (extension)
        for (int i = 0; i < 7 && extension[i]; ++i)
            text[i] = extension[i];
    for (int i = 6; i >= 0 && (text[i] == ' ' || text[i] == 0); --i)
        text[i] = 0;
    uint64_t key = 0;
    for (int j = 0; j < 7 && text[j]; ++j)
        key += static_cast<uint64_t>(static_cast<unsigned char>(Upper(text[j]))) << (56 - 8 * j);
    return key + static_cast<uint64_t>(static_cast<int64_t>(size));
}

QIcon GetIconArray(const char* extension, int size) {
    std::lock_guard<std::recursive_mutex> lock(cacheMutex);
    if (!iconArray)
        return {};
    IconRecord r{};
    if (!iconArray->GetFromKey2(GetIconExtKey2(extension, size), &r) || !r.icon)
        return {};
    // The copy is made while the lock is held, so ClearIconArray cannot delete the icon halfway
    // through.
    return *r.icon;
}

int AddIconArray(const char* extension, const QIcon& icon, int size) {
    if (icon.isNull())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(cacheMutex);
    if (!iconArray)
        iconArray = new Tarray(sizeof(IconRecord), 1, 100);
    const uint64_t key = GetIconExtKey2(extension, size);
    if (iconArray->Find2(key) >= 0)
        return 0;
    IconRecord r{};
    if (extension)
        std::strncpy(r.extension, extension, 7);
    r.icon = new QIcon(icon);
    const int inserted = iconArray->Insert(key, &r);
    // Without an insertion no record refers to the new icon, so it must be freed here.
    if (!inserted)
        delete r.icon;
    return inserted;
}

int ClearIconArray() {
    std::lock_guard<std::recursive_mutex> lock(cacheMutex);
    if (iconArray) {
        // The records hold bare pointers, so the icons are deleted while the table can still hand
        // them out.
        for (int32_t i = 0; i < iconArray->count; ++i) {
            IconRecord r{};
            if (iconArray->GetFromIndex(i, &r))
                delete r.icon;
        }
        delete iconArray;
        iconArray = nullptr;
    }
    return 1;
}

QIcon GetDefaultSystemIcon(const char* extension, int size, int* cached) {
    if (cached)
        *cached = 0;
    const std::string ext = extension ? extension : "";
    QIcon icon = GetIconArray(ext.c_str(), size);
    if (!icon.isNull()) {
        if (cached)
            *cached = 1;
        return icon;
    }
    if (Is(ext, ".TXT"))
        icon = GetOwnIcon(size ? 10201 : 10200);
    else if (Is(ext, ".MDJ"))
        icon = GetOwnIcon(size ? 20203 : 20202);
    else
        icon = ThemeIcon(StockThemeName(ext));
    // A theme may lack the stock name; the painted sheet needs no theme.
    if (icon.isNull())
        icon = GetOwnIcon(size ? 10201 : 10200);
    if (AddIconArray(ext.c_str(), icon, size) && cached)
        *cached = 1;
    return icon;
}

QIcon GetAssociatedIcon(const char* fileName, int size, int* cached) {
    if (cached)
        *cached = 0;
    const std::string name = fileName ? fileName : "";
    std::string ext;
    // Scans from the end and stops at a folder or drive separator, so "a.b/readme" has no
    // extension and "x.tar.gz" gives ".gz".
    for (std::size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '\\' || c == '/' || c == ':')
            break;
        if (c == '.') {
            ext = name.substr(i, 127);
            break;
        }
    }
    if (ext.empty())
        return GetDefaultSystemIcon(".TXT", size, cached);
    const bool always = Is(ext, ".ICO") || Is(ext, ".CUR");
    if (Is(ext, ".EXE") || Is(ext, ".COM") || Is(ext, ".BAT") || Is(ext, ".INF"))
        return GetDefaultSystemIcon(ext.c_str(), size, cached);
    // .ICO and .CUR pass by this look-up, so their MIME type is asked for on each call.
    if (!always) {
        QIcon hit = GetIconArray(ext.c_str(), size);
        if (!hit.isNull()) {
            if (cached)
                *cached = 1;
            return hit;
        }
    }
    // The desktop's association: the MIME type the extension names.
    const QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QString::fromUtf8(name.c_str()), QMimeDatabase::MatchExtension);
    QIcon icon;
    // The default type means the database does not know the extension, which is then left to the
    // stock table.
    if (type.isValid() && !type.isDefault()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull())
        return GetDefaultSystemIcon(ext.c_str(), size, cached);
    if (AddIconArray(ext.c_str(), icon, size) && cached)
        *cached = 1;
    return icon;
}
