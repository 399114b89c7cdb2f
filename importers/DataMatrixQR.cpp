/*
 * Turns a text into a QR or DataMatrix module matrix and renders that matrix as Gerber flashes or
 * Excellon holes. An encode call must come first: it fills the matrix and its dimensions, which
 * the text builders then read through one shared module walk, so both outputs agree on position.
 * Saving goes through a common atomic write that refuses an empty body. Beside this stand the two
 * global settings records with their INI reading and writing, the lookups between names and
 * library numbers, and the step that picks a folder and writes the chosen files.
 */
#include "importers/DataMatrixQR.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dmtx.h>
#include <fcntl.h>
#include <qrcodegen.hpp>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/TextFields.h"

namespace meridal {
namespace {

constexpr double kApertureMargin = 0.000001; // inches: neighbours overlap or part

// Calls f with the centre of each module whose darkness equals positive, so false selects the
// light modules. Half the span is subtracted to centre the symbol, and y is flipped because row 0
// is the top. With 3 columns and rows at pitch 0.04, row 0, column 0 lands at (-0.04, 0.04) and
// the middle module at (0, 0).
template <typename F> void ForOutput(const TClassDataMatrixQR& s, bool positive, double pitch, F f) {
    for (int32_t r = 0; r < s.Rows; ++r)
        for (int32_t c = 0; c < s.Columns; ++c)
            if (s.Dark(r, c) == positive)
                f((c - (s.Columns - 1) * 0.5) * pitch, ((s.Rows - 1) * 0.5 - r) * pitch);
}

// std::to_chars ignores the locale, so the decimal separator stays a point; a comma would change
// the meaning of an aperture definition or a coordinate.
void AppendFixed(std::string& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Gerber coordinates are written as whole millionths of an inch, matching the 66 format and inch
// unit in the header: 0.0394 becomes 39400. Adding a half before floor rounds to nearest for
// negative values too, which half of a centred symbol has.
int64_t Millionths(double v) {
    return static_cast<int64_t>(std::floor(v * 1000000.0 + 0.5));
}

bool Write(const char* path, const std::string& body) {
    return path && *path && !body.empty() &&
           SaveBytesAtomically(path, body.data(), body.size());
}

} // namespace

bool GenQRCode(const char* text, uint8_t* matrix, int32_t& width, int32_t& height,
               int32_t& count) {
    // The sizes are cleared first and set only after the matrix is filled, so a failed call leaves
    // a count of 0. The library reports a text too long for the largest version by throwing, which
    // becomes false here.
    width = height = count = 0;
    try {
        const auto qr = qrcodegen::QrCode::encodeText(text ? text : "", qrcodegen::QrCode::Ecc::LOW);
        const int size = qr.getSize();
        if (size <= 0 || size * size > kSymbolMatrixBytes)
            return false;
        // Rows are packed with a stride of size, not of a fixed width; Dark relies on this when it
        // multiplies the row by Columns. The library takes x, the column, first.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                matrix[y * size + x] = qr.getModule(x, y) ? 1 : 0;
        width = height = size;
        count = size * size;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TClassDataMatrixQR::EncodeQRcode(const char* text) {
    Text = CutUtf8(text ? text : "", kSymbolTextMax);
    return GenQRCode(Text.c_str(), Matrix, Columns, Rows, Count);
}

bool TClassDataMatrixQR::EncodeDataMatrix(const unsigned char* text, int32_t sizeRequest,
                                          int32_t scheme) {
    // Text, size and scheme are stored before they are checked, so they keep the request even when
    // it is refused. The zeroed Count is what marks the failure, and the final return tests it.
    Text = CutUtf8(text ? reinterpret_cast<const char*>(text) : "", kSymbolTextMax);
    SizeRequest = sizeRequest;
    Scheme = scheme;
    Rows = Columns = Count = 0;
    if (Text.empty() || sizeRequest < 0 || sizeRequest >= kDataMatrixSizes || scheme < 0 ||
        scheme > 5)
        return false;
    DmtxEncode* enc = dmtxEncodeCreate();
    if (!enc)
        return false;
    // The library's own module size and margin differ between builds.
    dmtxEncodeSetProp(enc, DmtxPropPixelPacking, DmtxPack24bppRGB);
    // One pixel per module and no margin make the picture's width and height the module counts, so
    // the copy below can treat pixel positions as columns and rows. Another module size or margin
    // would put wrong dimensions into the matrix.
    dmtxEncodeSetProp(enc, DmtxPropModuleSize, 1);
    dmtxEncodeSetProp(enc, DmtxPropMarginSize, 0);
    dmtxEncodeSetProp(enc, DmtxPropScheme, scheme);
    dmtxEncodeSetProp(enc, DmtxPropSizeRequest, sizeRequest);
    // The library takes a non-const byte pointer, so it gets a copy and Text stays as stored.
    std::string bytes = Text;
    if (dmtxEncodeDataMatrix(enc, static_cast<int>(bytes.size()),
                             reinterpret_cast<unsigned char*>(bytes.data())) == DmtxPass &&
        enc->image) {
        const int w = dmtxImageGetProp(enc->image, DmtxPropWidth);
        const int h = dmtxImageGetProp(enc->image, DmtxPropHeight);
        if (w > 0 && h > 0 && w * h <= kSymbolMatrixBytes) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    // Starts as white, so a pixel that cannot be read counts as a light module.
                    // The flip in the row matters: in a symbol 12 rows high, matrix row 0 is read
                    // from picture row 11.
                    int v = 255;
                    // Row 0 of the picture is the symbol's top row.
                    dmtxImageGetPixelValue(enc->image, c, h - 1 - r, 0, &v);
                    Matrix[r * w + c] = v == 0 ? 1 : 0;
                }
            Columns = w;
            Rows = h;
            Count = w * h;
        }
    }
    // Success and failure of the encoding both pass here, so the encoder and the image it owns are
    // released either way. An early return added above would leak them.
    dmtxEncodeDestroy(&enc);
    return Count > 0;
}

int32_t TClassDataMatrixQR::OutputModules(bool positive) const {
    int32_t n = 0;
    ForOutput(*this, positive, 1.0, [&](double, double) { ++n; });
    return n;
}

std::string TClassDataMatrixQR::GerberText(bool positive, double pitch, bool rectangular) const {
    if (Rows <= 0 || OutputModules(positive) == 0)
        return {};
    std::string o = "G04 Meridal RS274X GERBER FILE DataMatrix and QR code*\r\n"
                    "%FSLAX66Y66*%\r\n%MOIN*%\r\n";
    // At pitch 0.0394 a positive aperture is 0.039401, so adjacent modules overlap slightly and
    // join into one area. A negative one is 0.039399, which leaves a hairline between neighbours.
    const double a = positive ? pitch + kApertureMargin : pitch - kApertureMargin;
    if (rectangular) {
        // RS-274X separates an aperture's modifiers with "X"; a comma there
        // leaves readers with a rectangle of one side, which draws nothing.
        o += "%ADD10R,";
        AppendFixed(o, a, 6);
        o += "X";
        AppendFixed(o, a, 6);
    } else {
        o += "%ADD10C,";
        AppendFixed(o, a, 6);
    }
    o += "*%\r\nG54D10*\r\nG75*\r\n";
    ForOutput(*this, positive, pitch, [&](double x, double y) {
        // Each module is a move with the light off (D02) followed by a draw to the same point
        // (D01). The draw of zero length leaves one image of the aperture there.
        for (const char* d : {"D02*\r\n", "D01*\r\n"}) {
            o += "G01X";
            AppendInt(o, Millionths(x));
            o += "Y";
            AppendInt(o, Millionths(y));
            o += d;
        }
    });
    o += "M00*\r\n";
    return o;
}

std::string TClassDataMatrixQR::ExcellonText(bool positive, double pitch, double hole) const {
    if (Rows <= 0 || OutputModules(positive) == 0)
        return {};
    std::string o = "M48\r\nINCH\r\n%\r\nT01C";
    AppendFixed(o, hole, 6);
    o += "\r\n";
    // Coordinates carry an explicit decimal point, so their value does not depend on a
    // zero-suppression setting: 0.0197 is written as 0.01970, in inches.
    ForOutput(*this, positive, pitch, [&](double x, double y) {
        o += "X";
        AppendFixed(o, x, 5);
        o += "Y";
        AppendFixed(o, y, 5);
        o += "\r\n";
    });
    o += "M30\r\n";
    return o;
}

bool TClassDataMatrixQR::ExportGerber(const char* path, bool positive, double pitch,
                                      bool rectangular) const {
    return Write(path, GerberText(positive, pitch, rectangular));
}

bool TClassDataMatrixQR::ExportExcellon(const char* path, bool positive, double pitch,
                                        double hole) const {
    return Write(path, ExcellonText(positive, pitch, hole));
}

// ---- settings ----------------------------------------------------------------------------

DATAMATRIX_QR_CONFIG_STRUCT DefaultDataMatrixQRConfig(int32_t mode) {
    // The member initialisers supply every other default; only the mode and the sample message
    // differ between the kinds.
    DATAMATRIX_QR_CONFIG_STRUCT c;
    c.Mode = mode;
    std::snprintf(c.Message, sizeof c.Message, "%s",
                  mode == 1 ? "Meridal Qcode" : "Meridal DataMatrix");
    return c;
}

// Both records are filled by a call during start-up, so initialisers of globals in other source
// files must not count on their contents.
DATAMATRIX_QR_CONFIG_STRUCT DataMatrix_Config = DefaultDataMatrixQRConfig(0);
DATAMATRIX_QR_CONFIG_STRUCT QRcode_Config = DefaultDataMatrixQRConfig(1);
int32_t DataMatrixQRcodeClipboardBitmapScale = 8;

// The values are the scheme numbers EncodeDataMatrix accepts, 0 to 5. The closing entry shares
// value 0 with Ascii, so a loop must recognise the end by the empty name, not by the value.
const DMES_ENTRY DMES[7] = {{0, "Ascii"}, {1, "C40"},     {2, "Text"}, {3, "X12"},
                            {4, "Edifact"}, {5, "Base256"}, {0, ""}};

std::string DataMatrixSymbolName(int32_t index) {
    if (index < 0 || index >= kDataMatrixSizes)
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "%ix%i",
                  dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, index),
                  dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, index));
    return name;
}

int32_t GetDataMatrixSymbolFromName(const char* name) {
    if (!name)
        return -1;
    // Rebuilds each name and compares it exactly, rows before columns: "12x26" gives index 26,
    // while "26x12" gives -1.
    for (int32_t i = 0; i < kDataMatrixSizes; ++i)
        if (DataMatrixSymbolName(i) == name)
            return i;
    return -1;
}

int32_t GetDataMatrixEncodingFromName(const char* name) {
    if (!name)
        return -1;
    for (const DMES_ENTRY& e : DMES)
        if (e.Name[0] && std::strcmp(e.Name, name) == 0)
            return e.Value;
    return -1;
}

// Each field's present value is handed over as the fallback for its key, so the record should hold
// sensible defaults before the call. SaveFlag is not read from the section.
bool ReadQataMatrixQR_INI(const char* section, DATAMATRIX_QR_CONFIG_STRUCT& c) {
    c.Mode = GetInt_INI(section, "Mode", c.Mode);
    c.Positive = GetInt_INI(section, "Positive", c.Positive) != 0;
    c.PixelSize = GetDouble_INI(section, "PixelSize[in]", c.PixelSize);
    c.HoleSize = GetDouble_INI(section, "HoleSize[in]", c.HoleSize);
    c.RectApperture = GetInt_INI(section, "RectApperture", c.RectApperture) != 0;
    // The message is read into a separate buffer because c.Message serves as the fallback in the
    // same call; one array should not be source and target at once. The last byte is then forced
    // to zero.
    char message[kSymbolTextMax + 1];
    std::memcpy(message, c.Message, sizeof message);
    GetStringMultiLine_INI(section, "Message", message, kSymbolTextMax + 1, c.Message);
    message[kSymbolTextMax] = 0;
    std::memcpy(c.Message, message, sizeof message);
    c.TopLayer = GetInt_INI(section, "TopLayer", c.TopLayer) != 0;
    c.BottomLayer = GetInt_INI(section, "BottomLayer", c.BottomLayer) != 0;
    c.Excellon = GetInt_INI(section, "Excellon", c.Excellon) != 0;
    c.Gerber = GetInt_INI(section, "Gerber", c.Gerber) != 0;
    c.AddRubout = GetInt_INI(section, "AddRubout", c.AddRubout) != 0;
    c.DataMatrixSymbol = GetInt_INI(section, "DataMatrixSymbol", c.DataMatrixSymbol);
    c.DataMatrixEncoding = GetInt_INI(section, "DataMatrixEncoding", c.DataMatrixEncoding);
    // The file holds degrees, the record radians: 90 in the file becomes about 1.5708. A value
    // that is not finite becomes 0, and a conversion residue below 1e-9 is snapped to exactly 0.
    const double degrees = GetDouble_INI(section, "Rotate", c.Rotate * 180.0 / M_PI);
    c.Rotate = std::isfinite(degrees) ? degrees * M_PI / 180.0 : 0;
    if (std::fabs(c.Rotate) < 0.000000001)
        c.Rotate = 0;
    return true;
}

bool SaveQataMatrixQR_INI(const char* section, const DATAMATRIX_QR_CONFIG_STRUCT& c) {
    // A record whose SaveFlag is clear writes nothing and still counts as success, so true does
    // not prove that the section was written.
    if (!c.SaveFlag)
        return true;
    auto real = [&](const char* key, double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        SetString_INI(section, key, text);
    };
    SetInt_INI(section, "Mode", c.Mode);
    SetInt_INI(section, "Positive", c.Positive);
    real("PixelSize[in]", c.PixelSize);
    real("HoleSize[in]", c.HoleSize);
    SetInt_INI(section, "RectApperture", c.RectApperture);
    SetStringMultiLine_INI(section, "Message", c.Message);
    SetInt_INI(section, "TopLayer", c.TopLayer);
    SetInt_INI(section, "BottomLayer", c.BottomLayer);
    SetInt_INI(section, "Excellon", c.Excellon);
    SetInt_INI(section, "Gerber", c.Gerber);
    SetInt_INI(section, "AddRubout", c.AddRubout);
    SetInt_INI(section, "DataMatrixSymbol", c.DataMatrixSymbol);
    SetInt_INI(section, "DataMatrixEncoding", c.DataMatrixEncoding);
    real("Rotate", c.Rotate * 180.0 / M_PI);
    return true;
}

bool ReadQataMatrixQR_INI() {
    ReadQataMatrixQR_INI("DataMatrix", DataMatrix_Config);
    ReadQataMatrixQR_INI("QRcode", QRcode_Config);
    return true;
}

bool SaveQataMatrixQR_INI() {
    SaveQataMatrixQR_INI("DataMatrix", DataMatrix_Config);
    SaveQataMatrixQR_INI("QRcode", QRcode_Config);
    return true;
}

// ---- files -------------------------------------------------------------------------------

std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    // text[max] is the first byte to be dropped, and it exists because the text is longer than
    // max. For "abcé" (5 bytes) and max 4 it is the second byte of é, so n steps back to 3 and
    // "abc" remains.
    size_t n = max;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

std::string SymbolFileBaseName(const std::string& text, uint32_t tick) {
    // Three attempts in order: the start of the text as it is, the same after filtering, then the
    // tick in hexadecimal (255 gives "FF"). Anything after an embedded zero byte is dropped first,
    // since the checks work on C strings.
    std::string name = text.substr(0, std::min<size_t>(text.size(), 31));
    name = name.substr(0, name.find('\0'));
    if (name.empty() || !IsValidFileName(name.c_str())) {
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back(0);
        FilterFileName_Ex(buf.data());
        name = buf.data();
    }
    if (name.empty() || !IsValidFileName(name.c_str())) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", tick);
        name = hex;
    }
    return name;
}

bool WriteSymbolFiles(const TClassDataMatrixQR& s, DATAMATRIX_QR_INFO_STRUCT& info,
                      uint32_t tick, std::string* failed) {
    const DATAMATRIX_QR_CONFIG_STRUCT& c = info.Config;
    info.GerberPath[0] = info.ExcellonPath[0] = 0;
    char base[600] = {};
    // A new folder of our own for every symbol: the name from the text
    // cannot reach another file.
    GetTempFileName_Ex5(base, SymbolFileBaseName(s.Text, tick).c_str());
    bool ok = base[0] != 0;
    auto one = [&](bool chosen, const char* ext, char* out, auto write) {
        if (!chosen)
            return;
        std::string path = std::string(base) + ext;
        // O_EXCL makes the open fail if the name already exists, even as a link, so only a file
        // created here is written. The limit of 261 keeps the path and its terminator within the
        // info's arrays.
        const int fd = path.size() < 261 ? ::open(path.c_str(),
                                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644)
                                         : -1;
        if (fd >= 0)
            ::close(fd);
        // The path is recorded before the write, so after a failure it can name a file that does
        // not exist; the return value decides whether it may be used.
        std::snprintf(out, 261, "%s", path.c_str());
        if (fd < 0 || !write(path.c_str())) {
            // Only a file this call created is removed. A failure does not stop the other chosen
            // file from being tried, and failed keeps the first path that went wrong.
            if (fd >= 0)
                ::unlink(path.c_str());
            if (ok && failed)
                *failed = path;
            ok = false;
        }
    };
    if (ok) {
        one(c.Gerber, ".GBR", info.GerberPath, [&](const char* p) {
            return s.ExportGerber(p, c.Positive, c.PixelSize, c.RectApperture);
        });
        one(c.Excellon, ".NCD", info.ExcellonPath, [&](const char* p) {
            return s.ExportExcellon(p, c.Positive, c.PixelSize, c.HoleSize);
        });
    } else if (failed) {
        *failed = SymbolFileBaseName(s.Text, tick);
    }
    info.Columns = s.Columns;
    info.Rows = s.Rows;
    // Measured between outer module centres, hence one less than the count: 26 columns at 0.0394
    // give 25 x 0.0394 = 0.985 inches. The apertures reach about half a pitch further on each
    // side.
    info.ExtentX = (s.Columns - 1) * c.PixelSize;
    info.ExtentY = (s.Rows - 1) * c.PixelSize;
    return ok;
}

} // namespace meridal
