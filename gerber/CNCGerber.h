#pragma once
// CNCGerber: one Gerber file turned into the 1-bit picture of its layer at a
// chosen resolution. The file is read into a Gerber object, an image is sized
// around the drawing's extent (plus a border), the draw list is painted, the
// copper area counted and the picture handed over, copper as 0 bits (black).
//
// Threads: converters of different layers may run on different threads at
// once; one converter is used by one thread at a time. Only the round-pen
// cache is shared, under a lock of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <QImage>

class Gerber;

// Border added on every side of a layer's drawing, inches; from the settings.
extern std::atomic<double> GerberExtraBoarder;

namespace meridal {
// Largest raster buffer a layer may have, bytes.
inline constexpr int64_t kGerberImageLimit = 0x7FF00000;
// Texts of the converter's failures (also logged).
inline constexpr const char* kGerberMsgDpi = "DPI setting must be >= +1.000";
inline constexpr const char* kGerberMsgCannotOpen = "cannot open input file";
inline constexpr const char* kGerberMsgTooLarge = "Error: bitmap memory size > 2.0 GB ";
inline constexpr const char* kGerberMsgNoImageMemory = "out of memory for the layer image";
inline constexpr const char* kGerberMsgRead = "the file could not be read";
inline constexpr const char* kGerberMsgRender = "rendering failed";
inline constexpr const char* kGerberMsgNothing = "the file draws nothing";
} // namespace meridal

class CNCGerber {
public:
    // path: the file (at most 512 characters kept). noExtraBorder: no border
    // around the drawing; hairline: hairline sizes for the Gerber object.
    CNCGerber(const char* path, bool noExtraBorder, bool hairline);
    ~CNCGerber();
    CNCGerber(const CNCGerber&) = delete;
    CNCGerber& operator=(const CNCGerber&) = delete;

    // Parses and renders; *bitmap gets the picture (null on failure). dpi:
    // dots per inch; growth: dots added to every shape; mirror: bit 0 X, bit 1 Y.
    bool ProcessGerber(double dpi, double growth, std::unique_ptr<QImage>* bitmap, bool unused,
                       bool growthOnlySize, bool swapStrokePolarity, uint8_t mirror);
    // Reads the file; true when it was read without error. A resolution below
    // 1 DPI is refused.
    bool ParseGerber(double dpi, double growth, bool growthOnlySize, bool swapStrokePolarity,
                     uint8_t mirror);
    // Paints the parsed layer; the picture or null (Message tells why).
    std::unique_ptr<QImage> RenderImage(bool unused, bool growthOnlySize, bool swapStrokePolarity);
    // The same painting left as raw rows: BufferSize bytes of Height rows of
    // BytesPerRow, the leftmost pixel in the high bit, copper as 0 bits. True
    // when painted (Raster() then holds it until FreeRaster or the next
    // rendering); false with Message telling why.
    bool RenderRaster(bool growthOnlySize, bool swapStrokePolarity);
    const uint8_t* Raster() const { return buffer_; }
    void FreeRaster();
    // The layer's image polarity; true when nothing was parsed.
    bool isImagePositive() const;

    uint32_t CreateTime = 0; // __GetTime units
    uint32_t RenderTime = 0;
    double MaxX = 0, MinX = 0, MaxY = 0, MinY = 0; // image extent, dots
    std::string Path;
    Gerber* gerber = nullptr; // owned
    int64_t Width = 0;        // pixels, a multiple of 32
    int64_t Height = 0;       // pixels
    int64_t BytesPerRow = 0;
    int64_t BufferSize = 0; // bytes
    double Dpi = 1000.0;
    double TotalArea = 0;                      // cm², summed over every rendering
    double LastArea = 0;                       // cm² of the last rendering
    int64_t SetPixels = 0;                     // copper pixels of the last rendering
    double Growth = 0;                         // dots
    double DrawOffsetX = 0, DrawOffsetY = 0;   // dots, record to pixel
    double ImageOffsetX = 0, ImageOffsetY = 0; // dots, kept after rendering
    bool NoExtraBorder = false;
    bool HairlineSize = false;
    // Why the last parse or rendering failed; empty after success.
    std::string Message;

private:
    void Fail(const std::string& text);
    uint8_t* buffer_ = nullptr; // accounted heap, owned until the bitmap is made
};

namespace meridal {
// Set bits of a buffer, by the byte table.
int64_t CountSetBits(const uint8_t* bytes, int64_t size);
} // namespace meridal
