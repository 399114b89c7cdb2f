/*
 * Asks for a target point and shifts the selected desk objects by the distance from a given start
 * point to it. The constructor fills both the From and the To edits with the start point; the Move
 * button reads the To edits back, stores an undo record and hands the offset to
 * MoveSelectedObjects. Lengths are held in inches, and ModeUnits decides only how they are shown
 * and parsed.
 */
#include "editing/ui/FormMoveToCoord.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "editing/DeskEditing.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/Undo.h"
#include "foundation/Translate.h"

namespace {

bool Millimetres() {
    return ModeUnits == 1;
}

// Rounds to four decimals after converting to the display unit: 1.23456 inch becomes
// floor(12346.1) / 10000 and shows as 1.2346.
QString Shown(double inch) {
    const double v = Millimetres() ? inch * 25.4 : inch;
    return QString::asprintf("%.4f", std::floor(v * 10000 + 0.5) / 10000);
}

double ReadInch(const QLineEdit* edit) {
    bool ok = false;
    double v = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return NAN;
    return Millimetres() ? v / 25.4 : v;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, bool readOnly) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    return e;
}

} // namespace

TFormMoveToCoord::TFormMoveToCoord(QWidget* owner, double x, double y)
    : QDialog(owner), fromX_(x), fromY_(y) {
    setObjectName(QStringLiteral("FormMoveToCoord"));
    setWindowTitle(QStringLiteral("Move To"));
    auto* grid = new QGridLayout(this);
    const QString unit = Millimetres() ? QStringLiteral("[mm]") : QStringLiteral("[inch]");
    grid->addWidget(new QLabel(GetTranslateString("[70.901T]", "From") + QLatin1Char(' ') + unit, this), 0, 0);
    grid->addWidget(new QLabel(GetTranslateString("[70.902T]", "To") + QLatin1Char(' ') + unit, this), 0, 2);
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("X:"), this), "TntLabelX"), 1, 0);
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Y:"), this), "TntLabelY"), 2, 0);
    EditFromX = Edit(this, "EditFromX", Shown(x), true);
    EditFromY = Edit(this, "EditFromY", Shown(y), true);
    EditToX = Edit(this, "EditToX", Shown(x), false);
    EditToY = Edit(this, "EditToY", Shown(y), false);
    grid->addWidget(EditFromX, 1, 1);
    grid->addWidget(EditFromY, 2, 1);
    grid->addWidget(EditToX, 1, 2);
    grid->addWidget(EditToY, 2, 2);
    TntSpeedButton1 = new QToolButton(this);
    TntSpeedButton1->setObjectName(QStringLiteral("TntSpeedButton1"));
    TntSpeedButton1->setText(QStringLiteral("Move"));
    grid->addWidget(TntSpeedButton1, 3, 2);
    connect(TntSpeedButton1, &QToolButton::clicked, this, [this] { TntSpeedButton1Click(); });
    TranslateControls(this, true);
}

void TFormMoveToCoord::TntSpeedButton1Click() {
    // The start point is where the right click fell, finer than the edits
    // show it: a target left as shown is the start point itself, not its
    // rounded text, or "Move" would shift the selection by the rounding.
    const double toX = EditToX->text() == EditFromX->text() ? fromX_ : ReadInch(EditToX);
    const double toY = EditToY->text() == EditFromY->text() ? fromY_ : ReadInch(EditToY);
    // A typed value that is no number moves nothing.
    if (std::isfinite(toX) && std::isfinite(toY)) {
        // From X 3 to X 5 gives dx = -2, passed below as +2; from Y 3 to Y 5 gives dy = -2, passed
        // as it is. A distance as large as the desk on either axis drops the whole move, and no
        // undo record is stored for it.
        const double dx = fromX_ - toX, dy = fromY_ - toY;
        if ((dx != 0 || dy != 0) && std::fabs(dx) < GetDeskWidth() &&
            std::fabs(dy) < GetDeskHeight()) {
            Undo_Store(1, false);
            // The desk's Y runs downward.
            MoveSelectedObjects(-dx, dy);
        }
    }
    accept();
}

bool ShowMoveToCoord(QWidget* owner, double x, double y) {
    SetPopUpWindowCountPP();
    {
        // The inner block destroys the dialog before the pop-up count goes down again.
        TFormMoveToCoord form(owner, x, y);
        form.exec();
    }
    SetPopUpWindowCountMM();
    return true;
}
