#pragma once
// DataMatrix and QR symbols: a text encoded into a module matrix and written
// as a small RS-274X layer (one aperture per module) and an Excellon drill
// file (one hole per module), both centred on the origin, for the desk's
// board import to place. Also the remembered settings of the two kinds.
//
// Threads: main thread (the settings records); a symbol object belongs to
// one caller.

#include <cstdint>
#include <string>

namespace meridal {

inline constexpr int32_t kSymbolMatrixBytes = 32768;
inline constexpr int32_t kSymbolTextMax = 1499; // bytes of text kept
inline constexpr int32_t kDataMatrixSizes = 29; // size indexes offered
inline constexpr int32_t kDataMatrixDefaultSize = 26; // 12x26

// One symbol; created zeroed, owns nothing but its arrays.
class TClassDataMatrixQR {
public:
    // Stores the text (null: empty) and encodes it as QR (low correction,
    // boosted when it fits, versions 1-40, automatic mask).
    bool EncodeQRcode(const char* text);
    // Stores the text, size index and scheme and encodes as DataMatrix; false
    // (count 0) when the text does not fit the size or the scheme.
    bool EncodeDataMatrix(const unsigned char* text, int32_t sizeRequest, int32_t scheme);
    // The modules of the chosen polarity as one aperture each; false without
    // an output module or when the file could not be written whole.
    bool ExportGerber(const char* path, bool positive, double pitch, bool rectangular) const;
    // The same modules as holes.
    bool ExportExcellon(const char* path, bool positive, double pitch, double hole) const;
    // The file bodies the exports write (empty: nothing to write).
    std::string GerberText(bool positive, double pitch, bool rectangular) const;
    std::string ExcellonText(bool positive, double pitch, double hole) const;
    // Modules of that polarity.
    int32_t OutputModules(bool positive) const;
    bool Dark(int32_t row, int32_t column) const { return Matrix[row * Columns + column] != 0; }

    uint8_t Matrix[kSymbolMatrixBytes] = {}; // rows from the top, 1 dark
    int32_t Rows = 0, Columns = 0, Count = 0;
    int32_t SizeRequest = 0, Scheme = 0;
    std::string Text;
};

// QR encoding into matrix (size x size bytes); false when it cannot be encoded.
bool GenQRCode(const char* text, uint8_t* matrix, int32_t& width, int32_t& height,
               int32_t& count);

// The settings of one kind.
struct DATAMATRIX_QR_CONFIG_STRUCT {
    int32_t Mode = 0;        // 0 DataMatrix, 1 QR code
    bool Positive = true;
    double PixelSize = 0.0394; // module pitch, inches
    double HoleSize = 0.0276;  // inches
    bool RectApperture = true;
    char Message[kSymbolTextMax + 1] = {};
    bool TopLayer = true, BottomLayer = true;
    bool Excellon = true, Gerber = true;
    bool AddRubout = true;
    int32_t DataMatrixSymbol = kDataMatrixDefaultSize;
    int32_t DataMatrixEncoding = 2; // Text
    int32_t SaveFlag = 0;           // saved only when set
    double Rotate = 0;              // radians
};

// The dialog's in/out record.
struct DATAMATRIX_QR_INFO_STRUCT {
    int32_t Columns = 0, Rows = 0;
    double ExtentX = 0, ExtentY = 0; // inches between the outer module centres
    char GerberPath[261] = {};
    char ExcellonPath[261] = {};
    DATAMATRIX_QR_CONFIG_STRUCT Config;
    bool Automatic = false; // encode, write and close without the user
    int32_t InsertCount = 0;
    double InsertX = 0, InsertY = 0;
};

// Defaults of a kind (0 DataMatrix, 1 QR code).
DATAMATRIX_QR_CONFIG_STRUCT DefaultDataMatrixQRConfig(int32_t mode);
extern DATAMATRIX_QR_CONFIG_STRUCT DataMatrix_Config;
extern DATAMATRIX_QR_CONFIG_STRUCT QRcode_Config;
// Pixels per module of the clipboard image ("DMQRscale").
extern int32_t DataMatrixQRcodeClipboardBitmapScale;

struct DMES_ENTRY {
    int32_t Value;
    const char* Name;
};
extern const DMES_ENTRY DMES[7]; // ended by an empty name

// "RxC" of a size index (empty outside 0 .. 28).
std::string DataMatrixSymbolName(int32_t index);
int32_t GetDataMatrixSymbolFromName(const char* name);
int32_t GetDataMatrixEncodingFromName(const char* name);

bool ReadQataMatrixQR_INI(const char* section, DATAMATRIX_QR_CONFIG_STRUCT& config);
bool SaveQataMatrixQR_INI(const char* section, const DATAMATRIX_QR_CONFIG_STRUCT& config);
bool ReadQataMatrixQR_INI();
bool SaveQataMatrixQR_INI();

// The first 31 characters of text as a file name: filtered; when nothing
// usable is left, the tick count in hexadecimal.
std::string SymbolFileBaseName(const std::string& text, uint32_t tick);
// UTF-8 text cut to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max);
// Writes the chosen files of an encoded symbol into a new private folder
// (names made exclusively); fills the info's paths, size and extents. False
// when a chosen file could not be written (*failed names it).
bool WriteSymbolFiles(const TClassDataMatrixQR& symbol, DATAMATRIX_QR_INFO_STRUCT& info,
                      uint32_t tick, std::string* failed);

} // namespace meridal
