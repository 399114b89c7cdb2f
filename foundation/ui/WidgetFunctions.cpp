/*
 * Helpers for widgets and dialogs: they fill the backgrounds of a form's controls, carry out
 * clipboard and delete keys on edits, copy a control's text into an allocated block, and point a
 * file dialog at a folder. The groups work independently of one another. The two key handlers
 * share a convention: the key comes by pointer and is set to 0 once it is consumed, while false
 * means it was left unchanged for the caller.
 */
#include "foundation/ui/WidgetFunctions.h"

#include <cstring>
#include <string>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

#include "foundation/FarMalloc.h"

// While true, SetControlStyleOpaque changes nothing; controls it has already filled stay as they
// are.
bool fDisableControlStyleOpaque = false;

namespace {

// Without the property this is the nearest class known to Qt's meta object, so an unmarked push
// button is "QPushButton" and matches none of the names in Walk.
QString ClassOf(const QObject* o) {
    const QVariant v = o->property("vclClass");
    return v.isValid() ? v.toString() : QString::fromLatin1(o->metaObject()->className());
}

// An opaque control covers what lies behind it. Qt's own opaque-paint flag
// would skip the background of a widget that paints none itself (a form, a
// panel), leaving the desk and earlier text on the screen; so the widget
// fills its background from its palette instead.
void Opaque(QWidget* w, bool buffered) {
    w->setAutoFillBackground(true);
    // Qt's backing store buffers every widget; the flag marks what was asked.
    if (buffered)
        w->setProperty("doubleBuffered", true);
}

// Visits the direct children and goes deeper only through frames. form is given for the outermost
// call alone, so a frame itself is not filled, only the controls on it.
void Walk(QObject* component, QWidget* form) {
    if (form)
        Opaque(form, true);
    // Both lists get the same background fill; they differ only in the "doubleBuffered" property.
    static const char* const kBuffered[] = {
        "TPanel",         "TTntCheckBox",    "TTntGroupBox", "TTntStaticText", "TTntButton",
        "TTntBitBtn",     "TTntRadioButton", "TTabSheet",    "TTntRadioGroup", "TTntToolBar"};
    static const char* const kOpaqueOnly[] = {"TPaintBox", "TTntSpeedButton", "TToolButton"};
    for (QObject* child : component->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        const QString cls = ClassOf(w).left(254);
        if (cls.left(6).compare(QLatin1String("TFrame"), Qt::CaseInsensitive) == 0) {
            Walk(w, nullptr);
            continue;
        }
        bool done = false;
        for (const char* c : kBuffered)
            if (cls == QLatin1String(c)) {
                Opaque(w, true);
                done = true;
            }
        for (const char* c : kOpaqueOnly)
            if (!done && cls == QLatin1String(c)) {
                Opaque(w, false);
                done = true;
            }
        // Labels go the other way: they are not filled, so what lies behind them can show through.
        if (!done && cls == QLatin1String("TTntLabel")) {
            w->setAttribute(Qt::WA_OpaquePaintEvent, false);
            w->setAttribute(Qt::WA_TranslucentBackground, true);
        }
    }
}

} // namespace

// Returns true in every case, so the result does not tell whether a control was changed.
bool SetControlStyleOpaque(QWidget* control) {
    if (fDisableControlStyleOpaque || !control)
        return true;
    Walk(control, control);
    return true;
}

bool EditKeyPressHandler(QWidget* edit, char16_t* key) {
    // These are the control characters of Ctrl+V, Ctrl+C and Ctrl+A, each the letter's place in
    // the alphabet: V is the 22nd.
    if (!key || (*key != 22 && *key != 3 && *key != 1))
        return false;
    auto* line = qobject_cast<QLineEdit*>(edit);
    auto* plain = qobject_cast<QPlainTextEdit*>(edit);
    auto* rich = qobject_cast<QTextEdit*>(edit);
    switch (*key) {
    case 22:
        if (line)
            line->paste();
        else if (plain)
            plain->paste();
        else if (rich)
            rich->paste();
        break;
    case 3:
        if (line)
            line->copy();
        else if (plain)
            plain->copy();
        else if (rich)
            rich->copy();
        break;
    // Only 1 can arrive here, since the test at the top let no other value through.
    default:
        if (line)
            line->selectAll();
        else if (plain)
            plain->selectAll();
        else if (rich)
            rich->selectAll();
        break;
    }
    *key = 0;
    return true;
}

bool EditKeyUpHandler(QWidget* edit, int* key, Qt::KeyboardModifiers shift) {
    if (!key)
        return false;
    auto* line = qobject_cast<QLineEdit*>(edit);
    auto* plain = qobject_cast<QPlainTextEdit*>(edit);
    if (*key == 'C' && (shift & Qt::ControlModifier)) {
        if (line)
            line->copy();
        else if (plain)
            plain->copy();
    } else if (*key == 46 || *key == Qt::Key_Delete) {
        // With no selection a line edit loses the character right of the cursor, while a plain
        // edit stays unchanged. textCursor() returns a copy, but removing through it edits the
        // document itself.
        if (line)
            line->del();
        else if (plain)
            plain->textCursor().removeSelectedText();
    } else {
        return false;
    }
    *key = 0;
    return true;
}

// On success the caller owns the block, which comes from __farmalloc. Both outputs are cleared
// first, so each failure leaves null and 0.
bool GetTextUnicode(QWidget* control, char16_t** text, int32_t* length) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    if (!control || !text)
        return false;
    QString s;
    if (auto* line = qobject_cast<QLineEdit*>(control))
        s = line->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        s = plain->toPlainText();
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        s = rich->toPlainText();
    else
        s = control->windowTitle();
    // An empty text counts as failure, just as a failed allocation does.
    if (s.isEmpty())
        return false;
    // Two bytes per UTF-16 unit plus 34 spare: "abc" takes 40 bytes, 6 of text and 34 that stay
    // zero and so terminate it.
    const std::size_t bytes = 2 * static_cast<std::size_t>(s.size()) + 34;
    auto* block = static_cast<char16_t*>(__farmalloc(bytes));
    if (!block)
        return false;
    std::memset(block, 0, bytes);
    std::memcpy(block, s.utf16(), 2 * static_cast<std::size_t>(s.size()));
    *text = block;
    // Counts UTF-16 units without the terminator, so a character outside the basic plane counts as
    // two.
    if (length)
        *length = static_cast<int32_t>(s.size());
    return true;
}

// "//srv//a" becomes "//srv/a": the separator at index 1 is kept, so a leading pair survives,
// while later runs shrink to their first character. Null gives an empty string, and input beyond
// 259 bytes is cut before collapsing.
std::string meridal::CollapseDirSeparators(const char* folder) {
    std::string in = folder ? folder : "";
    if (in.size() > 259)
        in.resize(259);
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const bool sep = c == '/' || c == '\\';
        // A pair after the first character is one separator.
        if (sep && i > 1 && !out.empty() && (out.back() == '/' || out.back() == '\\'))
            continue;
        out += c;
    }
    return out;
}

void SetDir(QFileDialog* dialog, const char* folder) {
    if (!dialog)
        return;
    // When opening, the folder must exist before it is made current; when saving, the change is
    // tried without that check.
    const bool test = dialog->acceptMode() != QFileDialog::AcceptSave;
    const std::string dir = meridal::CollapseDirSeparators(folder);
    if (!dir.empty()) {
        std::string bare = dir;
        // "/tmp/" becomes "/tmp", while the root "/" keeps its only character.
        if (bare.size() > 1 && (bare.back() == '/' || bare.back() == '\\'))
            bare.pop_back();
        if (!test || QFileInfo(QString::fromStdString(bare)).isDir())
            QDir::setCurrent(QString::fromStdString(bare));
    }
    // Read before the directory changes below. Without a chosen file Qt may report the current
    // folder here, hence the isDir test.
    const QStringList selected = dialog->selectedFiles();
    QString name = selected.isEmpty() ? QString() : selected.first();
    if (!name.isEmpty() && !QFileInfo(name).isDir()) {
        // Keeps the part after the last separator: in "/home/a/x.txt" cut is 7, leaving "x.txt".
        // With no separator cut is -1 and the whole name stays.
        const qsizetype cut =
            std::max({name.lastIndexOf('/'), name.lastIndexOf('\\'), name.lastIndexOf(':')});
        name = name.mid(cut + 1);
        if (!name.isEmpty()) {
            QString joined = QString::fromStdString(dir);
            if (!joined.endsWith('/') && !joined.endsWith('\\'))
                joined += QLatin1Char('/');
            dialog->selectFile(joined + name);
        }
    }
    dialog->setDirectory(QString::fromStdString(dir));
}
