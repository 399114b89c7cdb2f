/*
 * Turns text ids into user-interface texts of the current language. InstallLocked reads two
 * name=value lists from built-in resources; LookUpComponentText goes from a component name through
 * the first to an id and through the second to a text, while GetTranslateString starts at the id
 * and falls back to the caller's English. Look-ups hold g_listsLock shared, replacing or dropping
 * the lists holds it exclusively, and texts are handed out as copies.
 */
#include "foundation/Translate.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <strings.h>

#include <QStringDecoder>

#include "foundation/AtomicSave.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"

char szLangPrefix[8] = "EN";
bool fDisableTranslateControls = false;
bool XP_JP_Enabled = false;

namespace {

// The lists are replaced on the user-interface thread while other threads may
// be looking texts up.
std::shared_mutex g_listsLock;
// Both lists are set or both are null: InstallLocked stores them together and DropLists clears
// them together.
std::unique_ptr<QStringList> slTntComponentNameIdList;
std::unique_ptr<QStringList> slTntComponentIdTextList;

constexpr int kLineLimit = 4095;   // working buffer of a component look-up
constexpr int kResultLimit = 4094; // working buffer of a code text
constexpr int kFormatLimit = 120;

bool SameCode(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

void SetPrefix(const char* code) {
    std::strncpy(szLangPrefix, code, sizeof szLangPrefix - 1);
    szLangPrefix[sizeof szLangPrefix - 1] = 0;
}

// The value of the first line whose name (up to its first '=') equals name,
// ASCII letters folded; the line is cut to limit characters first.
bool FindValue(const QStringList* list, QStringView name, int limit, QString* value) {
    if (!list)
        return false;
    for (const QString& line : *list) {
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without '=' gives -1 here and never matches; a name of another length is passed
        // over without comparing letters.
        if (eq != name.size())
            continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Qt folds beyond ASCII; the lists fold ASCII letters only.
        bool same = true;
        // Two units may differ only when both are ASCII: 'A' matches 'a', but 'É' does not match
        // 'é'. Equal units above 0x7F still match.
        for (int i = 0; i < eq && same; ++i) {
            const char16_t a = line[i].unicode(), b = name[i].unicode();
            if (a != b && (a > 0x7F || b > 0x7F))
                same = false;
        }
        if (!same)
            continue;
        // The limit counts the name and its '=' too: a name of 10 characters and a limit of 4095
        // leave at most 4084 characters of value.
        if (value)
            *value = QStringView(line).left(limit).mid(eq + 1).toString();
        return true;
    }
    return false;
}

void DropLists() {
    slTntComponentNameIdList.reset();
    slTntComponentIdTextList.reset();
}

const char* LanguageFileFor(const char* prefix) {
    if (SameCode(prefix, "BG"))
        return "MERIDAL_LANG_BG.TXT";
    if (SameCode(prefix, "JP"))
        return "MERIDAL_LANG_JP.TXT";
    return "MERIDAL_LANG_EN.TXT";
}

// Called with the lists' lock held for writing.
bool InstallLocked() {
    if (fDisableTranslateControls)
        return false;
    // Both files are read into new lists, which are installed only when both have loaded, since
    // ids from one list need the texts of the other.
    auto names = std::make_unique<QStringList>();
    auto texts = std::make_unique<QStringList>();
    if (!SameCode(szLangPrefix, "BG") && !SameCode(szLangPrefix, "EN") &&
        !SameCode(szLangPrefix, "JP"))
        SetPrefix("EN");
    if (LoadFileTntWideList(names.get(), "COMPId.LANG") &&
        LoadFileTntWideList(texts.get(), LanguageFileFor(szLangPrefix))) {
        slTntComponentNameIdList = std::move(names);
        slTntComponentIdTextList = std::move(texts);
    } else {
        DropLists();
    }
    return true;
}

} // namespace

bool InstallTntFormList() {
    std::unique_lock lock(g_listsLock);
    return InstallLocked();
}

bool UnInstallTntFormList() {
    std::unique_lock lock(g_listsLock);
    DropLists();
    return true;
}

bool SaveFileTntWideList(const QStringList* list, const char* fileName) {
    if (!list || !fileName)
        return false;
    // Only the name: the list lands beside the program, never elsewhere.
    const char* base = std::strrchr(fileName, '/');
    base = base ? base + 1 : fileName;
    if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
        return false;
    char path[4096];
    MakeFullPathName(path, sizeof path, base);
    // The full path must end in a slash and the complete name; testing n <= b first keeps the
    // index n - b - 1 from wrapping below zero.
    const size_t n = std::strlen(path), b = std::strlen(base);
    if (n <= b || std::strcmp(path + n - b, base) != 0 || path[n - b - 1] != '/')
        return false; // too long for a path: MakeFullPathName put "?" in its place
    // The mark passes through the byte loop below like any other character and comes out as FF FE,
    // low byte first whatever the processor's own byte order.
    QString text(QChar(0xFEFF));
    for (const QString& line : *list) {
        text += line;
        text += QLatin1String("\r\n");
    }
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    const bool written = meridal::SaveBytesAtomically(path, bytes.constData(),
                                                      static_cast<uint64_t>(bytes.size()));
    return written && !list->isEmpty();
}

bool LoadFileTntWideList(QStringList* list, const char* fileName) {
    if (!list || !fileName)
        return false;
    // The resource is named by the file name without folder and extension.
    const char* base = std::strrchr(fileName, '/');
    base = base ? base + 1 : fileName;
    // Cut at the last dot and raised to upper case, "COMPId.LANG" asks for the resource "COMPID".
    std::string name(base);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    void* data = nullptr;
    uint32_t size = 0;
    if (!LoadResource2Memory(name.c_str(), "BIN_DATA", &data, &size))
        return false;
    // The flag keeps a leading byte-order mark in the text, where the loop below removes it and
    // any directly behind it. An odd last byte is left out: of 7 bytes, 6 are decoded.
    QStringDecoder decode(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
    QString text = decode(QByteArrayView(static_cast<const char*>(data), size & ~1u));
    __farfree_Ex1(&data);
    // Marks in front of the first line would make its name never match.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    // Lines end with CR LF, CR or LF; a final line end adds no empty line.
    list->clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    // For "A=1", CR, LF, "B=2" the CR at index 3 adds "A=1", the LF at 4 is skipped and the next
    // line starts at 5; "B=2" is added after the loop. Without the skip, CR LF would add an empty
    // line.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        list->append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        list->append(text.mid(start));
    return !list->isEmpty();
}

bool InitializeLanguage(char* code) {
    if (!code)
        return true;
    // An empty prefix differs from any non-empty code, so a SetLanguage("EN") that follows
    // directly loads the lists instead of returning as already current.
    if (SameCode(code, "EN")) {
        szLangPrefix[0] = 0;
    } else if (!*code) {
        szLangPrefix[0] = 0;
        std::strcpy(code, "EN");
    }
    return true;
}

bool IsSupporttedLanguage(const char* code) {
    return code && (SameCode(code, "EN") || SameCode(code, "JP"));
}

bool IsLanguage(const char* code) {
    return code && SameCode(szLangPrefix, code);
}

bool SetLanguage(const char* code) {
    if (!code)
        return false;
    // One exclusive lock covers comparison, new prefix and reload, so a look-up cannot meet the
    // new code with the old lists. InstallTntFormList must not be called here: std::shared_mutex
    // is not recursive, and this thread already holds it.
    std::unique_lock lock(g_listsLock);
    if (SameCode(code, szLangPrefix))
        return false;
    SetPrefix(code);
    // Needed while translation is off: InstallLocked then returns early, and the old language's
    // lists would stay loaded.
    DropLists();
    InstallLocked();
    return true;
}

const char* get_lang_txt() {
    if (!SameCode(szLangPrefix, "BG") && !SameCode(szLangPrefix, "EN") &&
        !SameCode(szLangPrefix, "JP"))
        SetPrefix("EN");
    return LanguageFileFor(szLangPrefix);
}

bool CheckLanguageDisabled() {
    XP_JP_Enabled = GetInt_INI(nullptr, "XP_JP", XP_JP_Enabled ? 1 : 0) != 0;
    // Systems too old for the other language do not exist here.
    return false;
}

QString GetTranslateString(const char* id, const char* english) {
    const QString fallback = english ? QString::fromUtf8(english) : QString();
    std::shared_lock lock(g_listsLock);
    if (fDisableTranslateControls || !slTntComponentNameIdList || !slTntComponentIdTextList)
        return fallback;
    // With a null or empty english the id is looked up even for "EN", since there is no text to
    // fall back on.
    if (SameCode(szLangPrefix, "EN") && english && *english)
        return fallback;
    QString candidate;
    if (!id ||
        !FindValue(slTntComponentIdTextList.get(), QString::fromUtf8(id), kResultLimit, &candidate))
        return fallback;
    // Specifiers must agree in order, not just in number: "%i of %s" against a translation with
    // "%s" before "%i" compares "%i%s" with "%s%i" and keeps english. With an empty english, only
    // a translation without specifiers passes.
    QString mine, theirs;
    const bool has1 = GetFormatString(candidate, &mine, kFormatLimit);
    const bool has2 = GetFormatString(fallback, &theirs, kFormatLimit);
    // A translation whose placeholders differ would be formatted with the
    // wrong arguments.
    if (has1 != has2 || (has1 && mine != theirs))
        return fallback;
    return PreprocessTranslateString(candidate);
}

std::string GetTranslateText(const char* id, const char* english) {
    return GetTranslateString(id, english).toStdString();
}

std::string GetTranslateText(const char* id, const char* english,
                             std::initializer_list<std::string> args) {
    // The search runs over text and never over out, so "%s: %s" with "a%s" and "b" gives "a%s: b".
    // Surplus args are dropped; placeholders without an arg stay as they are.
    const std::string text = GetTranslateText(id, english);
    std::string out;
    size_t from = 0;
    for (const std::string& arg : args) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        out.append(text, from, at - from).append(arg);
        from = at + 2;
    }
    return out.append(text, from, std::string::npos);
}

namespace {
// Hands each specifier to append, from its '%' to its first ASCII letter, and skips "%%" as a
// pair. A lone '%' counts as a start too: "50% off" gives "% o". The limit spans all specifiers
// together, so the last may be cut short.
template <typename At, typename Out>
bool ScanFormat(At at, qsizetype length, int limit, Out append) {
    int written = 0;
    bool found = false;
    for (qsizetype i = 0; i < length && written < limit; ++i) {
        if (at(i) != U'%')
            continue;
        if (i + 1 < length && at(i + 1) == U'%') {
            ++i;
            continue;
        }
        append(U'%');
        ++written;
        found = true;
        for (++i; i < length && written < limit; ++i) {
            const char32_t c = at(i);
            append(c);
            ++written;
            if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
                break;
        }
    }
    return found;
}
} // namespace

bool GetFormatString(const char* text, char* out, int limit) {
    if (!out || limit < 0)
        return false;
    out[0] = 0;
    if (!text)
        return false;
    int n = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool found = ScanFormat([bytes](qsizetype i) { return char32_t(bytes[i]); },
                                  static_cast<qsizetype>(std::strlen(text)), limit,
                                  [&](char32_t c) { out[n++] = static_cast<char>(c); });
    out[n] = 0;
    return found;
}

bool GetFormatString(const QString& text, QString* out, int limit) {
    // Built apart from *out, so out may point to text itself.
    QString result;
    const bool found =
        ScanFormat([&text](qsizetype i) { return char32_t(text[i].unicode()); }, text.size(), limit,
                   [&](char32_t c) { result.append(QChar(static_cast<char16_t>(c))); });
    if (out)
        *out = result;
    return found;
}

QString& PreprocessTranslateString(QString& text) {
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return text;
}

bool meridal::LookUpComponentText(const QString& key, QString* text) {
    // Both steps run under one shared lock, so id and text come from the same pair of lists; *text
    // is written only when both succeed.
    std::shared_lock lock(g_listsLock);
    if (fDisableTranslateControls || !slTntComponentNameIdList || !slTntComponentIdTextList)
        return false;
    QString id;
    if (!FindValue(slTntComponentNameIdList.get(), key, kLineLimit, &id))
        return false;
    QString found;
    if (!FindValue(slTntComponentIdTextList.get(), id, kLineLimit, &found))
        return false;
    if (text)
        *text = PreprocessTranslateString(found);
    return true;
}

int meridal::TntListLines(bool componentList) {
    std::shared_lock lock(g_listsLock);
    const QStringList* list =
        componentList ? slTntComponentNameIdList.get() : slTntComponentIdTextList.get();
    // 0 does not occur: LoadFileTntWideList fails on an empty list, so a loaded one has at least
    // one line.
    return list ? static_cast<int>(list->size()) : -1;
}
