#pragma once
// "Insert Hole" and "Insert Through-Hole Pad": the size of a hole (and of the
// round pad around it) that the user inserts on the desk. Sizes are typed in
// the current units or taken from a drilling tool of the main tool table.
// The caller creates the dialog with the last used sizes, shows it modally
// and, when Accepted(), reads the sizes back and inserts the object.
//
// Thread safety: user-interface thread; modal.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TFormInsertHoleBase : public QDialog {
public:
    QLabel* TntLabel1 = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;
    QPushButton* TntSpeedButtonSelectTool = nullptr;

    // Puts a size (inches) into the hole box.
    void SetDiameter(double inches);
    // The hole box's size in inches, or the size held when it is out of range.
    double GetDiameter() const;
    double Diameter() const { return diameter_; }
    bool Accepted() const { return accepted_; }
    void TntSpeedButtonOKClick();
    void TntSpeedButtonSelectToolClick();

protected:
    TFormInsertHoleBase(QWidget* owner, double diameter);
    void AddHoleBox();
    void AddButtons();
    virtual bool AllValid() const;
    virtual void Store();
    virtual void ToolChosen(double) {}
    void UpdateOK();

    double diameter_ = 0;
    bool accepted_ = false;
};

class TFormInsertHole : public TFormInsertHoleBase {
public:
    TFormInsertHole(QWidget* owner, double diameter);
};

class TFormInsertThroughHole : public TFormInsertHoleBase {
public:
    TFormInsertThroughHole(QWidget* owner, double hole, double pad);

    QLabel* TntLabel2 = nullptr;
    QComboBox* ComboBoxPadDiameter = nullptr;

    void SetPadDiameter(double inches);
    double GetPadDiameter() const;
    double PadDiameter() const { return pad_; }

protected:
    bool AllValid() const override;
    void Store() override;
    void ToolChosen(double inches) override;

private:
    double pad_ = 0;
};
