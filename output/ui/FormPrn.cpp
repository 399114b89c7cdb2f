// The print preview window and the printer list behind it. Every printer
// call is followed by InitThread8087: drivers may change the floating-point
// state.
#include "output/ui/FormPrn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "project/ProjectCommands.h"

using namespace meridal;

namespace {

// Windows colour references (0x00BBGGRR) as Qt colours.
QColor ColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The skin's button face until skins exist: the palette's.
QColor SkinButtonFace() { return QApplication::palette().color(QPalette::Button); }

// Serves as the provider when no other has been installed. The PDF entry goes last, so it never
// shifts the positions of the system printers, and the list has at least one entry even on a
// machine without printers.
class SystemPrinters final : public PrinterProvider {
public:
    // Compares each printer's name with the default's and takes the list size before the append as
    // its position: a default found third gives 2. Without a match the index falls back to 0,
    // which is the PDF entry when the system has no printers.
    std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& defaultIndex) override {
        std::vector<std::unique_ptr<PrintDevice>> out;
        defaultIndex = -1;
        const QString def = QPrinterInfo::defaultPrinterName();
        InitThread8087();
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
            if (info.printerName() == def)
                defaultIndex = static_cast<int32_t>(out.size());
            auto p = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
            out.push_back(std::make_unique<QPrinterDevice>(std::move(p), info.printerName().toStdString()));
        }
        InitThread8087();
        out.push_back(std::make_unique<PdfFilePrintDevice>());
        if (defaultIndex < 0 && !out.empty())
            defaultIndex = 0;
        return out;
    }
};

// The one printer list of the program and the selection in it. index is a position in printers, or
// -1 while none is selected; loaded tells whether printers reflects the current provider.
struct PrinterList {
    std::unique_ptr<PrinterProvider> provider;
    std::vector<std::unique_ptr<PrintDevice>> printers;
    int32_t index = -1;
    bool loaded = false;
};

// Loads the list on first use and again after SetPrinterProvider has cleared the loaded flag. As
// every access goes through here, callers need no start-up call, but the first one pays for asking
// the system about its printers.
PrinterList& Printers() {
    static PrinterList list;
    if (!list.loaded) {
        if (!list.provider)
            list.provider = std::make_unique<SystemPrinters>();
        int32_t def = -1;
        list.printers = list.provider->Printers(def);
        // A default outside the list counts as no selection: with three printers, 0 to 2 are kept
        // and 3 becomes -1.
        list.index = def >= 0 && def < static_cast<int32_t>(list.printers.size()) ? def : -1;
        list.loaded = true;
    }
    return list;
}

// The page list's owner-drawn lines.
class PageDelegate final : public QStyledItemDelegate {
public:
    // The form is also the Qt parent, so the delegate is deleted with it; a list widget does not
    // take ownership of its delegate.
    explicit PageDelegate(TFormPrn* form) : QStyledItemDelegate(form), form_(form) {}
    // Passes the list row, not the page slot. ListBoxPagesDrawItem turns the row into a slot
    // through the item's text.
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        form_->ListBoxPagesDrawItem(*p, o.rect, i.row(), (o.state & QStyle::State_Selected) != 0);
    }
    // Every row gets the same height, worked out from the common bounds of all pages, and the
    // current viewport width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(form_->ListBoxPages->viewport()->width(), form_->ListBoxPagesMeasureItem());
    }

private:
    TFormPrn* form_;
};

// The preview surface. It holds no page data: the form paints it from the selected page, so an
// update() is enough after a change of page, scale or printer.
class PaintBox final : public QWidget {
public:
    explicit PaintBox(TFormPrn* form) : QWidget(form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        form_->PaintBoxPrintPreviewPaint(p, size());
    }
    void resizeEvent(QResizeEvent*) override {
        // The button is a child of this box but belongs to no layout, so it has to be centred by
        // hand on each resize. In a box 600 wide, a button 200 wide goes to x = 200. The box is
        // created before the button, hence the test.
        if (QPushButton* b = form_->TntSpeedButtonEnablePrint)
            b->move((width() - b->width()) / 2, (height() - b->height()) / 2);
        update();
    }

private:
    TFormPrn* form_;
};

} // namespace

// ---- printers ----

QPrinterDevice::QPrinterDevice(std::unique_ptr<QPrinter> printer, std::string name)
    : printer_(std::move(printer)), name_(std::move(name)) {
    // The paper's corner is the origin, as the sheet layout expects.
    printer_->setFullPage(true);
}

// Defined here because destroying the unique_ptr needs the complete QPrinter type, which this file
// includes.
QPrinterDevice::~QPrinterDevice() = default;

// The device keeps ownership; the pointer is for a painter to draw on and must not be deleted.
QPaintDevice* QPrinterDevice::Device() { return printer_.get(); }

// Gives the whole sheet including its margins, in device dots, which matches the full-page origin
// set in the constructor. A Letter sheet of 8.5 x 11 inches at 600 dpi gives 5100 x 6600.
QSize QPrinterDevice::FullPixels() const {
    const QSize s = printer_->pageLayout().fullRectPixels(printer_->resolution()).size();
    InitThread8087();
    return s;
}

// The codes 1 and 2 index the layout names in ComboBoxPrinterChange; 0 is left for "no printer"
// and comes from GetSelectedPrinterDC.
int32_t QPrinterDevice::Orientation() const {
    const QPageLayout::Orientation o = printer_->pageLayout().orientation();
    InitThread8087();
    return o == QPageLayout::Landscape ? 1 : 2;
}

void QPrinterDevice::SetDocName(const std::string& title) {
    printer_->setDocName(QString::fromStdString(title));
    InitThread8087();
}

// False means that the printer could not start another sheet; Print then stops and aborts the job.
bool QPrinterDevice::NewPage() {
    const bool ok = printer_->newPage();
    InitThread8087();
    return ok;
}

void QPrinterDevice::Abort() {
    printer_->abort();
    InitThread8087();
}

// The dialog edits this QPrinter in place, so an accepted page size or orientation stays with the
// device for later jobs. The caller must read the capabilities again after a true result.
bool QPrinterDevice::Setup(QWidget* parent) {
    QPageSetupDialog dialog(printer_.get(), parent);
    const bool ok = dialog.exec() == QDialog::Accepted;
    InitThread8087();
    return ok;
}

// This text is both the entry in the printer box and the key SetSelectedPrinter compares, so a
// selection remembered under another text would no longer be found.
const char* PdfFilePrintDevice::kName = "PDF file";

// The base class takes a finished printer, so the lambda sets one up before the base constructor
// runs. A4 portrait is only the starting point; Setup can change it.
PdfFilePrintDevice::PdfFilePrintDevice()
    : QPrinterDevice(
          [] {
              auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
              p->setOutputFormat(QPrinter::PdfFormat);
              p->setPageSize(QPageSize(QPageSize::A4));
              p->setPageOrientation(QPageLayout::Portrait);
              InitThread8087();
              return p;
          }(),
          kName) {}

// Asks for the target file, so it must run before a painter begins: the output name cannot change
// once a job is active. False means that nothing was chosen, and the print methods then leave
// without aborting a job.
bool PdfFilePrintDevice::Prepare(QWidget*, const std::string& title) {
    const auto& chooser = GetProjectCommandHooks().chooser;
    if (!chooser)
        return false;
    FileChooserRequest r;
    r.kind = FileChooserRequest::Save;
    r.title = GetTranslateText("[S586]", "Print to PDF file");
    r.filterName = "PDF files";
    r.patterns = {"*.pdf"};
    r.defaultExt = "pdf";
    r.folder = szProjectFolder;
    // The job title becomes the proposed file name: "board" gives "board.pdf", an empty title
    // "Meridal.pdf".
    r.fileName = (title.empty() ? std::string("Meridal") : title) + ".pdf";
    std::vector<std::string> chosen;
    // A closed chooser, an empty list and an empty first name all count as cancelled. Only the
    // first name is used.
    if (!chooser(r, chosen) || chosen.empty() || chosen.front().empty())
        return false;
    Printer().setOutputFileName(QString::fromStdString(chosen.front()));
    InitThread8087();
    return true;
}

// Prints into memory, one image per page. With a width or height of zero or less the image stays
// null, and a painter cannot begin on it.
ImagePrintDevice::ImagePrintDevice(std::string name, int w, int h, int dpiX, int dpiY)
    : name_(std::move(name)) {
    if (w > 0 && h > 0) {
        image_ = QImage(w, h, QImage::Format_RGB32);
        image_.fill(Qt::white);
        // QImage keeps its resolution in dots per metre, and an inch is 0.0254 m: 300 dpi gives
        // 300 / 0.0254 = 11811.02, stored as 11811. A painter derives its logical dpi from this
        // value.
        image_.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
        image_.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
    }
}

bool ImagePrintDevice::NewPage() {
    // A deep copy is needed: the painter stays open on image_ between pages. A shared copy would
    // make fill() move image_ to a new buffer, while the painter still draws on the old one.
    done_.push_back(image_.copy());
    image_.fill(Qt::white);
    return true;
}

// The page being drawn is added to the finished ones, so the result has one image more than there
// were NewPage calls, and at least one even if nothing was printed.
std::vector<QImage> ImagePrintDevice::Pages() const {
    std::vector<QImage> p = done_;
    p.push_back(image_);
    return p;
}

// Drops the list of the previous provider, so device pointers obtained earlier from PrinterAt or
// GetSelectedPrinterDC are invalid afterwards. The next access loads the new list and takes its
// default; a null provider brings back the system printers.
void meridal::SetPrinterProvider(std::unique_ptr<PrinterProvider> provider) {
    PrinterList& l = Printers();
    l.provider = std::move(provider);
    l.printers.clear();
    l.index = -1;
    l.loaded = false;
}

int32_t meridal::PrinterCount() { return static_cast<int32_t>(Printers().printers.size()); }

// Null for any index outside the list, including the -1 that stands for no selection. The list
// owns the device, so callers must not delete it.
PrintDevice* meridal::PrinterAt(int32_t i) {
    PrinterList& l = Printers();
    return i >= 0 && i < static_cast<int32_t>(l.printers.size()) ? l.printers[i].get() : nullptr;
}

// Tells only that a printer is selected in the list, not that it is ready or reports usable
// measures; UpdateButtonStatus therefore tests caps_.valid as well.
bool meridal::IsPrintPossible() { return PrinterAt(Printers().index) != nullptr; }

// Without a usable device the defaults are filled in and false is returned, so the caller has
// measures to lay out a page with. Otherwise they are worked out from the dpi of each axis and the
// full sheet in dots.
bool meridal::GetPrinterDevCaps(PrintDevice* device, PRINTER_DEV_CAPS_STRUCT& caps) {
    if (!device || !device->Device()) {
        caps = DefaultPrinterDevCaps();
        return false;
    }
    QPaintDevice* d = device->Device();
    const int rx = d->logicalDpiX(), ry = d->logicalDpiY();
    InitThread8087();
    const QSize full = device->FullPixels();
    return PrinterDevCapsFrom(rx, ry, full.width(), full.height(), caps);
}

// The orientation pointer may be null. When given, it is written in both cases, with 0 if no
// printer is selected.
PrintDevice* meridal::GetSelectedPrinterDC(int32_t* orientation) {
    PrintDevice* d = PrinterAt(Printers().index);
    if (orientation)
        *orientation = d ? d->Orientation() : 0;
    return d;
}

// An unknown, empty or null name leaves the current selection alone and still returns true if
// there is one. The result therefore means "a printer is selected", not "this name was found".
bool meridal::SetSelectedPrinter(const char* name) {
    PrinterList& l = Printers();
    if (name && *name && IsPrintPossible()) {
        // The names must match exactly. The loop does not stop at a match, so of two printers with
        // the same name the later one is taken.
        for (int32_t i = 0; i < PrinterCount(); ++i)
            if (l.printers[i]->Name() == name)
                l.index = i;
    }
    if (!IsPrintPossible())
        return false;
    // Copies the device's own name, not the argument: the constructor passes szSelectedPrinter
    // itself, and snprintf must not read from the buffer it writes to. A name too long for the
    // buffer is cut.
    std::snprintf(szSelectedPrinter, sizeof szSelectedPrinter, "%s", PrinterAt(l.index)->Name().c_str());
    return true;
}

// Blocks until the window is closed. The result is read before the form is deleted, and the two
// pop-up count calls enclose the form's whole life, including the destructor that stores its
// bounds.
bool meridal::ShowFormPrintPreview(QWidget* owner) {
    SetPopUpWindowCountPP();
    auto* form = new TFormPrn(owner);
    form->exec();
    const bool printed = form->Printed();
    delete form;
    SetPopUpWindowCountMM();
    return printed;
}

// The window draws from the shared print pages, so they are freed only after it has closed. The
// free also runs when no page was produced or no printer is selected.
void meridal::Print1Click(QWidget* owner) {
    if (IsPrintPossible() && GerberPrintAll() >= 1)
        ShowFormPrintPreview(owner);
    GerberPrintAllFree();
}

// ---- the window ----

TFormPrn::TFormPrn(QWidget* owner) : QDialog(owner) {
    // Setting the scale texts below fires textChanged. Without this flag the handlers would store
    // the rounded text back: a scale of 100.126 is shown as "100.13 %" and would become 100.13.
    initialising_ = true;
    ++PrintPreviewCount;
    setObjectName("FormPrn");
    setWindowTitle("Print Preview");
    BuildControls();
    TranslateControls(this, true);
    selectedPage_ = -1;
    caps_ = DefaultPrinterDevCaps();
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %%", PrintScaleX);
    EditScaleX->setText(text);
    std::snprintf(text, sizeof text, "%.2f %%", PrintScaleY);
    EditScaleY->setText(text);
    FillPages(false);
    const QString project = QString::fromLocal8Bit(szCurrentProjectPath);
    // The job title is the project's file name without folder and last extension, at most 80
    // characters: "board.rev2.prj" gives "board.rev2". A name such as ".cfg" leaves nothing, so
    // the fixed title steps in below.
    jobTitle_ = project.isEmpty() ? "Meridal" : QFileInfo(project).completeBaseName().left(80).toStdString();
    if (jobTitle_.empty())
        jobTitle_ = "Meridal";
    QPalette pal = palette();
    pal.setColor(QPalette::Window, SkinButtonFace());
    setPalette(pal);
    ReadDefaultBounds(this, "PrintPreview", false);
    // The remembered printer must be selected before FillPrinters, which sets the box to the
    // selected device. If the name is no longer in the list, the default stays selected.
    SetSelectedPrinter(szSelectedPrinter);
    FillPrinters();
    ListBoxPagesClick();
    // Called directly because FillPrinters fills the box with updating_ set, so the box's own
    // signal does nothing. This call reads the capabilities that the buttons and the preview
    // depend on.
    ComboBoxPrinterChange();
    UpdateButtonStatus();
    initialising_ = false;
}

// Storing the bounds here covers each way of closing the window, whether a print job or the user
// ended it.
TFormPrn::~TFormPrn() { WriteDefaultBounds(this, "PrintPreview"); }

// Makes all the controls first and connects the signals last, so that none of the set-up steps
// runs a handler. The scale texts given here are placeholders that the constructor replaces with
// the stored scales.
void TFormPrn::BuildControls() {
    auto* root = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    side->addWidget(meridal::WithName(new QLabel("Layers:", this), "TntLabelLayers"));
    ListBoxPages = new QListWidget(this);
    ListBoxPages->setObjectName("ListBoxPages");
    ListBoxPages->setItemDelegate(new PageDelegate(this));
    ListBoxPages->setUniformItemSizes(false);
    ListBoxPages->setMinimumWidth(180);
    side->addWidget(ListBoxPages, 1);

    auto* printerBox = meridal::WithName(new QGroupBox("Printer", this), "TntGroupBoxPrinter");
    auto* pg = new QGridLayout(printerBox);
    ComboBoxPrinter = new QComboBox(printerBox);
    ComboBoxPrinter->setObjectName("ComboBoxPrinter");
    TntSpeedButtonPrinterSetup = new QPushButton("Printer setup", printerBox);
    TntSpeedButtonPrinterSetup->setObjectName("TntSpeedButtonPrinterSetup");
    LabelPrinterInfo = new QLabel(printerBox);
    LabelPrinterInfo->setObjectName("LabelPrinterInfo");
    pg->addWidget(ComboBoxPrinter, 0, 0);
    pg->addWidget(TntSpeedButtonPrinterSetup, 0, 1);
    pg->addWidget(LabelPrinterInfo, 1, 0, 1, 2);
    side->addWidget(printerBox);

    auto* scaleBox = meridal::WithName(new QGroupBox("Scale", this), "TntGroupBoxScale");
    auto* sg = new QGridLayout(scaleBox);
    EditScaleX = new QLineEdit("100.0 %", scaleBox);
    EditScaleX->setObjectName("EditScaleX");
    EditScaleY = new QLineEdit("100.0 %", scaleBox);
    EditScaleY->setObjectName("EditScaleY");
    sg->addWidget(meridal::WithName(new QLabel("X:", scaleBox), "TntLabelX"), 0, 0);
    sg->addWidget(EditScaleX, 0, 1);
    sg->addWidget(meridal::WithName(new QLabel("Y:", scaleBox), "TntLabelY"), 1, 0);
    sg->addWidget(EditScaleY, 1, 1);
    side->addWidget(scaleBox);

    TntGroupBoxPageProperties = new QGroupBox(this);
    TntGroupBoxPageProperties->setObjectName("TntGroupBoxPageProperties");
    auto* pp = new QVBoxLayout(TntGroupBoxPageProperties);
    // Parent and layout are passed separately because the two caption boxes live in a nested group
    // with a layout of its own.
    auto box = [&](const char* name, const char* text, QWidget* parent, QLayout* lay) {
        auto* c = new QCheckBox(text, parent);
        c->setObjectName(name);
        lay->addWidget(c);
        return c;
    };
    TntCheckBoxPrint = box("TntCheckBoxPrint", "Print", TntGroupBoxPageProperties, pp);
    TntCheckBoxNegative = box("TntCheckBoxNegative", "Negative", TntGroupBoxPageProperties, pp);
    TntCheckBoxMirror = box("TntCheckBoxMirror", "Mirror", TntGroupBoxPageProperties, pp);
    auto* captionBox = meridal::WithName(new QGroupBox("Caption", TntGroupBoxPageProperties), "TntGroupBoxCaption");
    auto* cl = new QHBoxLayout(captionBox);
    TntCheckBoxCaption = box("TntCheckBoxCaption", "Visible", captionBox, cl);
    TntCheckBoxMirrorCaption = box("TntCheckBoxMirrorCaption", "Mirror", captionBox, cl);
    pp->addWidget(captionBox);
    TntCheckBoxIncludeMechanical =
        box("TntCheckBoxIncludeMechanical", "Include mechanical layer", TntGroupBoxPageProperties, pp);
    side->addWidget(TntGroupBoxPageProperties);

    auto* main = new QVBoxLayout;
    PanelHeader = new QWidget(this);
    PanelHeader->setObjectName("PanelHeader");
    auto* hl = new QHBoxLayout(PanelHeader);
    hl->setContentsMargins(0, 0, 4, 0);
    TntTabControlPages = new QTabBar(PanelHeader);
    TntTabControlPages->setObjectName("TntTabControlPages");
    TntTabControlPages->setExpanding(false);
    hl->addWidget(TntTabControlPages, 1);
    TntSpeedButtonPrintSelectedPage = new QPushButton("Print current page", PanelHeader);
    TntSpeedButtonPrintSelectedPage->setObjectName("TntSpeedButtonPrintSelectedPage");
    TntSpeedButtonPrintAll = new QPushButton("Print all pages", PanelHeader);
    TntSpeedButtonPrintAll->setObjectName("TntSpeedButtonPrintAll");
    hl->addWidget(TntSpeedButtonPrintSelectedPage);
    hl->addWidget(TntSpeedButtonPrintAll);
    main->addWidget(PanelHeader);
    PaintBoxPrintPreview = new PaintBox(this);
    PaintBoxPrintPreview->setObjectName("PaintBoxPrintPreview");
    PaintBoxPrintPreview->setMinimumSize(300, 300);
    // A child of the preview and in no layout, so it floats over the drawing. UpdateButtonStatus
    // shows it when the selected page is not queued for printing.
    TntSpeedButtonEnablePrint = new QPushButton(PaintBoxPrintPreview);
    TntSpeedButtonEnablePrint->setObjectName("TntSpeedButtonEnablePrint");
    TntSpeedButtonEnablePrint->hide();
    main->addWidget(PaintBoxPrintPreview, 1);
    root->addLayout(main, 1);
    root->addLayout(side);
    resize(1000, 720);

    // The check box and edit signals used here also fire when code changes the control. The
    // handlers therefore test updating_ or initialising_, or compare with the stored option,
    // before they act.
    connect(ListBoxPages, &QListWidget::currentRowChanged, this, [this] { ListBoxPagesClick(); });
    connect(ListBoxPages, &QListWidget::itemDoubleClicked, this, [this] { ListBoxPagesDblClick(); });
    connect(TntTabControlPages, &QTabBar::currentChanged, this, [this] { TntTabControlPagesChange(); });
    connect(TntCheckBoxNegative, &QCheckBox::toggled, this, [this] { TntCheckBoxNegativeClick(); });
    connect(TntCheckBoxMirror, &QCheckBox::toggled, this, [this] { TntCheckBoxMirrorClick(); });
    connect(TntCheckBoxIncludeMechanical, &QCheckBox::toggled, this,
            [this] { TntCheckBoxIncludeMechanicalClick(); });
    connect(TntCheckBoxCaption, &QCheckBox::toggled, this, [this] { TntCheckBoxCaptionClick(); });
    connect(TntCheckBoxMirrorCaption, &QCheckBox::toggled, this,
            [this] { TntCheckBoxMirrorCaptionClick(); });
    connect(TntCheckBoxPrint, &QCheckBox::toggled, this, [this] { TntCheckBoxPrintClick(); });
    connect(TntSpeedButtonEnablePrint, &QPushButton::clicked, this,
            [this] { TntSpeedButtonEnablePrintClick(); });
    connect(EditScaleX, &QLineEdit::textChanged, this, [this] { EditScaleXChange(); });
    connect(EditScaleY, &QLineEdit::textChanged, this, [this] { EditScaleYChange(); });
    connect(TntSpeedButtonPrinterSetup, &QPushButton::clicked, this,
            [this] { TntSpeedButtonPrinterSetupClick(); });
    connect(TntSpeedButtonPrintAll, &QPushButton::clicked, this, [this] { TntSpeedButtonPrintAllClick(); });
    connect(TntSpeedButtonPrintSelectedPage, &QPushButton::clicked, this,
            [this] { TntSpeedButtonPrintSelectedPageClick(); });
    connect(ComboBoxPrinter, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_)
            ComboBoxPrinterChange();
    });
}

void TFormPrn::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (PaintBoxPrintPreview)
        PaintBoxPrintPreview->update();
}

// Rebuilds rows and tabs from the page slots. Each slot with a picture gets a row, but only a
// queued one gets a tab. With pictures in slots 0, 2 and 5 and slot 2 not queued, the rows stand
// for 0, 2, 5 and the tabs for 0 and 5, named Page 1 and Page 2. keep restores the tab, row and
// scroll position; otherwise the first row is selected.
void TFormPrn::FillPages(bool keep) {
    std::fill(std::begin(union_), std::end(union_), 0);
    bool anyBounds = false;
    // These positions must be read before the lists are emptied below.
    const int32_t tab = TntTabControlPages->currentIndex();
    const int32_t item = ListBoxPages->currentRow();
    const int32_t topRow = ListBoxPages->indexAt(QPoint(1, 1)).row();
    const bool wasUpdating = updating_;
    updating_ = true;
    ListBoxPages->clear();
    // QTabBar has no call to clear it, so the first tab is removed until none is left.
    while (TntTabControlPages->count() > 0)
        TntTabControlPages->removeTab(0);
    int32_t number = 1;
    for (int32_t i = 0; i < kPrintPageSlots; ++i) {
        PRINT_PAGE_STRUCT& p = GerberPrintPages[i];
        // The value -2 marks a page without a tab. It differs from the -1 that QTabBar reports
        // when it is empty, so such a page never matches the current tab.
        p.tabIndex = -2;
        p.listIndex = -1;
        if (!p.metafile)
            continue;
        const int32_t* b = p.bounds;
        if (!anyBounds) {
            // The first page starts the union instead of the zeros, which would otherwise pull the
            // point 0,0 into it. Then {0,0,100,80} and {-10,5,90,120} give {-10,0,100,120}.
            std::copy(b, b + 4, union_);
            anyBounds = true;
        } else {
            union_[0] = std::min(union_[0], b[0]);
            union_[1] = std::min(union_[1], b[1]);
            union_[2] = std::max(union_[2], b[2]);
            union_[3] = std::max(union_[3], b[3]);
        }
        if (p.print) {
            char tabText[96];
            std::snprintf(tabText, sizeof tabText, "Page %i - %s", number, p.name);
            p.tabIndex = TntTabControlPages->addTab(tabText);
            ++number;
        }
        // The item's text is the slot number. It is never seen, as the delegate paints the row,
        // but the click, tab and draw methods read it to get from a row to a page.
        ListBoxPages->addItem(QString::number(i));
        p.listIndex = ListBoxPages->count() - 1;
    }
    if (keep) {
        // Positions are restored, not pages: after a page has left the queue, the same tab may
        // belong to another page. The callers that pass true run ListBoxPagesClick next, which
        // moves to the selected page's tab if it has one.
        if (tab >= 0 && tab < TntTabControlPages->count())
            TntTabControlPages->setCurrentIndex(tab);
        if (item >= 0 && item < ListBoxPages->count())
            ListBoxPages->setCurrentRow(item);
        if (topRow >= 0 && topRow < ListBoxPages->count())
            ListBoxPages->scrollToItem(ListBoxPages->item(topRow), QAbstractItemView::PositionAtTop);
    } else if (ListBoxPages->count() > 0) {
        ListBoxPages->setCurrentRow(0);
    }
    updating_ = wasUpdating;
}

// Makes the current row the selected page and copies its flags to the options and check boxes.
// Without a valid row the previous selection stays and only the buttons are refreshed.
void TFormPrn::ListBoxPagesClick() {
    QListWidgetItem* it = ListBoxPages->currentItem();
    if (!it) {
        UpdateButtonStatus();
        return;
    }
    const int32_t page = it->text().toInt();
    if (page < 0 || page >= kPrintPageSlots) {
        UpdateButtonStatus();
        return;
    }
    selectedPage_ = page;
    PRINT_PAGE_STRUCT& p = GerberPrintPages[page];
    // While this is set, the setChecked and setCurrentIndex calls below do not run the handlers,
    // which would take the loading of a page for a change by the user.
    updating_ = true;
    Option_Print = p.print;
    Option_Negative = p.negative != 0;
    Option_Mirror = p.mirror != 0;
    Option_Caption = p.caption != 0;
    Option_MirrorCaption = p.mirrorCaption != 0;
    // Slots 4 and 5 cannot include the mechanical layer: the flag is cleared here each time one of
    // them is selected, and the box is disabled below.
    if (page == 4 || page == 5)
        p.includeMechanical = 0;
    Option_IncludeMechanical = p.includeMechanical != 0;
    TntCheckBoxPrint->setChecked(Option_Print);
    TntCheckBoxNegative->setChecked(Option_Negative);
    TntCheckBoxMirror->setChecked(Option_Mirror);
    TntCheckBoxCaption->setChecked(Option_Caption);
    TntCheckBoxMirrorCaption->setChecked(Option_MirrorCaption);
    TntCheckBoxIncludeMechanical->setChecked(Option_IncludeMechanical);
    TntCheckBoxIncludeMechanical->setEnabled(page != 4 && page != 5);
    // A page that is not queued has the tab index -2, so the tab bar stays where it is.
    if (p.tabIndex >= 0 && TntTabControlPages->currentIndex() != p.tabIndex) {
        TntTabControlPages->setCurrentIndex(p.tabIndex);
        PaintBoxPrintPreview->update();
    }
    TntGroupBoxPageProperties->setTitle(QString::fromLocal8Bit(p.name));
    updating_ = false;
    PaintBoxPrintPreview->update();
    UpdateButtonStatus();
}

// Goes from tab to slot to row, since tab and row numbers differ as soon as one page is not
// queued. An empty tab bar reports -1 and selects nothing.
void TFormPrn::TntTabControlPagesChange() {
    if (updating_)
        return;
    PaintBoxPrintPreview->update();
    const int32_t tab = TntTabControlPages->currentIndex();
    for (int32_t i = 0; i < kPrintPageSlots; ++i) {
        if (GerberPrintPages[i].tabIndex == tab && tab >= 0) {
            // An exact match is needed, or slot 1 would also find the row "10".
            const QList<QListWidgetItem*> found =
                ListBoxPages->findItems(QString::number(i), Qt::MatchExactly);
            if (!found.isEmpty())
                ListBoxPages->setCurrentItem(found.front());
            // Setting the current item emits no signal if that row was already current, so the
            // page is loaded explicitly.
            ListBoxPagesClick();
            break;
        }
    }
    UpdateButtonStatus();
}

// Shared by the options that need the page pictures made again: negative, mirror and the
// mechanical layer. option and field must name the same setting. The flag goes into the page
// before the rebuild; the lists follow, since they show the new pictures and bounds, and
// ListBoxPagesClick then reloads the page. A box that already agrees with the option does nothing.
void TFormPrn::Rebuild(uint8_t& option, int32_t PRINT_PAGE_STRUCT::*field, QCheckBox* box) {
    if (updating_ || box->isChecked() == (option != 0))
        return;
    option = box->isChecked() ? 1 : 0;
    if (selectedPage_ >= 0 && selectedPage_ < kPrintPageSlots)
        GerberPrintPages[selectedPage_].*field = option;
    RebuildPrintPagesKeepQueue();
    FillPages(true);
    ListBoxPagesClick();
    PaintBoxPrintPreview->update();
    ListBoxPages->viewport()->update();
}

void TFormPrn::TntCheckBoxNegativeClick() {
    Rebuild(Option_Negative, &PRINT_PAGE_STRUCT::negative, TntCheckBoxNegative);
}

void TFormPrn::TntCheckBoxMirrorClick() {
    Rebuild(Option_Mirror, &PRINT_PAGE_STRUCT::mirror, TntCheckBoxMirror);
}

void TFormPrn::TntCheckBoxIncludeMechanicalClick() {
    Rebuild(Option_IncludeMechanical, &PRINT_PAGE_STRUCT::includeMechanical,
            TntCheckBoxIncludeMechanical);
}

// The caption is a matter of painting only, so a repaint is enough and the pictures are kept.
// UpdateButtonStatus then enables or disables the box for the mirrored caption.
void TFormPrn::TntCheckBoxCaptionClick() {
    if (updating_)
        return;
    if (TntCheckBoxCaption->isChecked() != (Option_Caption != 0)) {
        Option_Caption = TntCheckBoxCaption->isChecked();
        if (selectedPage_ >= 0)
            GerberPrintPages[selectedPage_].caption = Option_Caption;
        PaintBoxPrintPreview->update();
    }
    UpdateButtonStatus();
}

void TFormPrn::TntCheckBoxMirrorCaptionClick() {
    if (updating_)
        return;
    if (TntCheckBoxMirrorCaption->isChecked() != (Option_MirrorCaption != 0)) {
        Option_MirrorCaption = TntCheckBoxMirrorCaption->isChecked();
        if (selectedPage_ >= 0)
            GerberPrintPages[selectedPage_].mirrorCaption = Option_MirrorCaption;
        PaintBoxPrintPreview->update();
    }
    UpdateButtonStatus();
}

// Queueing a page leaves its picture as it is but changes the tabs and their numbers, so the lists
// are refilled without a rebuild.
void TFormPrn::TntCheckBoxPrintClick() {
    if (updating_)
        return;
    if (TntCheckBoxPrint->isChecked() != (Option_Print != 0)) {
        Option_Print = TntCheckBoxPrint->isChecked();
        if (selectedPage_ >= 0)
            GerberPrintPages[selectedPage_].print = Option_Print;
        FillPages(true);
        ListBoxPagesClick();
        PaintBoxPrintPreview->update();
    }
    UpdateButtonStatus();
}

// Flips the queue flag of the selected page. updating_ is set around setChecked so that
// TntCheckBoxPrintClick does not refill the lists a second time.
void TFormPrn::ListBoxPagesDblClick() {
    if (selectedPage_ >= 0 && selectedPage_ < kPrintPageSlots) {
        PRINT_PAGE_STRUCT& p = GerberPrintPages[selectedPage_];
        p.print = p.print ? 0 : 1;
        Option_Print = p.print;
        if (TntCheckBoxPrint->isChecked() != (Option_Print != 0)) {
            updating_ = true;
            TntCheckBoxPrint->setChecked(Option_Print);
            updating_ = false;
            FillPages(true);
            ListBoxPagesClick();
            PaintBoxPrintPreview->update();
        }
    }
    UpdateButtonStatus();
}

// Ticking the box emits toggled, and TntCheckBoxPrintClick does the actual work, so the button and
// the box cannot get out of step.
void TFormPrn::TntSpeedButtonEnablePrintClick() { TntCheckBoxPrint->setChecked(true); }

namespace {

// The number at the start of a scale box's text, as atof reads it.
double ScaleText(const QLineEdit* e) { return std::atof(e->text().toLocal8Bit().constData()); }

} // namespace

// Runs at each keystroke. Text that does not give an accepted scale is left in the box while the
// last accepted scale stays in force. "95.5 %" reads as 95.5, and text without a leading number as
// 0.
void TFormPrn::EditScaleXChange() {
    if (initialising_)
        return;
    const double v = ScaleText(EditScaleX);
    if (PrintScaleAccepted(v)) {
        PrintScaleX = v;
        PaintBoxPrintPreview->update();
    }
}

void TFormPrn::EditScaleYChange() {
    if (initialising_)
        return;
    const double v = ScaleText(EditScaleY);
    if (PrintScaleAccepted(v)) {
        PrintScaleY = v;
        PaintBoxPrintPreview->update();
    }
}

void TFormPrn::TntSpeedButtonPrinterSetupClick() {
    PrintDevice* d = GetSelectedPrinterDC(nullptr);
    if (d && d->Setup(this)) {
        // The device may now have another page size or orientation, so the capabilities are read
        // again through ComboBoxPrinterChange before the preview is repainted. A cancelled setup
        // changes nothing here.
        FillPrinters();
        ComboBoxPrinterChange();
        PaintBoxPrintPreview->update();
    }
    UpdateButtonStatus();
}

// busy_ keeps the print buttons disabled during the job, which may open a file dialog. Success
// closes the window; a cancelled or failed job beeps and leaves it open for another try.
void TFormPrn::TntSpeedButtonPrintAllClick() {
    busy_ = true;
    UpdateButtonStatus();
    const bool ok = Print();
    busy_ = false;
    UpdateButtonStatus();
    if (ok)
        accept();
    else
        __MessageBeep(0);
}

// Unlike printing all pages, this leaves the window open whatever the result.
void TFormPrn::TntSpeedButtonPrintSelectedPageClick() { PrintSelectedPage(); }

// Derives the state of all buttons from the page flags, the printer and busy_, so it can be called
// at any time and must be called after a change to one of them. A page counts only if it is queued
// and has a picture.
void TFormPrn::UpdateButtonStatus() {
    int32_t count = 0;
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages)
        count += p.print && p.metafile ? 1 : 0;
    const bool printer = caps_.valid && ComboBoxPrinter->currentIndex() >= 0 && IsPrintPossible();
    TntSpeedButtonPrintAll->setEnabled(!busy_ && count >= 1 && printer);
    const PRINT_PAGE_STRUCT* sel =
        selectedPage_ >= 0 && selectedPage_ < kPrintPageSlots ? &GerberPrintPages[selectedPage_] : nullptr;
    TntSpeedButtonPrintSelectedPage->setEnabled(!busy_ && count >= 1 && printer && sel && sel->print &&
                                                sel->metafile);
    TntSpeedButtonPrinterSetup->setEnabled(printer);
    // The offer to queue the page appears only for a page that has a picture and is not queued,
    // and never during a job.
    const bool offer = !busy_ && !TntSpeedButtonPrintSelectedPage->isEnabled() && sel && sel->metafile &&
                       !sel->print;
    if (offer) {
        char text[128];
        // The translated text is the format string, so each translation must keep exactly one %s
        // for the page name.
        std::snprintf(
            text, sizeof text,
            GetTranslateString("[S626]", "Add \"%s\" to the print queue").toUtf8().constData(),
            sel->name);
        TntSpeedButtonEnablePrint->setText(text);
        TntSpeedButtonEnablePrint->adjustSize();
        // The width depends on the page name, so the button is centred again after each change of
        // text; PaintBox::resizeEvent covers changes of the window.
        TntSpeedButtonEnablePrint->move((PaintBoxPrintPreview->width() - TntSpeedButtonEnablePrint->width()) / 2,
                                        (PaintBoxPrintPreview->height() - TntSpeedButtonEnablePrint->height()) / 2);
    }
    TntSpeedButtonEnablePrint->setVisible(offer);
    TntCheckBoxMirrorCaption->setEnabled(TntCheckBoxCaption->isChecked());
}

// Emptying and filling the box changes its current index, and updating_ keeps that from counting
// as a choice of printer. The caller must therefore run ComboBoxPrinterChange afterwards.
void TFormPrn::FillPrinters() {
    const bool wasUpdating = updating_;
    updating_ = true;
    ComboBoxPrinter->clear();
    for (int32_t i = 0; i < PrinterCount(); ++i)
        ComboBoxPrinter->addItem(QString::fromStdString(PrinterAt(i)->Name()));
    if (!IsPrintPossible() && PrinterCount() > 0)
        SetSelectedPrinter(PrinterAt(0)->Name().c_str());
    if (PrintDevice* d = GetSelectedPrinterDC(nullptr))
        ComboBoxPrinter->setCurrentText(QString::fromStdString(d->Name()));
    updating_ = wasUpdating;
}

void TFormPrn::ComboBoxPrinterChange() {
    // Clears the remembered name first; SetSelectedPrinter writes it again if a printer is
    // selected, so it stays empty when there is none.
    szSelectedPrinter[0] = 0;
    caps_ = DefaultPrinterDevCaps();
    // Default measures, but marked invalid: with no entry in the box, the label reports an invalid
    // printer and the print buttons stay off.
    caps_.valid = 0;
    if (ComboBoxPrinter->currentIndex() >= 0) {
        SetSelectedPrinter(ComboBoxPrinter->currentText().toStdString().c_str());
        int32_t orientation = 0;
        PrintDevice* d = GetSelectedPrinterDC(&orientation);
        GetPrinterDevCaps(d, caps_);
        // Set after GetPrinterDevCaps, which can overwrite the whole structure with defaults.
        caps_.orientation = orientation;
    }
    if (caps_.valid) {
        const QString layouts[3] = {GetTranslateString("[S627]", "Unknown"),
                                    GetTranslateString("[S628]", "Landscape"),
                                    GetTranslateString("[S629]", "Portait")};
        QString info;
        // The page size is kept in inches. In mode 1 it is shown in millimetres, so a width of 8.5
        // appears as 8.5 * 25.4 = 215.9.
        if (ModeUnits == 1)
            info = QString::asprintf(
                GetTranslateString("[S630]", "Page size [mm]: %.1f x %.1f ").toUtf8().constData(),
                caps_.pageW * 25.4, caps_.pageH * 25.4);
        else
            info = QString::asprintf(
                GetTranslateString("[S631]", "Page size [in]: %.2f x %.2f ").toUtf8().constData(),
                caps_.pageW, caps_.pageH);
        if (caps_.resX == caps_.resY)
            info +=
                "\n" + QString::asprintf(
                           GetTranslateString("[S632]", "Resolution: %idpi").toUtf8().constData(),
                           caps_.resX);
        else
            info += "\n" +
                    QString::asprintf(
                        GetTranslateString("[S633]", "Resolution: %ix%idpi").toUtf8().constData(),
                        caps_.resX, caps_.resY);
        // Keeps the index within 0 to 2 for any value, also a negative one, for which % gives a
        // negative remainder: -1 % 3 = -1, plus 3 is 2, and 2 % 3 = 2.
        info += "\n" + GetTranslateString("[S634]", "Orientation:") + " " +
                layouts[((caps_.orientation % 3) + 3) % 3];
        LabelPrinterInfo->setText(info);
        LabelPrinterInfo->setStyleSheet("color: black;");
    } else {
        LabelPrinterInfo->setText(GetTranslateString("[S733]", "Invalid Printer!"));
        // The lowest byte of a colour reference is red, so 0x0000FF becomes "#ff0000" in the style
        // sheet.
        LabelPrinterInfo->setStyleSheet(QString("color: %1;").arg(ColorRef(0x0000FF).name()));
    }
    PaintBoxPrintPreview->update();
    UpdateButtonStatus();
}

// Draws one slot on the sheet the painter is at; starting the job and changing sheets is up to the
// caller. False means only that the slot number is out of range.
bool TFormPrn::PrintPageIndex(QPainter& painter, PrintDevice* device, int32_t index) {
    if (index < 0 || index >= kPrintPageSlots)
        return false;
    PRINTER_DEV_CAPS_STRUCT caps;
    // Asks the device itself, not caps_, so the layout follows the device being printed on. Sheet
    // dots divided by page inches give the scale: 5100 / 8.5 = 600 dots per inch.
    GetPrinterDevCaps(device, caps);
    // Each axis at its own resolution: printers need not have square dots.
    PaintPrintPage(painter, GerberPrintPages[index], QRect(0, 0, caps.physW, caps.physH),
                   caps.physW / caps.pageW, caps.physH / caps.pageH);
    return true;
}

// Prints the queued pages in slot order as one document. Returns true only when at least one page
// was sent and no step failed.
bool TFormPrn::Print() {
    printError_ = false;
    PrintDevice* d = GetSelectedPrinterDC(nullptr);
    QPainter painter;
    bool begun = false;
    for (int32_t i = 0; i < kPrintPageSlots && d; ++i) {
        const PRINT_PAGE_STRUCT& p = GerberPrintPages[i];
        if (!p.metafile || !p.print)
            continue;
        // The job begins at the first page that qualifies, so an empty queue asks for no file.
        // Each later page calls NewPage first, so no blank sheet follows the last one.
        if (!begun) {
            if (!d->Prepare(this, jobTitle_))
                return false; // cancelled: nothing was begun
            d->SetDocName(jobTitle_);
            // The output file and the document name must be set by now, as they apply to the job
            // that starts here.
            const bool ok = painter.begin(d->Device());
            InitThread8087();
            if (!ok) {
                printError_ = true;
                break;
            }
            begun = true;
        } else if (!d->NewPage()) {
            printError_ = true;
            break;
        }
        PrintPageIndex(painter, d, i);
    }
    // Also reached when no page was queued or no printer is selected. An open job is aborted
    // before the painter ends, because ending the painter first would submit it.
    if (printError_ || !begun) {
        if (d)
            d->Abort();
        if (painter.isActive())
            painter.end();
        InitThread8087();
        return false;
    }
    // Ending the painter completes the document, so the job counts as printed only after this.
    painter.end();
    InitThread8087();
    printed_ = true;
    return true;
}

// Prints the selected page alone, in the same order as Print: prepare, name, begin, draw, end. The
// page must be queued as well, which matches the condition for the button.
bool TFormPrn::PrintSelectedPage() {
    busy_ = true;
    UpdateButtonStatus();
    PrintDevice* d = GetSelectedPrinterDC(nullptr);
    const int32_t i = selectedPage_;
    bool ok = false;
    bool cancelled = false;
    // Prepare is the last operand, so the user is asked only if there is a page to print.
    // cancelled stays false when it was never asked, which separates a refused file choice from a
    // painter that would not begin.
    if (d && i >= 0 && i < kPrintPageSlots && GerberPrintPages[i].metafile &&
        GerberPrintPages[i].print && !(cancelled = !d->Prepare(this, jobTitle_))) {
        d->SetDocName(jobTitle_);
        QPainter painter;
        ok = painter.begin(d->Device());
        InitThread8087();
        if (ok) {
            PrintPageIndex(painter, d, i);
            painter.end();
            InitThread8087();
            // Stays set for the life of the window, so ShowFormPrintPreview reports a print even
            // if the user later closes the window without printing again.
            printed_ = true;
        }
    }
    if (!ok && d && !cancelled)
        d->Abort();
    busy_ = false;
    UpdateButtonStatus();
    return ok;
}

// A page that is not queued is not drawn: only the background appears, with the button that offers
// to queue it on top.
void TFormPrn::PaintBoxPrintPreviewPaint(QPainter& painter, const QSize& client) {
    const PRINT_PAGE_STRUCT* page = nullptr;
    if (selectedPage_ >= 0 && selectedPage_ < kPrintPageSlots && GerberPrintPages[selectedPage_].metafile &&
        GerberPrintPages[selectedPage_].print)
        page = &GerberPrintPages[selectedPage_];
    painter.fillRect(QRect(QPoint(0, 0), client), SkinButtonFace());
    if (!page)
        return;
    // Without a valid printer the preview assumes a sheet of 10 x 12 inches, so pages can still be
    // looked at.
    const double sw = caps_.valid ? caps_.pageW : 10.0, sh = caps_.valid ? caps_.pageH : 12.0;
    const QRect sheet = PrintSheetFit(client.width(), client.height(), sw, sh);
    if (sheet.isEmpty())
        return;
    // The same painting code as for the printer, with screen pixels per inch as the scale: a sheet
    // 425 pixels wide for 8.5 inches gives 50. The border is drawn afterwards so that the page
    // cannot cover it.
    PaintPrintPage(painter, *page, sheet, sheet.width() / sw, sheet.height() / sh);
    painter.setPen(QPen(ColorRef(0x0000C0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(sheet);
}

// Uses the union of all page bounds, so rows have one height and the thumbnails stay comparable.
// FillPages must have set union_ before.
int32_t TFormPrn::ListBoxPagesMeasureItem() const {
    return PrintListLineHeight(ListBoxPages->viewport()->width(), union_);
}

void TFormPrn::ListBoxPagesDrawItem(QPainter& painter, const QRect& cell, int32_t row, bool selected) {
    QListWidgetItem* it = ListBoxPages->item(row);
    const int32_t index = it ? it->text().toInt() : -1;
    if (index < 0 || index >= kPrintPageSlots) {
        painter.fillRect(cell, Qt::white);
        return;
    }
    const PRINT_PAGE_STRUCT& p = GerberPrintPages[index];
    // The view uses one painter for all its rows, so pen and brush must be restored for the next
    // one.
    painter.save();
    painter.fillRect(cell, p.negative ? Qt::black : Qt::white);
    // Colour references, red in the lowest byte. A selected row is dark red if queued, else grey;
    // other rows are light blue if queued, else light grey.
    const uint32_t frame = selected ? (p.print ? 0x000080 : 0x808080) : (p.print ? 0xFFA0A0 : 0xC0C0C0);
    const QColor text = selected ? ColorRef(0x00FFFF) : QColor(Qt::black);
    QRect c = cell;
    c.setBottom(c.bottom() - 2);
    painter.setPen(QPen(ColorRef(frame), 4));
    painter.setBrush(Qt::NoBrush);
    // The pen is 4 wide and centred on the rectangle, so an inset of 2 keeps the line inside the
    // row. The lower edge is later covered by the name strip.
    painter.drawRect(QRect(QPoint(c.left() + 2, c.top() + 2), QPoint(c.right() - 2, c.bottom() - 7)));
    if (p.metafile) {
        // Converted to double before subtracting, so bounds at opposite ends of the integer range
        // cannot overflow.
        const double w = static_cast<double>(p.bounds[2]) - p.bounds[0];
        const double h = static_cast<double>(p.bounds[3]) - p.bounds[1];
        // The thumbnail keeps the page's height to width ratio: bounds {0,0,100,80} give 0.8. A
        // page without width would divide by zero and takes 0.7 instead.
        const QRect thumb = PrintThumbnailRect(c, w > 0 ? h / w : 0.7);
        PlayGerberPrint(painter, *p.metafile, thumb);
    }
    // A QRect includes its last row, so starting 20 above the bottom with a height of 21 ends
    // exactly on c.bottom().
    const QRect strip(c.left(), c.bottom() - 20, c.width(), 21);
    painter.fillRect(strip, ColorRef(frame));
    painter.setPen(text);
    painter.drawText(strip, Qt::AlignCenter, QString(" %1 ").arg(QString::fromLocal8Bit(p.name)));
    painter.restore();
}
