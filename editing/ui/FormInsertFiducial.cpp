/*
 * Lets the user pick a fiducial drawing from a folder, see it in a small preview and hand its path
 * back through a global buffer. Filling the list selects an entry, the entry's name is turned back
 * into a path, and loading that path decides both what the preview shows and whether Insert is
 * enabled. The loaded view and its path are set and cleared together, so later steps can rely on
 * either. The dialog runs modally, and its caller learns the outcome from a flag set just before
 * it closes.
 */
#include "editing/ui/FormInsertFiducial.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "foundation/BusyCursor.h"
#include "foundation/Files.h"
#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "platform/Folders.h"
#include "foundation/ui/TranslateControls.h"
#include "geometry/LayerDraw.h"
#include "importui/GerberView.h"
#include "appcore/Priority.h"
#include "desk/Canvas.h"

char szInsertTargetFileName[260] = "Target 3";
TFormInsertFiducial* FormInsertFiducial = nullptr;

namespace {
constexpr int kPreviewSize = 46;
} // namespace

QString szFiducialTargetsFolder;

QString FiducialTargetsFolder() {
    if (!szFiducialTargetsFolder.isEmpty())
        return szFiducialTargetsFolder;
    char buffer[1024] = {};
    MakeFullPathName(buffer, sizeof buffer, "Fiducial");
    const QString beside = QString::fromUtf8(buffer);
    if (QFileInfo(beside).isDir())
        return beside;
    const std::string shared = meridal::platform::SharedDefaultsFolder();
    // With no shared folder known, the path beside the program is returned even though it is not a
    // directory; the target list then comes out empty and Insert stays disabled.
    return shared.empty() ? beside : QString::fromStdString(shared + "/Fiducial");
}

TFormInsertFiducial::TFormInsertFiducial(QWidget* owner, const QString& folder) : QDialog(owner) {
    setObjectName(QStringLiteral("FormInsertFiducial"));
    setWindowTitle(QStringLiteral("Insert Fiducial"));
    auto* grid = new QGridLayout(this);
    PaintBoxPreview = new QLabel(this);
    PaintBoxPreview->setObjectName(QStringLiteral("PaintBoxPreview"));
    PaintBoxPreview->setFixedSize(kPreviewSize, kPreviewSize);
    grid->addWidget(PaintBoxPreview, 0, 0, 2, 1);
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Fiducial apetrute:"), this), "TntLabelFiducialApetrute"), 0, 1);
    ComboBoxTargets = new QComboBox(this);
    ComboBoxTargets->setObjectName(QStringLiteral("ComboBoxTargets"));
    // Routes key presses in the list through eventFilter before the combo box can act on them.
    ComboBoxTargets->installEventFilter(this);
    grid->addWidget(ComboBoxTargets, 1, 1);
    ButtonInsert = new QPushButton(QStringLiteral("Insert"), this);
    ButtonInsert->setObjectName(QStringLiteral("ButtonInsert"));
    ButtonInsert->setAutoDefault(false);
    grid->addWidget(ButtonInsert, 2, 1);
    TranslateControls(this, true);
    setFixedSize(sizeHint());

    // The folder may be on a slow disk: busy while it is listed and loaded.
    CursorWAIT();
    const QString defaultName = QString::fromUtf8(szInsertTargetFileName);
    FillTargetFiles(folder, QStringLiteral("*.MDF"), defaultName);
    if (ComboBoxTargets->count() > 0)
        LoadTargetGerber(GetTargetFileName());
    Repaint();
    UpdateButtonStatus();
    CursorARROW();
    // Connected after the first fill, so the opening choice is loaded once, by the explicit call
    // above.
    connect(ComboBoxTargets, &QComboBox::currentIndexChanged, this, [this](int) {
        LoadTargetGerber(GetTargetFileName());
        Repaint();
        UpdateButtonStatus();
    });
    connect(ButtonInsert, &QPushButton::clicked, this, [this] { InsertClick(); });
}

TFormInsertFiducial::~TFormInsertFiducial() = default;

// The result counts every match, including folders and files skipped below, so it can be above
// zero while the list is empty. The constructor therefore tests the combo box's own count.
int TFormInsertFiducial::FillTargetFiles(const QString& folder, const QString& mask,
                                         const QString& defaultName) {
    // Without the block, a refill would fire currentIndexChanged and load a target while the list
    // is still half built.
    const QSignalBlocker block(ComboBoxTargets);
    ComboBoxTargets->clear();
    folder_ = folder;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({mask}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : entries) {
        // A file called just ".MDF" has an empty base name and would show as a blank entry.
        if (f.isDir() || f.completeBaseName().isEmpty())
            continue;
        if (f.size() < 10 || f.size() > 8000)
            continue;
        ComboBoxTargets->addItem(f.completeBaseName());
    }
    if (ComboBoxTargets->count() > 0) {
        // Reducing to the base name lets both forms match: "Target 3" and a path ending in
        // "/Target 3.MDF" each look up "Target 3". When nothing matches, the first entry is taken.
        const int at = ComboBoxTargets->findText(QFileInfo(defaultName).completeBaseName());
        ComboBoxTargets->setCurrentIndex(at >= 0 ? at : 0);
    }
    return static_cast<int>(entries.size());
}

QString TFormInsertFiducial::GetTargetFileName() const {
    // The list shows "target.mdf" as "target" too.
    const QString name = folder_ + QLatin1Char('/') + ComboBoxTargets->currentText().left(227) +
                         QStringLiteral(".MDF");
    // The mask matches either letter case but the suffix is rebuilt in capitals, so the name has
    // to be brought to the spelling on disk for case-sensitive file systems.
    return QString::fromStdString(ExistingNameCase(name.toStdString()));
}

bool TFormInsertFiducial::LoadTargetGerber(const QString& path) {
    // Dropping the old target first means a failed load leaves no view and an empty path, instead
    // of the previous mark under a newly chosen name.
    FreeTargetGerber();
    auto view = std::make_unique<TGerberView>();
    if (!view->LoadGerberView(path.toUtf8().constData(), 0))
        return false;
    view_ = std::move(view);
    targetPath = path;
    return true;
}

void TFormInsertFiducial::FreeTargetGerber() {
    view_.reset();
    targetPath.clear();
}

void TFormInsertFiducial::UpdateButtonStatus() {
    ButtonInsert->setEnabled(view_ != nullptr);
}

QImage TFormInsertFiducial::Preview() const {
    QImage image(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
    const QColor back = palette().color(QPalette::Window);
    image.fill(back);
    if (view_) {
        // The layer drawing paints clear areas (the open ring of a target)
        // in the desk's colour; here they show the dialog through. The
        // shared colour map is left alone, since drawing threads read it.
        const QRgb desk = TColorToQColor(meridal::ColorByKey("Desktop")).rgb();
        image.fill(desk);
        // Twice the target's own extents, so that a small mark keeps a margin.
        const DRAW_DIMENSIONS d = view_->Extents();
        // Each limit is doubled about the origin: extents of -0.05 to 0.05 become -0.1 to 0.1, so
        // the mark spans half the drawn range.
        const DRAW_DIMENSIONS half{d.minX * 2, d.maxX * 2, d.minY * 2, d.maxY * 2};
        {
            // The inner scope destroys the canvas before the loop below reads and rewrites the
            // image's pixels directly.
            TCanvas canvas(&image);
            view_->DrawGerber(&canvas, kPreviewSize, kPreviewSize, 0, &half,
                              meridal::kPreviewFilled);
        }
        // Swaps every pixel still in the desk's colour for the dialog's background. The mask
        // leaves out the top byte, which carries no colour in RGB32.
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] & 0xFFFFFFu) == (desk & 0xFFFFFFu))
                    row[x] = back.rgb();
        }
    }
    return image;
}

void TFormInsertFiducial::Repaint() {
    PaintBoxPreview->setPixmap(QPixmap::fromImage(Preview()));
}

void TFormInsertFiducial::InsertClick() {
    // Enter in the list calls this even while the button is disabled, and the file may have
    // vanished since it was loaded, so both are checked again.
    if (!view_ || targetPath.isEmpty() || !QFileInfo(targetPath).isFile())
        return;
    std::snprintf(szInsertTargetFileName, sizeof szInsertTargetFileName, "%s",
                  targetPath.toUtf8().constData());
    inserted = true;
    accept();
}

bool TFormInsertFiducial::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ComboBoxTargets && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            InsertClick();
            // Reporting the key as handled stops the combo box and the dialog from acting on it a
            // second time.
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowFormInsertFiducial(QWidget* owner, int left, int top, int right, int bottom) {
    TFormInsertFiducial dialog(owner, FiducialTargetsFolder());
    FormInsertFiducial = &dialog;
    const QSize size = dialog.frameSize().expandedTo(dialog.size());
    // Takes the smaller of the wanted corner and the last one that fits: with left 1900, right
    // 1920 and a width of 300, the dialog moves to 1620.
    dialog.move(std::min(left, right - size.width()), std::min(top, bottom - size.height()));
    SetPopUpWindowCountPP();
    dialog.exec();
    SetPopUpWindowCountMM();
    // The dialog lives on this stack frame, so the global pointer must be cleared before
    // returning.
    FormInsertFiducial = nullptr;
    return dialog.inserted;
}
