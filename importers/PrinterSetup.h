#pragma once
// The virtual printer "Meridal Printer" and the printer routines that the
// print functions of the program share: finding a printer by name, the page
// set-up dialog with a stored settings record (DEVMODE), splitting a printer
// name, and printers to draw on.
//
// There is no driver to install: the printer is the program's own spool
// folder, and a system queue that writes into it is the administrator's
// one-time choice (see the README).
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPrinter;
class QPageSetupDialog;
class QWidget;

namespace meridal {

inline constexpr const char* szMeridPrinterName = "Meridal Printer";
// The names a system queue that feeds the spool folder may have.
inline constexpr const char* kMeridQueueNames[] = {"Meridal_Printer", "Meridal Printer"};

// Set once the spool folder is usable: rich text and printed pages come in.
extern bool fMerid_Printer;

// The virtual page: 1000 dpi, A4 (210 x 297 mm in whole dots; a QPrinter
// rounds its A4 to whole points, up to 5 dots less or more).
inline constexpr int32_t kVirtualPageDpi = 1000;
inline constexpr int32_t kVirtualPageWidthDots = 8268;
inline constexpr int32_t kVirtualPageHeightDots = 11693;

// One printer of the system as the set-up routines see it.
struct PrinterEntry {
    std::string name;
    std::string makeAndModel;
    std::string location;
    bool isDefault = false;
};

// Qt's printer list, and the page set-up dialog run modally (its exec()).
std::vector<PrinterEntry> QtPrinters();
int ExecPageSetupDialog(QPageSetupDialog& dialog);

// Each entry starts as the production answer; tests replace it.
struct PrinterSetupHooks {
    // The system's printers.
    std::function<std::vector<PrinterEntry>()> printers = QtPrinters;
    // Runs the page set-up dialog; QDialog::Accepted or Rejected.
    std::function<int(QPageSetupDialog&)> runDialog = ExecPageSetupDialog;
};
PrinterSetupHooks& GetPrinterSetupHooks();
std::vector<PrinterEntry> SystemPrinters();

// Makes the spool folder, sets fMerid_Printer when it is usable and logs
// whether a system queue for it exists. Installs nothing. folder is unused.
bool InstallMerid_PrinterNT(const char* folder = nullptr);

// Index in list of the first text "<name> on <location>" whose first n
// characters equal name's, n the shorter length (0 skipped); case matters.
int FindPrinterIndex(const char* name, const std::vector<std::string>& list);
// The same over the system's printers.
int FindPrinterIndex(const char* name);
// The texts FindPrinterIndex searches.
std::vector<std::string> PrinterListTexts();

// The stored printer settings record. On disk: dmSize, dmDriverExtra, the
// device name, then the page settings, little-endian, then dmDriverExtra
// bytes of extra data.
struct DEVMODE {
    uint16_t dmSize = 0;
    uint16_t dmDriverExtra = 0;
    char dmDeviceName[64] = {}; // UTF-8, zero-padded
    int32_t PageSizeId = 0;     // QPageSize::PageSizeId
    int32_t Orientation = 0;    // QPageLayout::Orientation
    double MarginsMm[4] = {};   // left, top, right, bottom; millimetres
    int32_t Resolution = 0;     // dpi, 0 = the printer's
    int32_t Copies = 1;
    int32_t ColorMode = 1;      // QPrinter::ColorMode
    int32_t Duplex = 0;         // QPrinter::DuplexMode
    std::vector<uint8_t> DriverExtra;
};
inline constexpr uint16_t kDevModeSize = 2 + 2 + 64 + 4 + 4 + 4 * 8 + 4 + 4 + 4 + 4;
static_assert(kDevModeSize == 124, "the stored record's size is part of its file format");

// The record of a printer's current settings, and the settings of a record
// put on a printer (false when the printer cannot take them).
DEVMODE DevModeFromPrinter(const QPrinter& printer);
bool ApplyDevMode(QPrinter& printer, const DEVMODE& devmode);

// Writes the record to name (one file name, no folder) in the data folder.
bool SaveDevModeFile(const char* name, const DEVMODE& devmode);
// Reads the record; a file that is empty, whose length is not its own
// dmSize + dmDriverExtra, or whose device name differs from deviceName
// (ignoring ASCII case) is deleted and false returned.
bool LoadDevModeFile(const char* name, std::unique_ptr<DEVMODE>& devmode, const char* deviceName);

// "<printer> on <location>": the text before the first " on " (any case) is
// the printer; false without a dialog when it is missing or at the start.
bool PrinterSetup(QWidget* owner, const char* printerOnPort, std::unique_ptr<DEVMODE>& devmode);
bool PrinterSetup_Ex(QWidget* owner, const char* printerName, std::unique_ptr<DEVMODE>& devmode);
// The page set-up dialog for the printer, starting from devmode when given.
// OK replaces devmode with the new settings (true); Cancel keeps it (false).
// A record the printer cannot take is dropped and the dialog starts from the
// printer's defaults.
bool PrinterSetup_Ex3(QWidget* owner, const char* printerName, std::unique_ptr<DEVMODE>& devmode);

// name: device, driver (make and model) and port (location, "CUPS" where
// empty); an empty name means the default printer. False, all empty, when
// there is no such printer.
bool SplitPrinterName_Ex(const char* name, std::string& device, std::string& driver,
                         std::string& port);

// A printer to draw on, owned by the caller; null when the name is unknown.
// "Meridal Printer" gives the virtual page. Ex3 applies devmode when given.
std::unique_ptr<QPrinter> GetPrinterDC_Ex(const char* name);
std::unique_ptr<QPrinter> GetPrinterDC_Ex2(const char* name);
std::unique_ptr<QPrinter> GetPrinterDC_Ex3(const char* name, const DEVMODE* devmode, int infoOnly);

} // namespace meridal
