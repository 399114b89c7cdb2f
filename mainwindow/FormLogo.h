#pragma once
// The splash screen: logo, machine picture, version, firmware, release date
// and the distributor's web address, fading in at program start and closed by
// the heartbeat once the main window has run a few seconds. A click fades it
// out; the web picture and label open the web page.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QLabel>
#include <QWidget>

class QTimer;

namespace meridal {

// What the splash and the about box learn from the controller link and tell
// the machine side; empty members give empty texts and do nothing.
struct IDENTITY_WINDOW_HOOKS {
    std::function<std::string()> firmwareText;  // "... firmware: v1.1.3.132"
    std::function<std::string()> serialNumber;  // "" when none is known
    std::function<void()> machineStatusChanged; // the machine-status refresh request
};
IDENTITY_WINDOW_HOOKS& GetIdentityWindowHooks();

// The splash texts' colour (0x00BBGGRR) on a background: its complement in 24
// bits, white written as 0xFEFEFE.
uint32_t SplashTextColor(uint32_t background);

// "Meridal64 v<version> "
std::string VersionLabelText();
// "Last Release: <build date> <notes>"
std::string ReleaseLabelText();

// A picture or label of the splash and the about box whose click opens the
// distributor's web page.
class WebPageLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Shows the web address as a link does: underlined, in blue.
    void ShowAsLink();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

} // namespace meridal

class TFormLogo : public QWidget {
public:
    TFormLogo();

    QLabel* ImageMerid = nullptr;
    QLabel* ImageMachine = nullptr;
    QLabel* LabelTorvaMiskelan = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelFirmware = nullptr;
    QLabel* LabelRelease = nullptr;
    QLabel* LabelWebPage = nullptr;
    QTimer* Timer1 = nullptr;

    int32_t fadeLevel = 0; // 0..255, applied as the window's opacity
    bool fadingIn = true;
    bool fadingOut = false;
    bool closed = false;    // the close handler ran
    uint32_t tickCount = 0; // __GetTime at creation

    // One 40-ms fading step (the timer's slot).
    void Timer1Timer();
    // Re-applies background and text colour from the colour map.
    void ApplyColors();
    uint32_t TextColor() const { return textColor; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    uint32_t textColor = 0;
};

extern TFormLogo* FormLogo; // the splash, null when none
extern bool fMeridLogo;     // FormLogo was made by ShowMeridLogo

// Makes and shows the splash; false when one exists or was made already.
bool ShowMeridLogo();
// Closes the splash (freed when its close handler ran, else it fades out) and
// raises the machine-status refresh request; true.
bool HideMeridLogo();
// Frees the splash at once; false when there was none.
bool CloseMeridLogo();
