/*
 * Runs a modal dialog that turns an HPGL plot into G code, reads that G code back and draws its
 * tool paths. ShowFormImportHPGL builds the dialog and starts the first conversion; a new
 * resolution repeats it on the same two file names. A conversion fills the report, the program and
 * the preview frame, which the size label, the Import button and the paint box then read. Painting
 * borrows the desk's global drawing state for one picture and hands it back. The chosen resolution
 * and the traverse option live in globals and so outlast the dialog.
 */
#include "importers/ui/FormImportHPGL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/ColorMap.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "importers/ImportSettings.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "foundation/ui/ButtonGlyphs.h"
#include "appcore/Priority.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "output/ui/FormOutput.h"
#include "foundation/ui/TranslateControls.h"

namespace {

// Points at the dialog that ShowFormImportHPGL is running and does not own it. Closing from
// outside clears it first; otherwise the destructor does, so it is not left pointing at a deleted
// form.
TFormImportHPGL* g_form = nullptr;

// Drawing units of the preview frame per inch.
constexpr double kFrameScale = 1000.0;
// Either side of the splitter keeps more than this many pixels.
constexpr int kSplitterSide = 256;

uint32_t MapColor(const char* name, uint32_t fallback) {
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::strcmp(e.name, name) == 0)
            return e.color;
    return fallback;
}

// The paint box: shows what the dialog draws into an image of its size.
class PaintBox : public QWidget {
public:
    explicit PaintBox(TFormImportHPGL* form) : QWidget(form), form_(form) {
        setObjectName("PaintBoxGCode");
        setMinimumWidth(kSplitterSide + 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        form_->PaintGCode(image);
        QPainter(this).drawImage(0, 0, image);
    }

private:
    TFormImportHPGL* form_;
};

// std::to_chars ignores the locale, so the decimal mark is a point everywhere. A number too long
// for the 64 characters comes out as "?" instead of a cut text.
std::string Fixed(double v, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

} // namespace

TFormImportHPGL::TFormImportHPGL(QWidget* owner) : QDialog(owner) {
    setObjectName("FormImportHPGL");
    setWindowTitle("HPGL Import");
    setMinimumSize(800, 480);
    const QColor desktop = TColorToQColor(MapColor("Desktop", 0));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, desktop);
    setPalette(pal);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    PaintBoxGCode = new PaintBox(this);
    Splitter1->addWidget(PaintBoxGCode);

    auto* side = new QWidget(Splitter1);
    side->setMinimumWidth(kSplitterSide + 1);
    side->setAutoFillBackground(true);
    QPalette sidePal = side->palette();
    sidePal.setColor(QPalette::Window, palette().color(QPalette::Base));
    side->setPalette(sidePal);
    auto* column = new QVBoxLayout(side);

    TntSpeedButtonExport = new QToolButton(side);
    TntSpeedButtonExport->setObjectName("TntSpeedButtonExport");
    TntSpeedButtonExport->setText("Import");
    TntSpeedButtonExport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetTntSpeedButtonBitmap(TntSpeedButtonExport, "MDL4_ICON", 4);
    column->addWidget(TntSpeedButtonExport);

    auto* group = meridal::WithName(new QGroupBox("HPGL", side), "TntGroupBoxHPGL");
    auto* grid = new QVBoxLayout(group);
    auto* unitsRow = new QHBoxLayout;
    TntLabelUnits = meridal::WithName(new QLabel("HPGL Units:", group), "TntLabelHPGLUnits");
    TntComboBoxUnitsHPGL = new QComboBox(group);
    TntComboBoxUnitsHPGL->setObjectName("TntComboBoxUnitsHPGL");
    Fill_HPGL_Res(TntComboBoxUnitsHPGL, Import_HPGL_units);
    unitsRow->addWidget(TntLabelUnits);
    unitsRow->addWidget(TntComboBoxUnitsHPGL, 1);
    grid->addLayout(unitsRow);
    TntCheckBoxShowTraverse = new QCheckBox("Show Traverse Paths", group);
    TntCheckBoxShowTraverse->setObjectName("TntCheckBoxShowTraverse");
    showTraverse_ = fShowHPGLTraversePaths != 0;
    TntCheckBoxShowTraverse->setChecked(showTraverse_);
    grid->addWidget(TntCheckBoxShowTraverse);
    auto* sizeRow = new QHBoxLayout;
    TntLabelSizeCaption = new QLabel(group);
    TntLabelSize = new QLabel(group);
    TntLabelSize->setObjectName("TntLabelSize");
    sizeRow->addWidget(TntLabelSizeCaption);
    sizeRow->addWidget(TntLabelSize, 1);
    grid->addLayout(sizeRow);
    TntLabelError = new QLabel(group);
    TntLabelError->setObjectName("TntLabelError");
    TntLabelError->setWordWrap(true);
    TntLabelError->setStyleSheet("color: #800000;");
    TntLabelError->hide();
    grid->addWidget(TntLabelError);
    column->addWidget(group);

    column->addWidget(meridal::WithName(new QLabel("HPGL -> G code:", side), "TntLabelHPGLGCode"));
    MemoG = new QPlainTextEdit(side);
    MemoG->setObjectName("MemoG");
    MemoG->setReadOnly(true);
    MemoG->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(MemoG, 1);
    Splitter1->addWidget(side);
    Splitter1->setStretchFactor(0, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    connect(TntSpeedButtonExport, &QToolButton::clicked, this,
            [this] { TntSpeedButtonExportClick(); });
    connect(TntComboBoxUnitsHPGL, &QComboBox::currentIndexChanged, this,
            [this] { TntComboBoxUnitsHPGLChange(); });
    connect(TntCheckBoxShowTraverse, &QCheckBox::toggled, this,
            [this] { TntCheckBoxShowTraverseClick(); });

    // Gives the request its starting values. Later conversions replace only the two scales, so
    // what else is set here holds for the life of the dialog.
    request_ = meridal::HpglImportRequest(Import_HPGL_units);
    TntLabelSizeCaption->hide();
    TntLabelSize->hide();
    TntSpeedButtonExport->setEnabled(false);
    resize(800, 480);
    ReadDefaultBounds(this, "HPGLImport", false);
    building_ = false;
    TranslateControls(this, true);
}

TFormImportHPGL::~TFormImportHPGL() {
    if (g_form == this)
        g_form = nullptr;
}

void TFormImportHPGL::SetUnitsFromResolution() {
    Import_HPGL_units = Get_HPGL_Res(TntComboBoxUnitsHPGL, Import_HPGL_units);
    // The scale is the inverse of the resolution, the same for both axes: a resolution of 1000
    // gives 0.001.
    request_.ScaleX = request_.ScaleY = 1.0 / Import_HPGL_units;
}

bool TFormImportHPGL::Process(const std::string& hpglFile, const std::string& gcodeFile) {
    hpglFile_ = hpglFile;
    gcodeFile_ = gcodeFile;
    return ReProcess();
}

// The scales must be in the request before the conversion runs, and the button is judged last
// because it needs the new sizes and the converted flag. It is judged after a failure as well,
// which disables Import.
bool TFormImportHPGL::ReProcess() {
    SetUnitsFromResolution();
    const bool ok = Process_Ex();
    UpdateButton();
    return ok;
}

bool TFormImportHPGL::Process_Ex() {
    // Cleared first so that either way of failing below leaves it false; UpdateButton then refuses
    // Import even though the sizes of an older program may still be set.
    converted_ = false;
    if (!ConvertHPGLtoGCode(hpglFile_.c_str(), gcodeFile_.c_str(), &request_, &report_)) {
        // The last good program stays in view; the failure says why this one
        // was refused.
        ShowReport(false);
        return false;
    }
    program_ = std::make_unique<TGCode>(gcodeFile_.c_str());
    bool ok = program_->Process() && program_->Records;
    if (ok) {
        // The mirror has to come before the bounds are read, as it negates and swaps the Y range:
        // a plot from 1 to 3 inches lies from -3 to -1 afterwards.
        program_->MirrorY(0);
        // The offsets move the lowest corner of the program to zero in thousandths of an inch.
        // With MinX 0.5 and MaxX 2.5 the offset is -500 and the size 2000, so X 0.5 falls on 0 and
        // X 2.5 on 2000.
        offsetX_ = -kFrameScale * program_->MinX;
        offsetY_ = -kFrameScale * program_->MinY;
        sizeX_ = kFrameScale * (program_->MaxX - program_->MinX);
        sizeY_ = kFrameScale * (program_->MaxY - program_->MinY);
        std::string text;
        char* bytes = nullptr;
        uint32_t size = 0;
        if (LoadFileInMemory(gcodeFile_.c_str(), &bytes, &size)) {
            text.assign(bytes, size);
            __farfree_Ex1(reinterpret_cast<void**>(&bytes));
        }
        MemoG->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        const double w = sizeX_ / kFrameScale, h = sizeY_ / kFrameScale;
        if (meridal::ViewIsMetricUnits()) {
            TntLabelSizeCaption->setText(GetTranslateString("[S731]", "Size [mm]:"));
            TntLabelSize->setText(QString::fromStdString(Fixed(w * 25.4, 1) + " x " +
                                                         Fixed(h * 25.4, 1)));
        } else {
            TntLabelSizeCaption->setText(GetTranslateString("[S732]", "Size [in]:"));
            TntLabelSize->setText(QString::fromStdString(Fixed(w, 3) + " x " + Fixed(h, 3)));
        }
        TntLabelSizeCaption->show();
        TntLabelSize->show();
        converted_ = true;
    } else {
        // Reached when the conversion succeeded but its output did not parse or gave no records.
        // Unlike a refused conversion, this drops the old program, its sizes and its text, so the
        // preview goes blank.
        report_.failure = "the program cannot be read back";
        program_.reset();
        sizeX_ = sizeY_ = 0;
        MemoG->clear();
        TntLabelSizeCaption->hide();
        TntLabelSize->hide();
    }
    ShowReport(ok);
    PaintBoxGCode->update();
    return ok;
}

// On failure the label gets the file name, the line when one is known, and the reason. After a
// good conversion it quotes up to three diagnostics that are not notes, and it is hidden when the
// text stays empty.
void TFormImportHPGL::ShowReport(bool ok) {
    std::string text;
    if (!ok) {
        text = hpglFile_;
        if (report_.failureLine > 0)
            text += " line " + std::to_string(report_.failureLine);
        text += ": " + report_.failure;
    } else {
        int64_t shown = 0;
        for (const auto& d : report_.diagnostics)
            if (d.severity != meridal::HpglSeverity::Note && shown++ < 3)
                text += (text.empty() ? "" : "\n") + hpglFile_ + " line " +
                        std::to_string(d.line) + ": " + d.text;
        const int64_t more =
            shown - 3 + report_.diagnosticsDropped;
        if (more > 0)
            text += "\n(" + std::to_string(more) + " more)";
    }
    TntLabelError->setText(QString::fromStdString(text));
    TntLabelError->setVisible(!text.empty());
}

void TFormImportHPGL::UpdateButton() {
    // Both sizes must lie strictly between zero and the desk's: on a desk 12 inches wide, 11999
    // fits and 12000 does not. A plot with no height, such as a single horizontal line, is refused
    // as well.
    const bool fits = converted_ && sizeX_ < GetDeskWidth() * kFrameScale &&
                      sizeY_ < GetDeskHeight() * kFrameScale && sizeX_ > 0 && sizeY_ > 0;
    TntSpeedButtonExport->setEnabled(fits);
    // The normal colour comes from the units label, since the size label's own palette may still
    // hold the dark red of an earlier refusal.
    const QColor colour = fits ? TntLabelUnits->palette().color(QPalette::WindowText)
                               : QColor(0x80, 0, 0);
    QPalette p = TntLabelSize->palette();
    p.setColor(QPalette::WindowText, colour);
    TntLabelSize->setPalette(p);
}

void TFormImportHPGL::TntComboBoxUnitsHPGLChange() {
    if (building_)
        return;
    ReProcess();
}

void TFormImportHPGL::TntCheckBoxShowTraverseClick() {
    showTraverse_ = TntCheckBoxShowTraverse->isChecked();
    PaintBoxGCode->update();
}

void TFormImportHPGL::TntSpeedButtonExportClick() {
    accepted_ = converted_ && TntSpeedButtonExport->isEnabled();
    accept();
}

void TFormImportHPGL::done(int result) {
    fShowHPGLTraversePaths = showTraverse_ ? 1 : 0;
    WriteDefaultBounds(this, "HPGLImport");
    QDialog::done(result);
}

void TFormImportHPGL::PaintGCode(QImage& image) const {
    image.fill(TColorToQColor(MapColor("Desktop", 0)));
    if (!program_ || !program_->Records || image.width() < 3 || image.height() < 3)
        return;
    const double w = image.width() - 2, h = image.height() - 2;
    double zoom = 1;
    // The smaller ratio is taken so that the whole program fits. For an image of 802 by 602 and a
    // program of 4000 by 2000 the ratios are 0.2 and 0.3, and 0.2 is used. An axis without extent
    // would divide by zero, so the other decides alone; with neither, the zoom stays 1.
    if (sizeX_ > 0 && sizeY_ > 0)
        zoom = std::min(w / sizeX_, h / sizeY_);
    else if (sizeX_ > 0)
        zoom = w / sizeX_;
    else if (sizeY_ > 0)
        zoom = h / sizeY_;
    // The program was mirrored about Y = 0 as the desk holds it; measured
    // from the top, its lowest Y is the plot's top, so the plot stands upright.
    auto px = [&](double x) { return (kFrameScale * x + offsetX_) * zoom; };
    auto py = [&](double y) { return (kFrameScale * y + offsetY_) * zoom; };
    auto at = [](double v) {
        int32_t out = 0;
        meridal::ScreenCoord(v, out);
        return out;
    };
    const TGCode& g = *program_;
    auto inside = [&](double x, double y) {
        return x >= g.MinX && x <= g.MaxX && y >= g.MinY && y <= g.MaxY;
    };
    const uint32_t traverse = MapColor("Traverse", 0xFF0000);
    const uint32_t feed = MapColor("Feed", 0x0000FF);

    TCanvas canvas(&image);
    TCanvas* previous = DIS.Canvas;
    DIS.Canvas = &canvas;
    // The desk's drawing calls go to DIS.Canvas, so it points at the image until the loop is done.
    // The pen cache is dropped after each swap so that no pen remembered from one canvas is taken
    // as set on the other.
    InvalidatePenCache();
    StartDraw(false);
    SetCurrentPenWidth(1);
    for (int32_t i = 0; i < g.Records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        if (!g.Records->GetFromIndex(i, &r))
            break;
        switch (r.code) {
        case meridal::kCodeStraightTraverse:
            // Only the end of the rapid is tested. One that ends outside the program's bounds is
            // not drawn, but the pen still moves there so that the next line starts from the right
            // place.
            if (showTraverse_ && inside(r.value[0], r.value[1])) {
                SetCurrentPenColor(traverse);
                LineTo_Ex2(at(px(r.value[0])), at(py(r.value[1])));
            } else {
                MoveTo_Ex2(at(px(r.value[0])), at(py(r.value[1])));
            }
            break;
        case meridal::kCodeStraightFeed:
            SetCurrentPenColor(feed);
            LineTo_Ex2(at(px(r.value[0])), at(py(r.value[1])));
            break;
        case meridal::kCodeArcFeedLine:
            SetCurrentPenColor(feed);
            MoveTo_Ex2(at(px(r.value[0])), at(py(r.value[1])));
            LineTo_Ex2(at(px(r.value[2])), at(py(r.value[3])));
            break;
        // The six values are start, end and centre, all put through the same offsets and zoom.
        // Arc_Ex gets the two ends swapped for a direction of zero or less, so afterwards the pen
        // is put on the arc's own end, where the next record goes on.
        case meridal::kCodeArcFeed: {
            SetCurrentPenColor(feed);
            const double x1 = px(r.value[0]), y1 = py(r.value[1]);
            const double x2 = px(r.value[2]), y2 = py(r.value[3]);
            const double cx = px(r.value[4]), cy = py(r.value[5]);
            MoveTo_Ex2(at(x1), at(y1));
            // Screen Y runs down as the mirrored program's does, so the
            // record's turn is the screen's.
            if (r.direction > 0)
                Arc_Ex(x1, y1, x2, y2, cx, cy, false, true);
            else
                Arc_Ex(x2, y2, x1, y1, cx, cy, false, false);
            MoveTo_Ex2(at(x2), at(y2));
            break;
        }
        default:
            break;
        }
    }
    EndDraw(false);
    DIS.Canvas = previous;
    InvalidatePenCache();
}

bool ShowFormImportHPGL(QWidget* owner, const std::string& hpglFile, std::string& gcodeFile) {
    CloseFormImportHPGL();
    SetPopUpWindowCountPP();
    auto* form = new TFormImportHPGL(owner);
    g_form = form;
    form->Process(hpglFile, gcodeFile);
    form->exec();
    // The answer and the file name are read while the form still exists; gcodeFile is left alone
    // unless Import was pressed on a program that fits.
    const bool accepted = form->Accepted();
    if (accepted)
        gcodeFile = form->GCodeFileName();
    delete form;
    SetPopUpWindowCountMM();
    return accepted;
}

void CloseFormImportHPGL() {
    if (g_form) {
        TFormImportHPGL* form = g_form;
        // Cleared before reject, which makes exec return in ShowFormImportHPGL. That call still
        // holds the pointer and deletes the form, so nothing may be deleted here.
        g_form = nullptr;
        form->reject();
    }
}

TFormImportHPGL* GetFormImportHPGL() {
    return g_form;
}
