/*
 * Works out the square angle correction from four measured points, two for each of two tests. The
 * points live in the global square_fix_coordinates in inches: the constructor loads the edits from
 * it, and CalcAngle writes the edits back into it, so values survive closing the dialog. A change
 * in any edit, typed or made by a Set button, runs CalcAngle, which passes the whole array to
 * CalcSquareAngle and shows the angle, the console text and the state of the Save button.
 */
#include "editing/ui/FormSquareFix.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "editing/SquareFix.h"
#include "foundation/ui/TTYWindow.h"
#include "machine/MachineCommand.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "foundation/ui/TranslateControls.h"

TFormSquareFix* FormSquareFix = nullptr;

namespace {
// The order of these names is the layout of square_fix_coordinates too: X before Y, point 1 before
// point 2, test a before test b.
constexpr const char* kEditNames[8] = {"EditXa1", "EditYa1", "EditXa2", "EditYa2",
                                       "EditXb1", "EditYb1", "EditXb2", "EditYb2"};
constexpr const char* kLabels[8] = {"Xa1:", "Ya1:", "Xa2:", "Ya2:", "Xb1:", "Yb1:", "Xb2:", "Yb2:"};
constexpr const char* kSetNames[4] = {"TntButtonSeta1", "TntButtonSeta2", "TntButtonSetb1",
                                      "TntButtonSetb2"};
constexpr const char* kSetTexts[4] = {"Set a1", "Set a2", "Set b1", "Set b2"};
} // namespace

TFormSquareFix::TFormSquareFix(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSquareFix"));
    setWindowTitle(QStringLiteral("Square Correction"));
    auto* outer = new QVBoxLayout(this);
    QGroupBox* boxes[2] = {meridal::WithName(new QGroupBox(QStringLiteral("Test [a]"), this), "TntGroupBoxTestA"),
                           meridal::WithName(new QGroupBox(QStringLiteral("Test [b]"), this), "TntGroupBoxTestB")};
    boxes[0]->setObjectName(QStringLiteral("TntGroupBoxTesta"));
    boxes[1]->setObjectName(QStringLiteral("TntGroupBox1"));
    for (int b = 0; b < 2; ++b) {
        auto* grid = new QGridLayout(boxes[b]);
        for (int p = 0; p < 2; ++p) {
            for (int axis = 0; axis < 2; ++axis) {
                // Test b, point 2, X gives 1 * 4 + 1 * 2 + 0 = 6, which is EditXb2 and the X of
                // point 3 in the coordinate array.
                const int i = b * 4 + p * 2 + axis;
                grid->addWidget(new QLabel(QLatin1String(kLabels[i]), boxes[b]), p, axis * 2);
                Edits[i] = new QLineEdit(QStringLiteral("0.000000"), boxes[b]);
                Edits[i]->setObjectName(QLatin1String(kEditNames[i]));
                grid->addWidget(Edits[i], p, axis * 2 + 1);
                // The flag holds the calculation back while the constructor fills the edits.
                // Without it the first setText would run CalcAngle, which would overwrite the
                // stored points not yet loaded with the zeros still in their edits.
                connect(Edits[i], &QLineEdit::textChanged, this, [this] {
                    if (!initialising_)
                        CalcAngle();
                });
            }
            const int s = b * 2 + p;
            SetButtons[s] = new QPushButton(QLatin1String(kSetTexts[s]), boxes[b]);
            SetButtons[s]->setObjectName(QLatin1String(kSetNames[s]));
            // Push buttons in a QDialog are auto-default, so Enter in an edit would otherwise
            // click one of them.
            SetButtons[s]->setAutoDefault(false);
            grid->addWidget(SetButtons[s], p, 4);
            connect(SetButtons[s], &QPushButton::clicked, this, [this, s] { SetPoint(s); });
        }
        outer->addWidget(boxes[b]);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(meridal::WithName(new QLabel(QString::fromUtf8("calculated square angle correction [°]:"), this), "TntLabelCalculatedSquareAngleCorrection"));
    EditAngle = new QLineEdit(this);
    EditAngle->setObjectName(QStringLiteral("EditAngle"));
    EditAngle->setReadOnly(true);
    row->addWidget(EditAngle);
    TntButtonSave = new QPushButton(QStringLiteral("Save"), this);
    TntButtonSave->setObjectName(QStringLiteral("TntButtonSave"));
    TntButtonSave->setEnabled(false);
    TntButtonSave->setAutoDefault(false);
    TntButtonCancel = new QPushButton(QStringLiteral("Close"), this);
    TntButtonCancel->setObjectName(QStringLiteral("TntButtonCancel"));
    TntButtonCancel->setAutoDefault(false);
    row->addWidget(TntButtonSave);
    row->addWidget(TntButtonCancel);
    outer->addLayout(row);
    PanelTTY = new QWidget(this);
    PanelTTY->setObjectName(QStringLiteral("PanelTTY"));
    PanelTTY->setFixedHeight(191);
    outer->addWidget(PanelTTY);
    connect(TntButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    console = CreateTTYWindow(PanelTTY, 32000);
    // The pane stays empty when there is no console widget; the calculation works without it.
    if (QWidget* tty = GetTTYWidget(console)) {
        auto* layout = new QVBoxLayout(PanelTTY);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(tty);
    }
    for (int p = 0; p < 4; ++p)
        SetCoords(Edits[2 * p], Edits[2 * p + 1], square_fix_coordinates[2 * p],
                  square_fix_coordinates[2 * p + 1]);
    initialising_ = false;
    TranslateControls(this, true);
}

// Runs before QDialog deletes the child widgets, so PanelTTY still exists while the console is
// destroyed. A handle of 0 means that none was made.
TFormSquareFix::~TFormSquareFix() {
    if (console)
        DestroyTTYWindow(console);
}

// Takes inches and writes the display unit. CalcAngle reads these texts back, so the precision of
// a point ends at the decimals shown: three in millimetres, six in inches.
void TFormSquareFix::SetCoords(QLineEdit* ex, QLineEdit* ey, double x, double y) {
    auto text = [](double v) {
        return ModeUnits == 1 ? QString::asprintf("%.3f", v * 25.4 + 0.0005)
                              : QString::asprintf("%.6f", v + 0.0000005);
    };
    ex->setText(text(x));
    ey->setText(text(y));
}

// Always yields inches: 12.7 in millimetre mode gives 0.5. Text that is no finite number counts as
// 0, so a half-typed entry such as a lone minus sign still lets the calculation run.
void TFormSquareFix::GetCoords(const QLineEdit* ex, const QLineEdit* ey, double& x, double& y) const {
    auto value = [](const QLineEdit* e) {
        bool ok = false;
        double v = e->text().left(126).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            v = 0;
        return ModeUnits == 1 ? v / 25.4 : v;
    };
    x = value(ex);
    y = value(ey);
}

bool TFormSquareFix::CalcAngle() {
    for (int p = 0; p < 4; ++p)
        GetCoords(Edits[2 * p], Edits[2 * p + 1], square_fix_coordinates[2 * p],
                  square_fix_coordinates[2 * p + 1]);
    const meridal::SQUARE_FIX_RESULT r = meridal::CalcSquareAngle(square_fix_coordinates);
    consoleText = r.console;
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    if (console)
        DumpMessageTTY(console, "%s", r.console.c_str());
    EditAngle->setText(QString::fromStdString(r.angleText));
    TntButtonSave->setEnabled(r.ok);
    return r.ok;
}

// The position counters hold 1/10000 inch: 12345 becomes 1.2345. Each edit whose text changes
// already triggers a calculation, so one runs with the new X and the old Y before Y is set.
void TFormSquareFix::SetPoint(int index) {
    SetCoords(Edits[2 * index], Edits[2 * index + 1], CurX.load() / 10000.0, CurY.load() / 10000.0);
    // The last point calculates in any case, even when the position equals the text shown and
    // textChanged stays silent.
    if (index == 3)
        CalcAngle();
}

bool ShowFormSquareFix(QWidget* owner) {
    // The global is set only while exec runs, so it doubles as the guard against a second dialog.
    if (FormSquareFix)
        return false;
    SetPopUpWindowCountPP();
    bool result = false;
    {
        TFormSquareFix dialog(owner);
        FormSquareFix = &dialog;
        if (dialog.exec() != 0)
            result = dialog.result != 0;
    }
    FormSquareFix = nullptr;
    SetPopUpWindowCountMM();
    return result;
}
