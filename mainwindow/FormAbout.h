#pragma once
// The about box: logo, machine picture, version, firmware, release date, the
// controller's serial number and the distributor's address, contact and web
// address. Modal; one at a time.
//
// Thread safety: user-interface thread only.

#include <QDialog>

class QLabel;
class QToolButton;

namespace meridal {
class WebPageLabel;
}

class TFormAbout : public QDialog {
public:
    explicit TFormAbout(QWidget* owner);
    ~TFormAbout() override;

    QLabel* ImageMerid = nullptr;
    QLabel* ImageMachine = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelFirmware = nullptr;
    QLabel* LabelRelease = nullptr;
    QLabel* LabelSN = nullptr;
    meridal::WebPageLabel* LabelWeb = nullptr;
    QLabel* TntStaticTextAddr = nullptr;
    QLabel* TntStaticTextContact = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
};

extern TFormAbout* FormAbout; // the open about box, null when none

// Shows the about box modally over owner; false when one is open already.
bool ShowFormAbout(QWidget* owner);
// Closes an open about box (the machine mode ends).
void CloseFormAbout();
