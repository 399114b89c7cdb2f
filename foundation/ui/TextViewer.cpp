/*
 * Provides two dialogs: a notepad that shows a file or a given text, and a small search box that
 * works on a text edit. Both are created on the heap and delete themselves on closing, so no
 * caller may keep a pointer to them. At most one search box exists, reached through
 * FormTextSearch, which its destructor clears. Its word passes to the next box through
 * szLastTextSearch, written on closing and read on creation.
 */
#include "foundation/ui/TextViewer.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "foundation/BusyCursor.h"
#include "foundation/Files.h"
#include "foundation/FarMalloc.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"

TFormTextSearch* FormTextSearch = nullptr;
QString szLastTextSearch;

namespace {
constexpr int kSearchTextMax = 32;
constexpr int kSearchWordMax = 127;

QChar Fold(QChar c) {
    const char16_t u = c.unicode();
    // Only a to z are folded, so 'a' (97) becomes 'A' (65), while an accented letter matches only
    // its own case.
    return u >= 'a' && u <= 'z' ? QChar(static_cast<char16_t>(u - 32)) : c;
}

// Position of word in text from `from` on, ASCII letters folded; -1 when
// absent. Positions are the text's own.
qsizetype FindFolded(const QString& text, const QString& word, qsizetype from) {
    if (word.isEmpty())
        return -1;
    // The bound keeps text[i + j] inside the text, and a word longer than the text is never
    // compared. Looking for "bc" in "abcABC" from 3 gives 4.
    for (qsizetype i = std::max<qsizetype>(from, 0); i + word.size() <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < word.size() && Fold(text[i + j]) == Fold(word[j]))
            ++j;
        if (j == word.size())
            return i;
    }
    return -1;
}
} // namespace

meridal::TextViewerHooks& meridal::GetTextViewerHooks() {
    // One set of hooks for the whole program; the reference lets a caller fill it in.
    static TextViewerHooks hooks;
    return hooks;
}

TFormNotepad::TFormNotepad(QWidget* owner, const char* fileName, bool readOnly,
                           const QString* text, const QString* caption)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("FormNotepad");
    meridal::SetVclClass(this, "TFormNotepad");
    setWindowTitle(QStringLiteral("Notepad"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setAttribute(Qt::WA_DeleteOnClose);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setFrameShape(QFrame::NoFrame);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    Memo->setFont(mono);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    resize(506, 478);
    // Translation needs the controls to exist, and it runs before the file name, the caption or
    // the text is put in, so those stay as given.
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    CursorWAIT();
    // A file name takes precedence over text. If the file can't be loaded the window still opens,
    // empty, under the file's name.
    if (fileName) {
        char* bytes = nullptr;
        uint32_t size = 0;
        if (LoadFileInMemory(fileName, &bytes, &size) && bytes)
            Memo->setPlainText(QString::fromUtf8(bytes, static_cast<qsizetype>(size)));
        // fromUtf8 has made its own copy, so the loaded buffer can be released here.
        if (bytes)
            __farfree_Ex1(&bytes);
        setWindowTitle(QString::fromUtf8(fileName));
    } else if (text) {
        Memo->setPlainText(*text);
    }
    // Set last, so that a caption replaces the file name as title.
    if (caption)
        setWindowTitle(*caption);
    Memo->setReadOnly(readOnly);
    if (owner) {
        const QRect o = owner->window()->frameGeometry();
        // A 506 x 478 window over an owner centred at 500, 400 goes to 247, 161.
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
    CursorARROW();
}

bool ShowNotepad(QWidget* owner, const char* fileName, bool readOnly) {
    auto* viewer = new TFormNotepad(owner, fileName, readOnly, nullptr, nullptr);
    viewer->show();
    return true;
}

bool ShowNotepad(QWidget* owner, const QString& text, const QString& caption, bool readOnly,
                 bool modal) {
    auto* viewer = new TFormNotepad(owner, nullptr, readOnly, &text, &caption);
    if (!modal) {
        viewer->show();
        return true;
    }
    auto& hooks = meridal::GetTextViewerHooks();
    // The two hooks bracket the modal loop, and either may be unset. After exec returns the viewer
    // is gone and must not be touched.
    if (hooks.popUpOpened)
        hooks.popUpOpened();
    viewer->exec(); // frees itself on closing
    if (hooks.popUpClosed)
        hooks.popUpClosed();
    return true;
}

TFormTextSearch::TFormTextSearch(QWidget* owner, QPlainTextEdit* edit, TextSearchKeyDown keyDown)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), edit_(edit),
      keyDown_(std::move(keyDown)) {
    setObjectName("FormTextSearch");
    meridal::SetVclClass(this, "TFormTextSearch");
    setWindowTitle(QStringLiteral("Text Search"));
    setAttribute(Qt::WA_DeleteOnClose);
    EditTextSearch = new QLineEdit(this);
    EditTextSearch->setObjectName("EditTextSearch");
    QFont bold = EditTextSearch->font();
    bold.setBold(true);
    EditTextSearch->setFont(bold);
    TntSpeedButtonSearchNext = new QPushButton(this);
    TntSpeedButtonSearchNext->setObjectName("TntSpeedButtonSearchNext");
    meridal::SetVclClass(TntSpeedButtonSearchNext, "TTntSpeedButton");
    TntSpeedButtonSearchNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(EditTextSearch, 1);
    layout->addWidget(TntSpeedButtonSearchNext);
    resize(147, 31);
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    // The limit is set before the text, so a remembered word is held to it as well.
    EditTextSearch->setMaxLength(kSearchTextMax);
    EditTextSearch->setText(szLastTextSearch);
    EditTextSearch->installEventFilter(this);
    connect(TntSpeedButtonSearchNext, &QPushButton::clicked, this, [this] { SearchNext(); });
}

TFormTextSearch::~TFormTextSearch() {
    closing_ = true;
    // The owner may delete the box without closing it; clearing the pointer here covers that way
    // too.
    if (FormTextSearch == this)
        FormTextSearch = nullptr;
}

void TFormTextSearch::showEvent(QShowEvent* event) {
    if (edit_) {
        // Over the searched edit's own top-left corner.
        move(edit_->mapToGlobal(QPoint(edit_->x(), edit_->y())));
    }
    QDialog::showEvent(event);
}

void TFormTextSearch::closeEvent(QCloseEvent* event) {
    szLastTextSearch = EditTextSearch->text().left(kSearchTextMax);
    // Set before the base class goes on, because hiding the box takes away its activation and
    // changeEvent would otherwise call close again.
    closing_ = true;
    QDialog::closeEvent(event);
}

void TFormTextSearch::changeEvent(QEvent* event) {
    // The box closes as soon as another window becomes active. Being visible is required, so
    // changes before it is shown don't close it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !closing_ &&
        isVisible())
        close();
    QDialog::changeEvent(event);
}

bool TFormTextSearch::eventFilter(QObject* watched, QEvent* event) {
    // The keys are caught before the line edit and the dialog see them; returning true stops them
    // there, so Enter searches and leaves the box open.
    if (watched == EditTextSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchNext();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFormTextSearch::SearchNext() {
    if (!edit_)
        return false;
    const QString word = EditTextSearch->text().left(kSearchWordMax);
    if (word.isEmpty())
        return false;
    const QTextCursor cursor = edit_->textCursor();
    // This comes to the selection's end: with a match selected from 10 to 14 the search goes on at
    // 14 and doesn't find the same one again.
    const qsizetype start = cursor.selectionStart() + (cursor.selectionEnd() - cursor.selectionStart());
    const QString text = edit_->toPlainText();
    qsizetype at = FindFolded(text, word, start);
    // Past the last match the search starts again at the top, where it may come back to a sole
    // match. From 0 the whole text has been searched already, so there is no second pass.
    if (at < 0 && start > 0)
        at = FindFolded(text, word, 0);
    if (at < 0)
        return false;
    QTextCursor select(edit_->document());
    // The first call sets the anchor, the second extends the selection to the end of the word,
    // which is where the next search begins.
    select.setPosition(static_cast<int>(at));
    select.setPosition(static_cast<int>(at + word.size()), QTextCursor::KeepAnchor);
    edit_->setTextCursor(select);
    // Called only after a match has been selected, so the callback finds the edit at its new
    // place.
    if (keyDown_)
        keyDown_(0, Qt::NoModifier);
    return true;
}

bool ShowTextSearch(QWidget* owner, QPlainTextEdit* edit, TextSearchKeyDown keyDown) {
    // A box that exists is reused as it is: it keeps its first edit and callback, and those passed
    // now are not taken up.
    if (!FormTextSearch)
        FormTextSearch = new TFormTextSearch(owner, edit, std::move(keyDown));
    FormTextSearch->show();
    FormTextSearch->raise();
    return true;
}

bool CloseTextSearch() {
    if (!FormTextSearch)
        return false;
    // Closing goes through closeEvent, which stores the word for the next box.
    FormTextSearch->close();
    return true;
}
