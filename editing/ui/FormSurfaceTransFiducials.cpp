/*
 * Lists pairs of programmed and measured fiducial points in a tool window, draws the distortion
 * they describe and starts the transformation. The data belongs to the global SurfaceTrans; the
 * window holds only a view of it, which FillFiducials rebuilds from scratch after a deletion, a
 * clearing, a file import or a call from outside. Execute does not transform anything itself but
 * posts a message and closes. One window exists at a time, reached through
 * FormSurfaceTransFiducials; closing it merely hides it while there are pairs left, unless Execute
 * asked for it to be freed.
 */
#include "editing/ui/FormSurfaceTransFiducials.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "editing/SurfaceTrans.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "appcore/Messages.h"
#include "settings/SettingsGlobals.h"
#include "project/ProjectCommands.h"
#include "foundation/ui/TranslateControls.h"

TFormSurfaceTransFiducials* FormSurfaceTransFiducials = nullptr;
// Folder of the last file chosen. It outlives the window, so the next opening starts there.
char szOpenFilePathFiducialTrans[260] = {};

namespace {

bool Millimetres() {
    return ModeUnits == 1;
}

// The points drawn: programmed blue, measured red, and the grid bent by
// the correction.
class Drawing : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!SurfaceTrans || SurfaceTrans->pairs.empty())
            return;
        // Start values beyond any coordinate, so the first pair sets all four limits.
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (const auto& f : SurfaceTrans->pairs) {
            minX = std::min({minX, f.Xp, f.Xc});
            maxX = std::max({maxX, f.Xp, f.Xc});
            minY = std::min({minY, f.Yp, f.Yc});
            maxY = std::max({maxY, f.Yp, f.Yc});
        }
        // The margin of half an inch on each side makes the extent at least 1 even for a single
        // point. That keeps the step and the scale's divisors above zero, and the grid loops below
        // moving forward. One pair at (1, 1) with no deviation spans 0.5 to 1.5, gives a step of
        // 0.1 and ends at 0.4 to 1.6.
        minX -= 0.5, minY -= 0.5, maxX += 0.5, maxY += 0.5;
        const double step = std::min((maxX - minX) / 10, (maxY - minY) * 0.125);
        minX -= step, minY -= step, maxX += step, maxY += step;
        // The smaller scale serves both axes so that the drawing is not stretched; the space left
        // over is split evenly by ox and oy.
        const double scale = std::min(width() / (maxX - minX), height() / (maxY - minY));
        const double ox = (width() - (maxX - minX) * scale) / 2;
        const double oy = (height() - (maxY - minY) * scale) / 2;
        auto at = [&](double x, double y) {
            // Y is flipped, since widget coordinates run downward and the points' Y is drawn
            // upward.
            return QPointF(ox + (x - minX) * scale, height() - oy - (y - minY) * scale);
        };
        auto bent = [&](double x, double y) {
            // Starts from the uncorrected point, so the line stays straight if CalcXY leaves the
            // outputs alone.
            double cx = x, cy = y;
            SurfaceTrans->CalcXY(x, y, &cx, &cy);
            return at(cx, cy);
        };
        for (double x = minX; x <= maxX; x += step) {
            p.setPen(Qt::blue);
            p.drawLine(at(x, minY), at(x, maxY));
            QPolygonF line;
            // Ten segments for each grid cell let the bent line show a curve between the
            // crossings.
            for (double y = minY; y <= maxY; y += step / 10)
                line << bent(x, y);
            p.setPen(Qt::red);
            p.drawPolyline(line);
        }
        for (double y = minY; y <= maxY; y += step) {
            p.setPen(Qt::blue);
            p.drawLine(at(minX, y), at(maxX, y));
            QPolygonF line;
            for (double x = minX; x <= maxX; x += step / 10)
                line << bent(x, y);
            p.setPen(Qt::red);
            p.drawPolyline(line);
        }
        for (const auto& f : SurfaceTrans->pairs) {
            // The measured point goes first and wider, so a red ring stays visible around the blue
            // dot where the two coincide.
            p.setPen(QPen(Qt::red, 8, Qt::SolidLine, Qt::RoundCap));
            p.drawPoint(at(f.Xc, f.Yc));
            p.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawPoint(at(f.Xp, f.Yp));
            p.setPen(QPen(Qt::gray, 1));
            p.drawLine(at(f.Xp, f.Yp), at(f.Xc, f.Yc));
        }
    }
};

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Returns false, with path untouched, when no chooser is installed or the user picks nothing. Only
// a successful choice updates the remembered folder, which snprintf cuts to the buffer's size if
// it is longer.
bool Choose(bool save, const char* title, std::string& path) {
    const auto& chooser = meridal::GetProjectCommandHooks().chooser;
    if (!chooser)
        return false;
    meridal::FileChooserRequest r;
    r.kind = save ? meridal::FileChooserRequest::Save : meridal::FileChooserRequest::Open;
    r.title = title;
    r.filterName = "MDFT";
    r.patterns = {"*.MDFT"};
    r.defaultExt = "MDFT";
    r.folder = szOpenFilePathFiducialTrans;
    std::vector<std::string> chosen;
    if (!chooser(r, chosen) || chosen.empty())
        return false;
    path = chosen.front();
    std::snprintf(szOpenFilePathFiducialTrans, sizeof szOpenFilePathFiducialTrans, "%s",
                  QFileInfo(QString::fromStdString(path)).absolutePath().toUtf8().constData());
    return true;
}

} // namespace

TFormSurfaceTransFiducials::TFormSurfaceTransFiducials(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormSurfaceTransFiducials"));
    setWindowTitle(QStringLiteral("Fiducials for 2D Fiducial Transformation"));
    setMinimumSize(398, 460);
    // A hidden window goes with its owner: the next opening makes a new one.
    connect(this, &QObject::destroyed, [self = this] {
        if (FormSurfaceTransFiducials == self)
            FormSurfaceTransFiducials = nullptr;
    });
    const double alpha = GetInt_INI("DefAlphaBlendValue", 255);
    // 255 and above is opaque; 128 gives an opacity of about 0.5, and negative values count as 0.
    setWindowOpacity(alpha < 255 ? std::max(alpha, 0.0) / 255 : 1.0);
    auto* outer = new QGridLayout(this);
    PanelTop = new QWidget(this);
    auto* top = new QGridLayout(PanelTop);
    LabelPoints = new QLabel(PanelTop);
    Grid = new QTableWidget(PanelTop);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(6);
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ButtonExecute = Button(PanelTop, "ButtonExecute", QStringLiteral("Execute Transform"));
    ButtonExecute->setToolTip(QStringLiteral("Execute the Fiducial transformation"));
    ButtonDelete = Button(PanelTop, "ButtonDelete", QStringLiteral("Delete"));
    ButtonClearAll = Button(PanelTop, "ButtonClearAll", QStringLiteral("Clear All"));
    ButtonOpen = Button(PanelTop, "ButtonOpen", QStringLiteral("Open"));
    ButtonSave = Button(PanelTop, "ButtonSave", QStringLiteral("Save"));
    top->addWidget(LabelPoints, 0, 0, 1, 5);
    top->addWidget(Grid, 1, 0, 1, 5);
    top->addWidget(ButtonExecute, 2, 0);
    top->addWidget(ButtonDelete, 2, 1);
    top->addWidget(ButtonClearAll, 2, 2);
    top->addWidget(ButtonOpen, 2, 3);
    top->addWidget(ButtonSave, 2, 4);
    PaintBoxTransformation = new Drawing(this);
    PaintBoxTransformation->setMinimumHeight(160);
    outer->addWidget(PanelTop, 0, 0);
    outer->addWidget(PaintBoxTransformation, 1, 0);
    connect(ButtonExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(ButtonClearAll, &QPushButton::clicked, this, [this] { ClearAllClick(); });
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { OpenClick(); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    // Only while no folder is remembered does a temporary one become the starting point.
    if (!szOpenFilePathFiducialTrans[0]) {
        char folder[600] = {};
        if (CreateTempFolder(folder, "MDFT"))
            std::snprintf(szOpenFilePathFiducialTrans, sizeof szOpenFilePathFiducialTrans, "%s", folder);
    }
    // Must come after the table, the label, the buttons and the drawing exist, because
    // FillFiducials touches them all.
    FillFiducials(true);
    TranslateControls(this, true);
}

// Rows follow the order of the pairs, so a row number is also the index that DeleteClick passes
// on. The headings are set here and not in the constructor, so a change of unit shows with the
// next refill.
bool TFormSurfaceTransFiducials::FillFiducials(bool selectLast) {
    if (!SurfaceTrans)
        return false;
    const bool mm = Millimetres();
    Grid->setHorizontalHeaderLabels(
        mm ? QStringList{"  #", " Xp[mm]", " Yp[mm]", " Xc[mm]", " Yc[mm]", QString::fromUtf8(" Δ[µm]")}
           : QStringList{"  #", " Xp[in]", " Yp[in]", " Xc[in]", " Yc[in]", QString::fromUtf8(" Δ[mil]")});
    // Read before the table is rebuilt. After deleting the last of three pairs it is still 2 and
    // is clamped to row 1, so the selection stays near the deleted row; -1, no current row,
    // becomes 0.
    const int keep = Grid->currentRow();
    const auto& pairs = SurfaceTrans->pairs;
    // An empty list keeps one blank row, so there is a row to select and the clamp below has a
    // valid range.
    Grid->setRowCount(std::max<int>(1, static_cast<int>(pairs.size())));
    Grid->clearContents();
    for (int i = 0; i < static_cast<int>(pairs.size()); ++i) {
        const auto& f = pairs[static_cast<size_t>(i)];
        auto number = [mm](double v) {
            return mm ? QString::asprintf("%.3f", v * 25.4) : QString::asprintf("%.5f", v);
        };
        // The length of the deviation, in inches: 0.004 shows as 102 µm or 4.0 mil.
        const double d = std::hypot(f.dX, f.dY);
        const QString cells[6] = {QString::asprintf(" FP%i ", i + 1), number(f.Xp), number(f.Yp),
                                  number(f.Xc), number(f.Yc),
                                  mm ? QString::asprintf("%.0f", d * 25.4 * 1000)
                                     : QString::asprintf("%.1f", d * 1000)};
        for (int c = 0; c < 6; ++c)
            Grid->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    Grid->selectRow(selectLast ? Grid->rowCount() - 1 : std::clamp(keep, 0, Grid->rowCount() - 1));
    LabelPoints->setText(QStringLiteral("%1 %2").arg(QStringLiteral("Fiducial points:")).arg(pairs.size()));
    PaintBoxTransformation->update();
    UpdateButtonsStatus();
    return true;
}

void TFormSurfaceTransFiducials::UpdateButtonsStatus() {
    // Both buttons need at least three pairs and a change count above zero; two pairs leave them
    // disabled however often they changed.
    const bool can = SurfaceTrans && SurfaceTrans->pairs.size() >= 3 && SurfaceTrans->changes > 0;
    ButtonExecute->setEnabled(can);
    ButtonSave->setEnabled(can);
}

void TFormSurfaceTransFiducials::ExecuteClick() {
    hide();
    // Set before close(), because closeEvent reads it to decide between hiding and freeing. With
    // pairs in the list the window would otherwise be kept.
    freeOnClose = true;
    FormCNC_PostMessage(kMsgSurfaceTransformation, kSurfaceTransformationParam,
                        kSurfaceTransformationParam);
    close();
}

void TFormSurfaceTransFiducials::DeleteClick() {
    if (SurfaceTrans)
        SurfaceTrans->Delete(Grid->currentRow());
    FillFiducials(false);
}

void TFormSurfaceTransFiducials::ClearAllClick() {
    if (SurfaceTrans)
        SurfaceTrans->Clear();
    FillFiducials(false);
}

void TFormSurfaceTransFiducials::OpenClick() {
    std::string path;
    if (!Choose(false, GetTranslateText("[S543]", "Import FT").c_str(), path) || !SurfaceTrans)
        return;
    // The table is refilled even after a failed load, so it shows whatever SurfaceTrans holds
    // then.
    if (!SurfaceTrans->LoadFile(path))
        QMessageBox::critical(this, GetTranslateString("[S526]", "Meridal -> Invalid file!"),
                              QString::fromStdString(path));
    FillFiducials(true);
}

void TFormSurfaceTransFiducials::SaveClick() {
    std::string path;
    if (!Choose(true, GetTranslateText("[S544]", "Export FT").c_str(), path) || !SurfaceTrans)
        return;
    if (!SurfaceTrans->SaveFile(path))
        QMessageBox::critical(this, GetTranslateString("[S623]", "Meridal -> Write error!"),
                              QString::fromStdString(path));
    UpdateButtonsStatus();
}

void TFormSurfaceTransFiducials::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Maximised, only the drawing is shown; decided after the state settles.
    QTimer::singleShot(0, this, [this] { PanelTop->setVisible(!isMaximized()); });
}

void TFormSurfaceTransFiducials::closeEvent(QCloseEvent* e) {
    e->accept();
    // A kept window stays registered, and the next opening shows the same object again.
    const bool keep = SurfaceTrans && !SurfaceTrans->pairs.empty() && !freeOnClose;
    if (keep)
        return;
    // Cleared at once, so that an opening before the deferred deletion makes a new window and does
    // not show the dying one. deleteLater is used because this handler still runs inside the
    // object.
    FormSurfaceTransFiducials = nullptr;
    deleteLater();
}

bool ShowFormSurfaceTransFiducials(QWidget* owner, bool alignRight) {
    // The window needs the data object, so it is installed first; if that fails, no window
    // appears.
    if (!SurfaceTrans && !InstallSurfaceTrans())
        return false;
    if (!FormSurfaceTransFiducials)
        FormSurfaceTransFiducials = new TFormSurfaceTransFiducials(owner);
    TFormSurfaceTransFiducials* w = FormSurfaceTransFiducials;
    if (alignRight && owner) {
        const QScreen* screen = owner->screen();
        // QRect::right() is the last pixel inside, hence the + 1. With the owner's right edge at
        // 1300 on a wider screen and a window 400 wide, X becomes 1300 - 400 - 8 = 892; the height
        // on the screen stays as it was.
        const int right = screen ? screen->availableGeometry().right() + 1 : owner->x() + owner->width();
        w->move(std::max(0, std::min(right, owner->x() + owner->width()) - w->width() - 8), w->y());
    }
    w->show();
    return true;
}

// Refreshes a hidden window as well and selects the last row, where the newest pair stands if
// pairs are appended. False when there is no window or no data.
bool UpdateFormSurfaceTransFiducials() {
    return FormSurfaceTransFiducials && FormSurfaceTransFiducials->FillFiducials(true);
}
