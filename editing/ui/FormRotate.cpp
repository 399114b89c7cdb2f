/*
 * Turns and shifts the selected objects step by step from a modal dialog. Each button click reads
 * its step from the edit, brings it into range, stores the undo record if this opening has none
 * yet, and then calls RotateSelectedObjects or MoveSelectedObjects. The steps live in two globals,
 * so the next opening starts with the last ones used. The edits show the step in display form, but
 * the globals keep degrees and inches.
 */
#include "editing/ui/FormRotate.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "editing/DeskEditing.h"
#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "project/Undo.h"

double rotate_angle_step = 90.0;
double move_objects_step = 0.5;

namespace {

// Inches whatever the display unit, so the limit reads as 381 mm in millimetre mode.
constexpr double kMaxMoveInch = 15.0;

bool Millimetres() {
    return ModeUnits == 1;
}

// A value that does not parse reads as 0.
double ReadNumber(const QLineEdit* edit) {
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// The sign is dropped because the direction comes from the button clicked: -90 and 450 both give
// 90, and 360 gives 0.
double ReduceAngle(double a) {
    a = std::fabs(a);
    if (a >= 360)
        a -= std::floor(a / 360) * 360;
    return a;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QLatin1String(hint));
    return b;
}

} // namespace

TFormRotate::TFormRotate(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormRotate"));
    setWindowTitle(QStringLiteral("Rotate Selection"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Angle [deg]:"), this), "TntLabelAngleDeg"), 0, 0);
    EditAngle = new QLineEdit(this);
    EditAngle->setObjectName(QStringLiteral("EditAngle"));
    grid->addWidget(EditAngle, 0, 1);
    TntSpeedButtonCW = Button(this, "TntSpeedButtonCW", "\u21BA", "CCW");
    TntSpeedButtonCCW = Button(this, "TntSpeedButtonCCW", "\u21BB", "CW");
    grid->addWidget(TntSpeedButtonCW, 0, 2);
    grid->addWidget(TntSpeedButtonCCW, 0, 3);
    TntLabelUnits = new QLabel(this);
    TntLabelUnits->setObjectName(QStringLiteral("TntLabelUnits"));
    TntLabelUnits->setText(Millimetres() ? GetTranslateString("[74.901T]", "Move [mm]:")
                                         : GetTranslateString("[74.902T]", "Move [inch]:"));
    grid->addWidget(TntLabelUnits, 1, 0);
    EditMove = new QLineEdit(this);
    EditMove->setObjectName(QStringLiteral("EditMove"));
    grid->addWidget(EditMove, 1, 1);
    TntSpeedButtonJogX_Minus = Button(this, "TntSpeedButtonJogX_Minus", "X-", "X-");
    TntSpeedButtonJogX_Plus = Button(this, "TntSpeedButtonJogX_Plus", "X+", "X+");
    TntSpeedButtonJogY_Plus = Button(this, "TntSpeedButtonJogY_Plus", "Y+", "Y+");
    TntSpeedButtonJogY_Minus = Button(this, "TntSpeedButtonJogY_Minus", "Y-", "Y-");
    grid->addWidget(TntSpeedButtonJogY_Plus, 2, 2);
    grid->addWidget(TntSpeedButtonJogX_Minus, 3, 1);
    grid->addWidget(TntSpeedButtonJogX_Plus, 3, 3);
    grid->addWidget(TntSpeedButtonJogY_Minus, 4, 2);
    // The sign follows the arrow and the hint, not the member's name: this button turns
    // counter-clockwise.
    connect(TntSpeedButtonCW, &QToolButton::clicked, this, [this] { Rotate(-1); });
    connect(TntSpeedButtonCCW, &QToolButton::clicked, this, [this] { Rotate(+1); });
    connect(TntSpeedButtonJogX_Plus, &QToolButton::clicked, this, [this] { Move(1, 0); });
    connect(TntSpeedButtonJogX_Minus, &QToolButton::clicked, this, [this] { Move(-1, 0); });
    // The desk's Y runs downward, so Y+ passes -1 to move the selection up.
    connect(TntSpeedButtonJogY_Plus, &QToolButton::clicked, this, [this] { Move(0, -1); });
    connect(TntSpeedButtonJogY_Minus, &QToolButton::clicked, this, [this] { Move(0, 1); });
    TranslateControls(this, true);
    SetAngle(rotate_angle_step);
    SetMove(move_objects_step);
}

// The edit gets six significant digits from "%g", and Rotate reads that text back, so a longer
// fraction is cut to what is shown from the next click on.
void TFormRotate::SetAngle(double a) {
    a = ReduceAngle(a);
    EditAngle->setText(QString::asprintf("%g", a));
    rotate_angle_step = a;
}

void TFormRotate::SetMove(double d) {
    d = std::min(std::fabs(d), kMaxMoveInch);
    move_objects_step = d;
    EditMove->setText(Millimetres() ? QString::asprintf("%.4f", d * 25.4)
                                    : QString::asprintf("%.5f", d));
}

// The flag belongs to the dialog object, so a new opening stores a new record. Callers must come
// here before they change the selection, or the record would already hold the changed state.
void TFormRotate::StoreUndoOnce() {
    if (undoStored_)
        return;
    undoStored_ = true;
    Undo_Store(7, false);
}

void TFormRotate::Rotate(int sign) {
    const double v = ReadNumber(EditAngle);
    // Text that is no number also arrives here as 0. The edit is reset and no undo record is used
    // up.
    if (v == 0) {
        SetAngle(0);
        return;
    }
    const double a = ReduceAngle(v);
    StoreUndoOnce();
    // The step is kept only when the rotation succeeded; otherwise the typed text and the old step
    // stay.
    if (RotateSelectedObjects(sign * a * 3.14159265358979323846 / 180.0))
        SetAngle(a);
}

void TFormRotate::Move(int ux, int uy) {
    double v = ReadNumber(EditMove);
    if (Millimetres())
        v /= 25.4;
    if (v == 0) {
        SetMove(0);
        return;
    }
    // The limit applies in inches, after the conversion: 500 mm is 19.685 inch, is cut to 15, and
    // SetMove then shows 381.0000. A typed minus sign has no effect, since ux and uy carry the
    // direction.
    const double d = std::min(std::fabs(v), kMaxMoveInch);
    StoreUndoOnce();
    SetMove(d);
    MoveSelectedObjects(ux * d, uy * d);
}

void ShowFormRotate(QWidget* owner) {
    SetPopUpWindowCountPP();
    {
        TFormRotate form(owner);
        form.exec();
    }
    SetPopUpWindowCountMM();
    // Sent once after the dialog is gone, whether or not a step was made.
    SelectionChangeNotification();
}
