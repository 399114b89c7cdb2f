#pragma once
// The print preview: the printed pages of the desk listed with thumbnails,
// the selected page on the chosen printer's sheet, the page options, the
// scales, and printing. The printers come from a provider: the system's
// printers, or in tests a PDF printer and an image with its own resolution
// on each axis.
//
// Thread safety: user-interface thread only; the window is modal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>

#include "output/PrintPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPaintDevice;
class QPainter;
class QPrinter;
class QPushButton;
class QTabBar;
class QWidget;

namespace meridal {

// One printer: the device pages are painted on, in device pixels with the
// paper's corner at the origin.
class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    virtual std::string Name() const = 0;
    virtual QPaintDevice* Device() = 0;
    // The whole sheet in device pixels.
    virtual QSize FullPixels() const = 0;
    // 1 landscape, 2 portrait, 0 not known.
    virtual int32_t Orientation() const { return 0; }
    virtual void SetDocName(const std::string&) {}
    virtual bool NewPage() = 0;
    virtual void Abort() {}
    // The printer's set-up dialog; true when confirmed.
    virtual bool Setup(QWidget*) { return false; }
    // Called before a print job begins (a file printer asks where to write);
    // false cancels the job.
    virtual bool Prepare(QWidget*, const std::string& /*title*/) { return true; }
};

// A Qt printer (a system printer, or a PDF file in tests).
class QPrinterDevice : public PrintDevice {
public:
    QPrinterDevice(std::unique_ptr<QPrinter> printer, std::string name);
    ~QPrinterDevice() override;
    std::string Name() const override { return name_; }
    QPaintDevice* Device() override;
    QSize FullPixels() const override;
    int32_t Orientation() const override;
    void SetDocName(const std::string& title) override;
    bool NewPage() override;
    void Abort() override;
    bool Setup(QWidget* parent) override;
    QPrinter& Printer() { return *printer_; }

private:
    std::unique_ptr<QPrinter> printer_;
    std::string name_;
};

// Printing into a PDF file, offered after the system's printers and the
// only printer of a system without any: Qt writes the file itself, so no
// print service is needed. The file is asked for when a job begins, through
// the project commands' file chooser.
class PdfFilePrintDevice : public QPrinterDevice {
public:
    PdfFilePrintDevice();
    bool Prepare(QWidget* parent, const std::string& title) override;
    // The name the printer of the PDF file has in the printer list.
    static const char* kName;
};

// An image of w x h pixels at its own dots per inch on each axis; every
// finished page is kept. A null image fails to begin.
class ImagePrintDevice : public PrintDevice {
public:
    ImagePrintDevice(std::string name, int w, int h, int dpiX, int dpiY);
    std::string Name() const override { return name_; }
    QPaintDevice* Device() override { return &image_; }
    QSize FullPixels() const override { return image_.size(); }
    bool NewPage() override;
    // The pages so far, the one being painted last.
    std::vector<QImage> Pages() const;

private:
    std::string name_;
    QImage image_;
    std::vector<QImage> done_;
};

class PrinterProvider {
public:
    virtual ~PrinterProvider() = default;
    // The printers, in list order, and the index of the default one (-1 none).
    virtual std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& defaultIndex) = 0;
};

// Replaces the provider (null: the system's printers) and forgets the list.
void SetPrinterProvider(std::unique_ptr<PrinterProvider> provider);
// The printer list, read from the provider when first needed.
int32_t PrinterCount();
PrintDevice* PrinterAt(int32_t index);
bool IsPrintPossible();
// The capabilities of a printer (null: the defaults, false).
bool GetPrinterDevCaps(PrintDevice* device, PRINTER_DEV_CAPS_STRUCT& caps);
// The selected printer (null when none), with its orientation.
PrintDevice* GetSelectedPrinterDC(int32_t* orientation);
// Selects the printer of that name when there is one and keeps the name of
// the selected printer; true when a printer is selected.
bool SetSelectedPrinter(const char* name);

// Opens the preview over owner; true when it printed.
bool ShowFormPrintPreview(QWidget* owner);
// The main menu's Print command: builds the pages and opens the preview
// when a printer is selected and a page has content; the pages are freed
// afterwards.
void Print1Click(QWidget* owner);

} // namespace meridal

class TFormPrn : public QDialog {
public:
    explicit TFormPrn(QWidget* owner);
    ~TFormPrn() override;

    bool Printed() const { return printed_; }
    int32_t SelectedPage() const { return selectedPage_; }
    const meridal::PRINTER_DEV_CAPS_STRUCT& Caps() const { return caps_; }

    void FillPages(bool keep);
    void FillPrinters();
    void UpdateButtonStatus();
    bool Print();
    bool PrintSelectedPage();
    bool PrintPageIndex(QPainter& painter, meridal::PrintDevice* device, int32_t page);
    void ListBoxPagesClick();
    void ListBoxPagesDblClick();
    void TntTabControlPagesChange();
    void TntCheckBoxNegativeClick();
    void TntCheckBoxMirrorClick();
    void TntCheckBoxIncludeMechanicalClick();
    void TntCheckBoxCaptionClick();
    void TntCheckBoxMirrorCaptionClick();
    void TntCheckBoxPrintClick();
    void TntSpeedButtonEnablePrintClick();
    void EditScaleXChange();
    void EditScaleYChange();
    void TntSpeedButtonPrinterSetupClick();
    void TntSpeedButtonPrintAllClick();
    void TntSpeedButtonPrintSelectedPageClick();
    void ComboBoxPrinterChange();
    void PaintBoxPrintPreviewPaint(QPainter& painter, const QSize& client);
    int32_t ListBoxPagesMeasureItem() const;
    void ListBoxPagesDrawItem(QPainter& painter, const QRect& cell, int32_t row, bool selected);

    QWidget* PaintBoxPrintPreview = nullptr;
    QPushButton* TntSpeedButtonEnablePrint = nullptr;
    QWidget* PanelHeader = nullptr;
    QPushButton* TntSpeedButtonPrintAll = nullptr;
    QPushButton* TntSpeedButtonPrintSelectedPage = nullptr;
    QTabBar* TntTabControlPages = nullptr;
    QComboBox* ComboBoxPrinter = nullptr;
    QPushButton* TntSpeedButtonPrinterSetup = nullptr;
    QLabel* LabelPrinterInfo = nullptr;
    QLineEdit* EditScaleX = nullptr;
    QLineEdit* EditScaleY = nullptr;
    QGroupBox* TntGroupBoxPageProperties = nullptr;
    QCheckBox* TntCheckBoxPrint = nullptr;
    QCheckBox* TntCheckBoxNegative = nullptr;
    QCheckBox* TntCheckBoxMirror = nullptr;
    QCheckBox* TntCheckBoxCaption = nullptr;
    QCheckBox* TntCheckBoxMirrorCaption = nullptr;
    QCheckBox* TntCheckBoxIncludeMechanical = nullptr;
    QListWidget* ListBoxPages = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void BuildControls();
    void Rebuild(uint8_t& option, int32_t meridal::PRINT_PAGE_STRUCT::*field, QCheckBox* box);

    int32_t selectedPage_ = -1;
    meridal::PRINTER_DEV_CAPS_STRUCT caps_;
    std::string jobTitle_;
    int32_t union_[4] = {};
    bool busy_ = false;
    bool updating_ = false;
    bool initialising_ = false;
    bool printed_ = false;
    bool printError_ = false;
};
