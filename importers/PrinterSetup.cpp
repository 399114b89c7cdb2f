/*
 * Looks up system printers, moves page settings between a QPrinter and a DEVMODE record, keeps
 * such records as files, and builds printers to draw on. Lookups by name go through
 * SystemPrinters, so a replaced hook changes them together. The set-up path puts the given record
 * on a printer with ApplyDevMode, runs the dialog, and reads the result back with
 * DevModeFromPrinter. SaveDevModeFile and LoadDevModeFile share one byte layout and have to change
 * together. fMerid_Printer is the state kept for the rest of the program; InstallMerid_PrinterNT
 * sets it.
 */
#include "importers/PrinterSetup.h"

#include <cmath>
#include <cstring>

#include <QDialog>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "importers/SpoolWatcher.h"

bool meridal::fMerid_Printer = false;

namespace meridal {

namespace {

// Low byte first whatever the host's byte order: 124 is stored as 7C 00.
void PutU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The double's bit pattern goes through an integer, so the file holds the exact value;
// LoadDevModeFile reverses it with GetLE and memcpy.
void PutF64(std::string& out, double d) {
    uint64_t v = 0;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Starts at the highest byte and shifts down: 7C 00 gives 0, then 0 * 256 + 0x7C = 124. The caller
// guarantees that p has that many bytes, and bytes may be 8 at most.
uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Changes ASCII letters alone, so UTF-8 sequences and the length stay as they are. PrinterSetup
// relies on that when it uses an offset found in the lower-case copy on the original text.
std::string ToLowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A stored file's name is one component of the data folder.
bool PlainFileName(const char* name) {
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

std::string DataFilePath(const char* name) {
    char buffer[512] = {};
    MakeFullPathName_Ex(buffer, sizeof buffer, name);
    return buffer;
}

// The result points into the caller's vector and is good only while that vector lives unchanged.
// An empty name picks the entry marked as default.
const PrinterEntry* FindEntry(const std::vector<PrinterEntry>& printers, const std::string& name) {
    for (const PrinterEntry& p : printers)
        if (name.empty() ? p.isDefault : p.name == name)
            return &p;
    return nullptr;
}

bool SetUpFromDefaults(QPrinter& printer, const std::string& name) {
    printer.setPrinterName(QString::fromStdString(name));
    return true;
}

} // namespace

PrinterSetupHooks& GetPrinterSetupHooks() {
    static PrinterSetupHooks hooks;
    return hooks;
}

std::vector<PrinterEntry> SystemPrinters() {
    // An emptied hook falls back to Qt's list instead of calling an empty function, which would
    // throw.
    const auto& list = GetPrinterSetupHooks().printers;
    return list ? list() : QtPrinters();
}

int ExecPageSetupDialog(QPageSetupDialog& dialog) {
    return dialog.exec();
}

std::vector<PrinterEntry> QtPrinters() {
    std::vector<PrinterEntry> out;
    const QString def = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        out.push_back({info.printerName().toStdString(), info.makeAndModel().toStdString(),
                       info.location().toStdString(), info.printerName() == def});
    return out;
}

std::vector<std::string> PrinterListTexts() {
    std::vector<std::string> texts;
    for (const PrinterEntry& p : SystemPrinters())
        texts.push_back((p.name + " on " + p.location).substr(0, 255));
    return texts;
}

// The comparison stops at the shorter text, so "Meridal Printer" finds "Meridal Printer on Office"
// by its first 15 bytes, and "Meridal" would find it too by 7. Null gives -1.
int FindPrinterIndex(const char* name, const std::vector<std::string>& list) {
    if (!name)
        return -1;
    const size_t len = std::strlen(name);
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t n = std::min(len, list[i].size());
        // An empty name or text would otherwise equal everything.
        if (n == 0)
            continue;
        if (list[i].compare(0, n, name, n) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int FindPrinterIndex(const char* name) { return FindPrinterIndex(name, PrinterListTexts()); }

bool InstallMerid_PrinterNT(const char*) {
    // Cleared first, so that a failed call leaves the printer off even if an earlier one had
    // succeeded.
    fMerid_Printer = false;
    const std::string folder = SpoolFolderPath();
    std::string why;
    if (folder.empty() || !MakeSpoolFolder(folder, &why)) {
        ErrorPrintf("Meridal Printer: spool folder '%s' not usable (%s)\n", folder.c_str(),
                    why.c_str());
        return false;
    }
    // Set before the search for a system queue, because printing to a file in the folder works
    // without one; the search only decides what is logged.
    fMerid_Printer = true;
    const std::vector<std::string> texts = PrinterListTexts();
    int found = -1;
    // The names are tried in their listed order and the first hit is kept.
    for (const char* queue : kMeridQueueNames)
        if (found < 0)
            found = FindPrinterIndex(queue, texts);
    if (found >= 0)
        ErrorPrintf("Meridal Printer: system queue '%s' feeds %s\n", texts[found].c_str(),
                    folder.c_str());
    else
        ErrorPrintf("Meridal Printer: no system queue; print to file into %s\n", folder.c_str());
    return true;
}

// The extra driver data stays empty, so a record made here carries none over from an older one.
DEVMODE DevModeFromPrinter(const QPrinter& printer) {
    DEVMODE d;
    d.dmSize = kDevModeSize;
    const std::string name = printer.printerName().toStdString();
    // At most 63 bytes are copied; the array starts zeroed, so the last byte remains the
    // terminator.
    std::strncpy(d.dmDeviceName, name.c_str(), sizeof d.dmDeviceName - 1);
    const QPageLayout layout = printer.pageLayout();
    d.PageSizeId = static_cast<int32_t>(layout.pageSize().id());
    d.Orientation = static_cast<int32_t>(layout.orientation());
    // Asked for in millimetres whatever unit the layout uses, because ApplyDevMode builds its
    // layout in millimetres.
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    d.MarginsMm[0] = m.left();
    d.MarginsMm[1] = m.top();
    d.MarginsMm[2] = m.right();
    d.MarginsMm[3] = m.bottom();
    d.Resolution = printer.resolution();
    d.Copies = printer.copyCount();
    d.ColorMode = static_cast<int32_t>(printer.colorMode());
    d.Duplex = static_cast<int32_t>(printer.duplex());
    return d;
}

// Every field is checked before the printer is touched, since the values may come from a file and
// are cast to Qt enums below. The device name is not compared here; LoadDevModeFile does that.
bool ApplyDevMode(QPrinter& printer, const DEVMODE& d) {
    if (d.dmSize != kDevModeSize || d.PageSizeId < 0 ||
        d.PageSizeId > static_cast<int32_t>(QPageSize::LastPageSize) ||
        (d.Orientation != 0 && d.Orientation != 1) || d.Resolution < 0 || d.Copies < 1 ||
        (d.ColorMode != 0 && d.ColorMode != 1) || d.Duplex < 0 || d.Duplex > 3)
        return false;
    for (double m : d.MarginsMm)
        if (!std::isfinite(m) || m < 0)
            return false;
    const QPageSize size(static_cast<QPageSize::PageSizeId>(d.PageSizeId));
    QPageLayout layout(size, static_cast<QPageLayout::Orientation>(d.Orientation),
                       QMarginsF(d.MarginsMm[0], d.MarginsMm[1], d.MarginsMm[2], d.MarginsMm[3]),
                       QPageLayout::Millimeter);
    // A refused layout returns before resolution, copies, colour and duplex are set.
    if (!printer.setPageLayout(layout))
        return false;
    // 0 means that the printer keeps its own resolution.
    if (d.Resolution > 0)
        printer.setResolution(d.Resolution);
    printer.setCopyCount(d.Copies);
    printer.setColorMode(static_cast<QPrinter::ColorMode>(d.ColorMode));
    printer.setDuplex(static_cast<QPrinter::DuplexMode>(d.Duplex));
    return true;
}

bool SaveDevModeFile(const char* name, const DEVMODE& d) {
    if (!PlainFileName(name))
        return false;
    std::string out;
    // The size comes from the constant and the extra length from the vector, not from the record's
    // dmSize and dmDriverExtra, so a record filled by hand still gets a matching header. The fixed
    // part adds up to 4 + 64 + 8 + 32 + 16 = 124 bytes.
    PutU16(out, kDevModeSize);
    PutU16(out, static_cast<uint16_t>(d.DriverExtra.size()));
    out.append(d.dmDeviceName, sizeof d.dmDeviceName);
    PutU32(out, static_cast<uint32_t>(d.PageSizeId));
    PutU32(out, static_cast<uint32_t>(d.Orientation));
    for (double m : d.MarginsMm)
        PutF64(out, m);
    PutU32(out, static_cast<uint32_t>(d.Resolution));
    PutU32(out, static_cast<uint32_t>(d.Copies));
    PutU32(out, static_cast<uint32_t>(d.ColorMode));
    PutU32(out, static_cast<uint32_t>(d.Duplex));
    out.append(reinterpret_cast<const char*>(d.DriverExtra.data()), d.DriverExtra.size());
    const std::string path = DataFilePath(name);
    return SaveBytesAtomically(path.c_str(), out.data(), out.size());
}

// A missing or unopenable file returns false and is left alone; one that was read but does not fit
// is deleted. devmode changes only on success.
bool LoadDevModeFile(const char* name, std::unique_ptr<DEVMODE>& devmode, const char* deviceName) {
    if (!PlainFileName(name))
        return false;
    const std::string path = DataFilePath(name);
    QFile file(QString::fromStdString(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto n = static_cast<size_t>(bytes.size());
    // The two sizes take 4 bytes and must be there before they are read; an empty file fails here.
    bool ok = n >= 4;
    uint16_t size = 0, extra = 0;
    if (ok) {
        size = static_cast<uint16_t>(GetLE(p, 2));
        extra = static_cast<uint16_t>(GetLE(p + 2, 2));
        // The length must match exactly: with 10 extra bytes the file has to be 124 + 10 = 134
        // bytes long. This makes every fixed offset below readable.
        ok = size == kDevModeSize && n == static_cast<size_t>(size) + extra;
    }
    auto d = std::make_unique<DEVMODE>();
    if (ok) {
        d->dmSize = size;
        d->dmDriverExtra = extra;
        std::memcpy(d->dmDeviceName, p + 4, sizeof d->dmDeviceName);
        // The bytes from disk may lack a terminator, and the comparison below reads the name as a
        // C string.
        d->dmDeviceName[sizeof d->dmDeviceName - 1] = 0;
        // q starts at offset 68, so the margins begin at 76. After the step of 40 it stands at
        // 108, and Duplex fills 120 to 123, the last bytes of the fixed part.
        const uint8_t* q = p + 4 + sizeof d->dmDeviceName;
        d->PageSizeId = static_cast<int32_t>(GetLE(q, 4));
        d->Orientation = static_cast<int32_t>(GetLE(q + 4, 4));
        for (int i = 0; i < 4; ++i) {
            const uint64_t v = GetLE(q + 8 + 8 * i, 8);
            std::memcpy(&d->MarginsMm[i], &v, sizeof v);
        }
        q += 8 + 32;
        d->Resolution = static_cast<int32_t>(GetLE(q, 4));
        d->Copies = static_cast<int32_t>(GetLE(q + 4, 4));
        d->ColorMode = static_cast<int32_t>(GetLE(q + 8, 4));
        d->Duplex = static_cast<int32_t>(GetLE(q + 12, 4));
        d->DriverExtra.assign(p + size, p + n);
        // A null deviceName counts as empty and so fits only a record without a name.
        ok = ToLowerAscii(d->dmDeviceName) == ToLowerAscii(deviceName ? deviceName : "");
    }
    if (!ok) {
        ErrorPrintf("Printer settings '%s' do not fit; deleted\n", path.c_str());
        unlink(path.c_str());
        return false;
    }
    devmode = std::move(d);
    return true;
}

bool PrinterSetup(QWidget* owner, const char* printerOnPort, std::unique_ptr<DEVMODE>& devmode) {
    if (!printerOnPort)
        return false;
    const std::string text = printerOnPort;
    // Searched in a lower-case copy, cut from the original: "Plotter ON Lab" gives offset 7 and
    // the printer "Plotter".
    const size_t at = ToLowerAscii(text).find(" on ");
    if (at == std::string::npos || at == 0)
        return false;
    return PrinterSetup_Ex3(owner, text.substr(0, at).c_str(), devmode);
}

bool PrinterSetup_Ex(QWidget* owner, const char* printerName, std::unique_ptr<DEVMODE>& devmode) {
    return PrinterSetup_Ex3(owner, printerName, devmode);
}

bool PrinterSetup_Ex3(QWidget* owner, const char* printerName, std::unique_ptr<DEVMODE>& devmode) {
    const std::string name = printerName ? printerName : "";
    QPrinter printer;
    SetUpFromDefaults(printer, name);
    // Only a record the printer cannot take is given up; the user's own
    // settings survive a Cancel.
    if (devmode && !ApplyDevMode(printer, *devmode)) {
        ErrorPrintf("Printer settings for '%s' not taken; the printer's defaults are shown\n",
                    name.c_str());
        // From here devmode is null, and it stays null if the user cancels.
        devmode.reset();
        SetUpFromDefaults(printer, name);
    }
    QPageSetupDialog dialog(&printer, owner);
    const auto& run = GetPrinterSetupHooks().runDialog;
    const int answer = run ? run(dialog) : ExecPageSetupDialog(dialog);
    if (answer != QDialog::Accepted)
        return false;
    // After OK the dialog has put its choices on printer, so the record is read from there.
    devmode = std::make_unique<DEVMODE>(DevModeFromPrinter(printer));
    return true;
}

// The outputs are emptied before name is read, so name must not point into one of them.
bool SplitPrinterName_Ex(const char* name, std::string& device, std::string& driver,
                         std::string& port) {
    device.clear();
    driver.clear();
    port.clear();
    // Kept in a local variable because p points into it.
    const std::vector<PrinterEntry> printers = SystemPrinters();
    const PrinterEntry* p = FindEntry(printers, name ? name : "");
    if (!p || p->name.empty())
        return false;
    device = p->name;
    driver = p->makeAndModel;
    port = p->location.empty() ? "CUPS" : p->location;
    return true;
}

// The virtual name is tested before the system's list, so it works without any such queue, and
// devmode is not applied to it. Otherwise a null or empty name means the default printer. The last
// argument is ignored.
std::unique_ptr<QPrinter> GetPrinterDC_Ex3(const char* name, const DEVMODE* devmode, int) {
    const std::string wanted = name ? name : "";
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (wanted == szMeridPrinterName) {
        // Drawn into memory, never to a system queue.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setResolution(kVirtualPageDpi);
        printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                           QMarginsF(0, 0, 0, 0)));
        // Puts the painter's origin at the paper's corner instead of the printable area's.
        printer->setFullPage(true);
        return printer;
    }
    std::string device, driver, port;
    if (!SplitPrinterName_Ex(wanted.c_str(), device, driver, port))
        return nullptr;
    printer->setPrinterName(QString::fromStdString(device));
    // A refused record is only logged; the caller still gets the printer.
    if (devmode && !ApplyDevMode(*printer, *devmode))
        ErrorPrintf("Printer settings for '%s' not taken\n", device.c_str());
    return printer;
}

std::unique_ptr<QPrinter> GetPrinterDC_Ex(const char* name) {
    return GetPrinterDC_Ex3(name, nullptr, 1);
}

std::unique_ptr<QPrinter> GetPrinterDC_Ex2(const char* name) {
    return GetPrinterDC_Ex3(name, nullptr, 1);
}

} // namespace meridal
