#pragma once
// Pictures for the bitmap import: the white border, the one-bit bitmap file,
// and the sizes and resolutions the bitmap import dialog lets the user set.
//
// Threads: main thread (the picture loader and the dialog's state).

#include <cstdint>
#include <string>

class QImage;

namespace meridal {

// Pictures larger than this (decoded) count as unreadable.
inline constexpr int kBitmapAllocationLimitMB = 256;
// The bitmap a dialog can show: 1..65534 pixels each way.
inline constexpr int32_t kBitmapLargestSide = 65534;

// The picture as the platform's loader reads it, under the allocation limit;
// a null image (why set) when it cannot be read.
QImage ReadPictureLimited(const char* path, std::string* why = nullptr);

// The image as one bit per pixel: one threshold at mid-grey, no dithering,
// dark pixels set (colour 1 black, colour 0 white).
QImage MonochromeBitmap(const QImage& image);

// Saves a one-bit image as a 1-bit BMP file, written whole or not at all.
bool SaveMonochromeBmp(const QImage& mono, const char* path);

// The numbers of the bitmap import dialog. Sizes in inches, resolutions in
// dots per inch; the edits show sizes in millimetres in metric mode.
struct BitmapImportState {
    int32_t width = 0, height = 0; // pixels of the one-bit bitmap
    double aspect = 1;             // width / height (1 when either is 0)
    double sizeX = 0, sizeY = 0;   // inches
    double resX = 1000, resY = 1000;
    double minSizeX = 0.01, minSizeY = 0.01; // inches
    double minResX = 1, minResY = 1;         // dpi
    double deskWidth = 0, deskHeight = 0;    // inches, the largest sizes
    bool metric = false;                     // the edits show millimetres
    bool preserveAspect = true;

    // Width and height of the bitmap; aspect and sizes from the resolutions.
    void SetBitmap(int32_t w, int32_t h);
    double UnitFactor() const { return metric ? 1 / 25.4 : 1.0; }

    // The value typed into an edit, applied as the dialog applies it: a value
    // outside its range is kept, and reported by Check. True when the others
    // followed (the edits are then rewritten).
    bool ApplySizeX(double typed);
    bool ApplySizeY(double typed);
    bool ApplyResX(double typed);
    bool ApplyResY(double typed);

    // "Error(s): " and the failed conditions joined by " && "; empty when
    // none failed.
    std::string Check() const;
    // No condition failed and the bitmap is more than 7 pixels wide or high.
    bool Importable() const;
};

// The edit's decimal value: the standard conversion of its leading part, 0
// when it is no number.
double EditDoubleValue(const std::string& text);

} // namespace meridal

// Draws the picture at (2, 2) on a white image 4 pixels wider and higher and
// saves it as a BMP file; true when the target then exists.
bool ExpandBitmapImage(const char* source, const char* target);
