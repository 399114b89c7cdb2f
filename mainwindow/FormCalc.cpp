/*
 * Runs a calculator notepad: a top-level window with a text edit in which Enter evaluates the
 * current line and writes the result below it. ShowCalc creates the single window on first use and
 * keeps it in the global FormCalc, closing only hides it, and FreeCalc destroys it. The
 * constructor loads the history text from disk and the destructor writes it back, so the notes
 * survive between sessions. The two unit buttons set fCalcRadians, which each evaluation reads.
 */
#include "mainwindow/FormCalc.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AtomicSave.h"
#include "foundation/Calculator.h"
#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TranslateControls.h"
#include "platform/Platform.h"

TFormCalc* FormCalc = nullptr;
// Lives outside the window, so a window created again after FreeCalc starts with the unit last
// chosen.
bool fCalcRadians = false;

namespace {

// Limits what is read and decoded from the history file to 1 MiB; the rest of a longer file is
// ignored.
constexpr qsizetype kMaxHistoryBytes = 1 << 20;
// Counted in UTF-16 units before encoding, so a line sent as UTF-8 can take more bytes than this.
constexpr int kMaxLine = 254;

std::string HistoryPath() {
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, "MeridCalc.TXT");
    return path;
}

// Allocates the full limit, then shrinks to the count really read. A file that can't be opened
// gives an empty array, which the constructor treats as no history.
QByteArray ReadHistory(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    QByteArray bytes(kMaxHistoryBytes, Qt::Uninitialized);
    in.read(bytes.data(), kMaxHistoryBytes);
    bytes.resize(static_cast<qsizetype>(in.gcount()));
    return bytes;
}

QToolButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    return b;
}

} // namespace

namespace meridal {

// Turns the stored bytes into text with plain \n breaks. Anything from the first NUL on is
// dropped.
QString DecodeCalcHistory(const QByteArray& raw) {
    QByteArray bytes = raw.left(kMaxHistoryBytes);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    // The longest sequence must go first: "a\r\r\nb" becomes "a\nb" here, while starting with \r\n
    // would leave a stray \r that the last step turns into a second break.
    bytes.replace("\r\r\n", "\n");
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return QString::fromUtf8(bytes);
}

QByteArray EncodeCalcHistory(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // Reduces existing \r\n pairs first, otherwise the next step would expand them to \r\r\n.
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

} // namespace meridal

TFormCalc::TFormCalc(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("FormCalc"));
    setWindowTitle(QStringLiteral("Meridal Calculator"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(4, 2, 4, 2);
    TntSpeedButtonRadians = Button(Panel1, "TntSpeedButtonRadians", QStringLiteral("Radians"));
    TntSpeedButtonDegree = Button(Panel1, "TntSpeedButtonDegree", QString::fromUtf8("Degree °"));
    TntSpeedButtonClearAll = Button(Panel1, "TntSpeedButtonClearAll", QStringLiteral("Clear All"));
    auto* unit = new QButtonGroup(this);
    for (QToolButton* b : {TntSpeedButtonRadians, TntSpeedButtonDegree}) {
        b->setCheckable(true);
        b->setAutoRaise(true);
        unit->addButton(b);
    }
    unit->setExclusive(true);
    TntSpeedButtonClearAll->setAutoRaise(true);
    bar->addWidget(TntSpeedButtonRadians);
    bar->addWidget(TntSpeedButtonDegree);
    bar->addStretch(1);
    bar->addWidget(TntSpeedButtonClearAll);
    layout->addWidget(Panel1);
    MemoCalc = new QPlainTextEdit(this);
    MemoCalc->setObjectName(QStringLiteral("MemoCalc"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(16);
    MemoCalc->setFont(fixed);
    MemoCalc->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars always: the notepad's frame stays the same however
    // long or wide its lines grow.
    MemoCalc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoCalc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selection stays visible while another window has the focus.
    QPalette keep = MemoCalc->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        keep.setColor(QPalette::Inactive, role, keep.color(QPalette::Active, role));
    MemoCalc->setPalette(keep);
    // The edit has the focus while the user types, so its keys have to be caught here to see Enter
    // and Esc before it does.
    MemoCalc->installEventFilter(this);
    layout->addWidget(MemoCalc, 1);

    // Bound to clicked, which setChecked doesn't emit, so setting the initial state below leaves
    // fCalcRadians alone.
    connect(TntSpeedButtonRadians, &QToolButton::clicked, this,
            [this] { fCalcRadians = TntSpeedButtonRadians->isChecked(); });
    connect(TntSpeedButtonDegree, &QToolButton::clicked, this,
            [this] { fCalcRadians = !TntSpeedButtonDegree->isChecked(); });
    connect(TntSpeedButtonClearAll, &QToolButton::clicked, MemoCalc, &QPlainTextEdit::clear);

    TranslateControls(this, true);
    resize(440, 278);
    if (owner) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    // Comes after the centring on the owner, so that position serves only as the starting point
    // for the bounds read here.
    ReadDefaultBounds(this, "Calculator", false);
    UpdateSkin();
    TntSpeedButtonDegree->setChecked(!fCalcRadians);
    TntSpeedButtonRadians->setChecked(fCalcRadians);

    const QByteArray history = ReadHistory(HistoryPath());
    if (!history.isEmpty()) {
        MemoCalc->setPlainText(meridal::DecodeCalcHistory(history));
        // Puts the cursor after the old text so that typing continues there.
        MemoCalc->moveCursor(QTextCursor::End);
        MemoCalc->ensureCursorVisible();
    }
}

TFormCalc::~TFormCalc() {
    // The edit is still alive here, because child widgets are deleted later, in the base class
    // destructor.
    const QByteArray bytes = meridal::EncodeCalcHistory(MemoCalc->toPlainText());
    if (!meridal::SaveBytesAtomically(HistoryPath().c_str(), bytes.constData(),
                                      static_cast<uint64_t>(bytes.size())))
        ErrorPrintf("The calculator's history could not be written\n");
    // The owner is the Qt parent and may delete this window itself. Clearing the global lets
    // ShowCalc build a new one and keeps FreeCalc from deleting it twice.
    if (FormCalc == this)
        FormCalc = nullptr;
}

// Runs before the edit handles Enter. With the cursor after "2+2" it inserts a break, " = 4" and
// another break; the edit's own break then leaves an empty line before the next input.
void TFormCalc::MemoCalcKeyPress() {
    QTextCursor cursor = MemoCalc->textCursor();
    const QTextBlock block = cursor.block();
    if (!block.isValid())
        return;
    // The evaluator reads one byte per character, and a quoted character is
    // its code from 0 to 255: a line whose characters all have such a code
    // goes as those codes (Latin-1), so 'é' gives 233 and not two bytes that
    // fail the quote. A line with any other character goes as UTF-8, where a
    // quoted one fails, as a character without a code must.
    const QString text = block.text().left(kMaxLine);
    const bool bytes = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray line = bytes ? text.toLatin1() : text.toUtf8();
    try {
        // The argument is true for degrees, hence the negation.
        TCalcClass calc(!fCalcRadians);
        double value = 0;
        char text[64];
        if (calc.CalcStringText(line.constData(), &value))
            std::snprintf(text, sizeof text, "\n = %.15g\n", value);
        else
            std::snprintf(text, sizeof text, "\n = Error\n");
        MemoCalc->insertPlainText(QString::fromLatin1(text));
    } catch (...) {
        // The exception ends here, since it must not pass through Qt's event dispatch. Enter still
        // adds its break.
        meridal::platform::Beep(0);
    }
}

// Enter is passed on after the evaluation, while Esc is consumed because the window is closing.
// Key_Enter is the one on the numeric keypad.
bool TFormCalc::eventFilter(QObject* watched, QEvent* e) {
    if (watched == MemoCalc && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            MemoCalcKeyPress(); // the edit then adds its own break
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Covers Esc when the focus is outside the edit, for instance on a button; inside the edit the
// filter takes it first.
void TFormCalc::keyPressEvent(QKeyEvent* e) {
    // Esc closes the window, as it closes the program's dialogs.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFormCalc::closeEvent(QCloseEvent* e) {
    WriteDefaultBounds(this, "Calculator");
    e->accept(); // hidden; the window stays for the next ShowCalc
}

void TFormCalc::Translate() {
    TranslateControls(this, true);
}

void TFormCalc::UpdateSkin() {
    // The skins style every window through the application's style sheet.
}

// The owner matters only when the window is created; later calls show the existing window again
// with its text intact.
bool ShowCalc(QWidget* owner) {
    if (!FormCalc)
        FormCalc = new TFormCalc(owner);
    FormCalc->show();
    FormCalc->raise();
    FormCalc->activateWindow();
    return true;
}

// Having no window counts as success. False means that an exception was caught on the way.
bool FreeCalc() {
    if (!FormCalc)
        return true;
    bool ok = true;
    try {
        // Closing first lets closeEvent store the window bounds, as the destructor saves only the
        // text.
        FormCalc->close();
        delete FormCalc;
    } catch (...) {
        meridal::platform::Beep(0);
        ok = false;
    }
    FormCalc = nullptr;
    return ok;
}

bool IsFormCalcActive() {
    return FormCalc && QApplication::activeWindow() == FormCalc;
}

// Does nothing without a window, as the constructor translates a new one itself.
void FormCalc_Translate() {
    if (FormCalc)
        FormCalc->Translate();
}

void FormCalc_UpdateSkin() {
    if (FormCalc)
        FormCalc->UpdateSkin();
}

bool InstallCalc() {
    return true;
}

bool UnInstallCalc() {
    return true;
}
