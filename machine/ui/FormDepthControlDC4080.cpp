/*
 * Builds and runs a modal dialog that shows a penetration depth as text and checks it as it is
 * edited. The constructor fills the controls from the caller's values; from then on a text change
 * goes through ComboBoxDepthChange and GetDepth, which parse the text into the depth member and
 * enable OK by the verdict. A timer blinks the warning text and sign independently of that.
 * ShowFormDepthControlDC4080 owns the dialog, waits in exec() and copies values back only when
 * resultCode is 1. The members hold mil; the depth text follows the display unit.
 */
#include "machine/ui/FormDepthControlDC4080.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "machine/DepthControl.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"

// Set for the time ShowFormDepthControlDC4080 runs its dialog and null again afterwards. That
// function owns the object, so nothing else may delete it through this pointer.
TFormDepthControlDC4080* FormDepthControlDC4080 = nullptr;

namespace {

// Read anew on each call: the constructor uses it to write the depth text and GetDepth uses it to
// parse that text. Both must see the same unit, so ModeUnits has to stay unchanged while the
// dialog is open.
bool MillimetreDisplay() {
    return ModeUnits == 1;
}

// Our own warning sign: a yellow triangle with an exclamation mark.
QPixmap WarningSign() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1.5));
    g.setBrush(QColor(255, 210, 0));
    const QPointF t[3] = {{16, 2}, {30, 29}, {2, 29}};
    g.drawPolygon(t, 3);
    g.setPen(QPen(Qt::black, 3));
    g.drawLine(QPointF(16, 11), QPointF(16, 20));
    g.drawPoint(QPointF(16, 25));
    return p;
}

// Works on its own copy of the font, so the dialog's font, which its other controls inherit, stays
// as it was.
QFont Bold(QFont f) {
    f.setBold(true);
    return f;
}

} // namespace

TFormDepthControlDC4080::TFormDepthControlDC4080(QWidget* owner, double depthMil,
                                                 double maxErrorMil, double slowDownMil,
                                                 double fourthValue, const std::string& text)
    : QDialog(owner) {
    setObjectName(QStringLiteral("FormDepthControlDC4080"));
    setWindowTitle(QStringLiteral("Tool Penetration Depth"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    resize(568, 163);
    auto* grid = new QGridLayout(this);
    TntLabelComment = new QLabel(this);
    TntLabelComment->setObjectName(QStringLiteral("TntLabelComment"));
    TntLabelComment->setAlignment(Qt::AlignCenter);
    TntLabelComment->setWordWrap(true);
    TntLabelComment->setFont(Bold(font()));
    TntSpeedButtonEmStop = new QPushButton(QStringLiteral("Emergency Stop"), this);
    TntSpeedButtonEmStop->setObjectName(QStringLiteral("TntSpeedButtonEmStop"));
    TntSpeedButtonEmStop->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // Push buttons in a QDialog are auto-default, so Enter typed in the depth box could click one.
    // Turning this off here and on the OK button keeps Enter from stopping or confirming by
    // accident.
    TntSpeedButtonEmStop->setAutoDefault(false);
    TntLabelPenetrationDepth = new QLabel(QStringLiteral("Tool Penetration Depth [mil]:"), this);
    TntLabelPenetrationDepth->setObjectName(QStringLiteral("TntLabelPenetrationDepth"));
    TntLabelPenetrationDepth->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TntLabelPenetrationDepth->setFont(Bold(font()));
    ComboBoxDepth = new QComboBox(this);
    ComboBoxDepth->setObjectName(QStringLiteral("ComboBoxDepth"));
    ComboBoxDepth->setEditable(true);
    ComboBoxDepth->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    ComboBoxDepth->setEditText(QStringLiteral("-80.0 mil"));
    TntSpeedButtonOK = new QPushButton(QStringLiteral("OK"), this);
    TntSpeedButtonOK->setObjectName(QStringLiteral("TntSpeedButtonOK"));
    TntSpeedButtonOK->setAutoDefault(false);
    TntLabelWrongSettings = new QLabel(
        QStringLiteral("Wrong tool depth settings !   Please, Increase the tool depth!"), this);
    TntLabelWrongSettings->setObjectName(QStringLiteral("TntLabelWrongSettings"));
    TntLabelWrongSettings->setAlignment(Qt::AlignCenter);
    TntLabelWrongSettings->setWordWrap(true);
    TntLabelWrongSettings->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    TntLabelWrongSettings->hide();
    ImageWarning = new QLabel(this);
    ImageWarning->setObjectName(QStringLiteral("ImageWarning"));
    ImageWarning->setPixmap(WarningSign());
    ImageWarning->hide();
    PanelSystem = new QWidget(this);
    PanelSystem->setObjectName(QStringLiteral("PanelSystem"));
    auto* sys = new QHBoxLayout(PanelSystem);
    TntLabel2 = meridal::WithName(new QLabel(QStringLiteral("Max depth error [mil]:"), PanelSystem), "TntLabelMaxDepthErrorMil");
    ComboBoxNoChange = new QComboBox(PanelSystem);
    ComboBoxNoChange->setObjectName(QStringLiteral("ComboBoxNoChange"));
    ComboBoxNoChange->setEditable(true);
    // The pairs follow from 1 mil = 25.4 um: 0.04 mil is 1.016 um, shown as 1.0 um.
    ComboBoxNoChange->addItems({"0.00 (0.0 um)", "0.02 (0.5 um)", "0.04 (1.0 um)", "0.06 (1.5 um)",
                                "0.08 (2.0 um)"});
    ComboBoxNoChange->setEditText(QStringLiteral("0.04 (1 um)"));
    TntLabel3 = meridal::WithName(new QLabel(QStringLiteral("Slow down [mil]:"), PanelSystem), "TntLabelSlowDownMil");
    ComboBoxPredict = new QComboBox(PanelSystem);
    ComboBoxPredict->setObjectName(QStringLiteral("ComboBoxPredict"));
    ComboBoxPredict->setEditable(true);
    ComboBoxPredict->setEditText(QStringLiteral("10.0"));
    sys->addWidget(TntLabel2);
    sys->addWidget(ComboBoxNoChange);
    sys->addWidget(TntLabel3);
    sys->addWidget(ComboBoxPredict);
    grid->addWidget(TntLabelComment, 0, 0, 1, 3);
    grid->addWidget(TntSpeedButtonEmStop, 0, 3, 2, 1);
    grid->addWidget(TntLabelPenetrationDepth, 1, 0);
    grid->addWidget(ComboBoxDepth, 1, 1);
    grid->addWidget(TntSpeedButtonOK, 1, 2);
    grid->addWidget(ImageWarning, 2, 0, Qt::AlignRight);
    grid->addWidget(TntLabelWrongSettings, 2, 1, 1, 2);
    grid->addWidget(PanelSystem, 3, 0, 1, 4);
    Timer1 = new QTimer(this);
    // Each tick flips the warning, so a full on and off cycle takes two ticks, about 666 ms.
    Timer1->setInterval(333);

    // 1-2
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    // The caller's values and comment are filled in after TranslateControls, so that pass meets
    // only the fixed captions and cannot alter or replace the texts written below.
    depth = depthMil;
    maxDepthError = maxErrorMil;
    slowDown = slowDownMil;
    fourth = fourthValue;
    comment = meridal::DepthControlCutComment(text);
    // 3-4
    TntLabelComment->setText(QString::fromStdString(meridal::DepthControlCommentText(comment)));
    const bool mm = MillimetreDisplay();
    TntLabelPenetrationDepth->setText(QString::fromStdString(meridal::DepthControlDepthLabel(mm)));
    const QString depthText = QString::fromStdString(meridal::DepthControlDepthText(depth, mm));
    // Clearing first leaves the current depth as the single list entry. The edit text is then set
    // explicitly, replacing the placeholder given when the box was created.
    ComboBoxDepth->clear();
    ComboBoxDepth->addItem(depthText);
    // The dialog is not on screen yet, so isVisible() would be false for the panel in any case.
    // isVisibleTo(this) instead tells whether the panel would appear together with the dialog.
    ComboBoxDepth->setEditText(depthText);
    // 5-6
    if (PanelSystem->isVisibleTo(this))
        PanelSystem->hide();
    // These two boxes are filled although their panel is hidden. Their texts are not read back
    // here: maxDepthError and slowDown keep the numbers passed in, free of rounding by the text
    // form.
    ComboBoxNoChange->setEditText(
        QString::fromStdString(meridal::DepthControlMaxErrorText(maxDepthError)));
    ComboBoxPredict->setEditText(QString::fromStdString(meridal::DepthControlSlowDownText(slowDown)));
    // 7-8
    ComboBoxDepthChange();
    // Preset to "stopped or closed", so the close box and Escape give 2 without any handler of
    // their own.
    resultCode = 2;
    blink = true;

    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonEmStop, &QPushButton::clicked, this,
            [this] { TntSpeedButtonEmStopClick(); });
    // Connected after the box has been filled, so the setup above does not trigger it; the direct
    // call to ComboBoxDepthChange sets the first state of OK. For an editable box this signal
    // covers both typing and picking an entry.
    connect(ComboBoxDepth, &QComboBox::currentTextChanged, this, [this] { ComboBoxDepthChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

// Writes the parsed depth to out even when it returns false, so a caller must look at the result
// before using the value. Passing the depth member, as the handlers do, overwrites it with
// rejected input too.
bool TFormDepthControlDC4080::GetDepth(double& out) const {
    out = meridal::DepthControlReadDepth(ComboBoxDepth->currentText().toStdString(),
                                         MillimetreDisplay());
    return meridal::DepthControlAccepts(out);
}

void TFormDepthControlDC4080::TntSpeedButtonOKClick() {
    GetDepth(depth);
}

void TFormDepthControlDC4080::TntSpeedButtonEmStopClick() {
    // The stop reaches the caller as result 2, the same as the close box. It is set before
    // close(), because closing ends the exec() after which the result is read.
    resultCode = 2;
    close();
}

// Keeps OK in step with the text: it is enabled exactly when GetDepth accepts the current entry.
// The constructor calls it once, later the text signal does.
void TFormDepthControlDC4080::ComboBoxDepthChange() {
    const bool ok = GetDepth(depth);
    if (TntSpeedButtonOK->isEnabled() != ok)
        TntSpeedButtonOK->setEnabled(ok);
}

// The constructor leaves blink true with both controls hidden. The first tick therefore turns
// blink false and changes nothing, the second, after about 666 ms, shows the warning, and the
// third hides it again.
void TFormDepthControlDC4080::Timer1Timer() {
    blink = !blink;
    if (TntLabelWrongSettings->isVisibleTo(this) != blink)
        TntLabelWrongSettings->setVisible(blink);
    if (ImageWarning->isVisibleTo(this) != blink)
        ImageWarning->setVisible(blink);
}

int ShowFormDepthControlDC4080(QWidget* owner, double& depth, double& maxDepthError,
                               double& slowDown, double fourth, const std::string& comment) {
    auto* form = new TFormDepthControlDC4080(owner, depth, maxDepthError, slowDown, fourth, comment);
    FormDepthControlDC4080 = form;
    if (owner) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        form->move(frame.topLeft());
    }
    // exec() runs a nested event loop in which the owner, and with it this child dialog, may be
    // destroyed. The guard then turns null, the result stays 2 and the delete below does nothing.
    const QPointer<TFormDepthControlDC4080> guard(form);
    // Paired with SetPopUpWindowCountMM at the end. There is no return between the two; an early
    // one added here would break the pair.
    SetPopUpWindowCountPP();
    form->exec();
    int result = 2;
    if (guard) {
        result = form->resultCode;
        // The references are written only for result 1, so after a stop the caller still has its
        // old values, even though the depth member followed the edits.
        if (result == 1) {
            depth = form->depth;
            maxDepthError = form->maxDepthError;
            slowDown = form->slowDown;
        }
    }
    delete guard.data();
    FormDepthControlDC4080 = nullptr;
    SetPopUpWindowCountMM();
    return result;
}
