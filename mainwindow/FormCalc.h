#pragma once
// The calculator window: a small notepad whose line under the caret is
// evaluated when the user presses Enter; the result is written below it. Its
// text is kept between runs in "MeridCalc.TXT" of the data folder (UTF-8,
// CR LF); the angle unit lives only as long as the program.
//
// Thread safety: user-interface thread only.

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;
class QFrame;

class TFormCalc : public QWidget {
public:
    explicit TFormCalc(QWidget* owner);
    // Writes the history file.
    ~TFormCalc() override;

    QFrame* Panel1 = nullptr;
    QToolButton* TntSpeedButtonRadians = nullptr;
    QToolButton* TntSpeedButtonDegree = nullptr;
    QToolButton* TntSpeedButtonClearAll = nullptr;
    QPlainTextEdit* MemoCalc = nullptr;

    // Evaluates the caret's line (its first 254 characters) and inserts the
    // result at the caret; the Enter key then adds its own break.
    void MemoCalcKeyPress();
    void Translate();
    void UpdateSkin();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

extern TFormCalc* FormCalc; // the window, null when none
extern bool fCalcRadians;   // true: radians; false (at start): degrees

// Makes the window on first use and shows it; false when it cannot be made.
bool ShowCalc(QWidget* owner);
// Destroys the window (its text goes to the history file); false on a fault.
bool FreeCalc();
bool IsFormCalcActive();
void FormCalc_Translate();
void FormCalc_UpdateSkin();
bool InstallCalc();
bool UnInstallCalc();

namespace meridal {
// The history file's text as the edit shows it: CR LF, LF and CR CR LF are
// one break each; cut at a NUL byte and at 1 MiB.
QString DecodeCalcHistory(const QByteArray& bytes);
// The edit's text as the file keeps it: UTF-8, CR LF breaks.
QByteArray EncodeCalcHistory(const QString& text);
} // namespace meridal
