#pragma once
// The machine message box: a modal, always-on-top box with the buttons and
// icon of its type, an "Emergency Stop" button in CNC mode, the spindle Skip
// button, an OK button that waits for a machine input (input-watch mode) and
// a fixture picture. MessageBoxNC (machine/MessageBoxNC.h) reaches it once
// InstallMessageBoxNC has run.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

class TFormMsgBoxNC : public QDialog {
    Q_OBJECT
public:
    TFormMsgBoxNC(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                  uint32_t extraFlags, uint32_t* extra);
    ~TFormMsgBoxNC() override;

    QLabel* TextMsg = nullptr;
    QLabel* ImageIcon = nullptr;
    QLabel* ImagePlasticFixture = nullptr;
    QWidget* TntPanelB = nullptr;
    QPushButton* TntSpeedButton1 = nullptr;
    QPushButton* TntSpeedButton2 = nullptr;
    QPushButton* TntSpeedButton3 = nullptr;
    QPushButton* TntSpeedButton4 = nullptr;
    QToolButton* TntSpeedButtonVoice = nullptr;
    QWidget* PaintBoxLED = nullptr;
    QWidget* TntPanelR = nullptr;
    QPushButton* TntSpeedButtonEmStop = nullptr;
    QPushButton* TntSpeedButtonGetToolATC = nullptr;
    QPushButton* TntSpeedButtonToolLife = nullptr;
    QTimer* Timer1 = nullptr; // the input watch, 50 ms
    QMenu* TntPopupMenuGetToolATC = nullptr;

    int Result = 2;

    void SetButtonState(QPushButton* button, const QString& caption, int result, bool visible);
    void MyAdjustSize();
    QAction* GetMenuItemTH(int n) const;
    void ShowGetToolATC();
    uint32_t Type() const { return type_; }
    // One tick of the input watch (the 50 ms timer's slot).
    void Timer1Timer();

protected:
    void keyPressEvent(QKeyEvent* event) override; // FormKeyDown
    void showEvent(QShowEvent* event) override;    // FormShow
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void reject() override;                        // Esc goes through FormKeyDown

private:
    void ButtonClick(QPushButton* button);
    void FormClose();
    // Starts reading the message aloud; true when it started.
    bool SpeakText();

    uint32_t type_ = 0, flags_ = 0;
    uint32_t* extra_ = nullptr; // kept, never read
    QString textCopy_;          // at most 4,096 characters, for reading aloud
    bool firstShow_ = true;
    bool closed_ = false;
    bool speaking_ = false;
    int inputChanges_ = 0;
    int32_t lastInputs_ = 0;
    QAction* getTH_[26] = {};
};

// The box now open (a nested box replaces it and clears it on closing).
extern TFormMsgBoxNC* FormMsgBoxNC;

// Shows a box modally and returns its result (see MessageBoxNC).
int MessageBoxNC(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                 uint32_t extraFlags, uint32_t* extra);
// Closes the open box when it belongs to owner (null: any owner).
void CloseFormMsgBoxNC(QWidget* owner);

namespace meridal {
// Makes MessageBoxNC of the logic show this box; owner is the main window
// through the given function (null: no owner).
void InstallMessageBoxNC(QWidget* (*owner)());
} // namespace meridal
