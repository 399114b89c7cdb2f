#pragma once
// "Breakout Tab Setup": the width of the breakout tabs that hold a board in
// its panel, picked from a list or typed (mil, or mm in metric units).
//
// Thread safety: user-interface thread; modal.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TFormBreakoutTabSetup : public QDialog {
public:
    explicit TFormBreakoutTabSetup(QWidget* owner);

    QLabel* TntLabel1 = nullptr;
    QComboBox* ComboBoxTabSize = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;

    // Stores a valid width (BreakoutTabSize when it differs, and always
    // DefaultBreakoutTabSize) and closes; an invalid one does nothing.
    void TntSpeedButtonOKClick();
    bool Changed() const { return changed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ComboBoxTabSizeChange();
    double Width() const;
    bool changed_ = false;
};

extern TFormBreakoutTabSetup* FormBreakoutTabSetup;

// Shows the dialog modally; true when the tab width changed (the caller then
// rebuilds the tabs).
bool ShowFormBreakoutTabSetup(QWidget* owner);
