#include "gerber/CNCGerber.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/BlockMemory.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/RasterMemory.h"
#include "foundation/Utils.h"
#include "gerber/ApertureCircle.h"
#include "gerber/Gerber.h"

std::atomic<double> GerberExtraBoarder{0.15};

namespace {
constexpr std::array<uint8_t, 256> kBitCount = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] =
            static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) +
                                 ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
    return t;
}();

double Seconds(uint32_t since) {
    return (__GetTime() - since) * 0.002;
}

std::string Fixed3(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

// "W x H in" of the layer's drawing, border left out; the same in every locale.
std::string ExtentInches(const Gerber& g, double dpi) {
    // A refused step-and-repeat left its copies out of the extent; the size
    // named is the one the layer would have had.
    return Fixed3((g.MaxX - g.MinX + g.RefusedRepeatX) / dpi) + " x " +
           Fixed3((g.MaxY - g.MinY + g.RefusedRepeatY) / dpi) + " in";
}
} // namespace

namespace meridal {
int64_t CountSetBits(const uint8_t* bytes, int64_t size) {
    // Eight bytes at a time (most of a layer is empty or full), the same sum
    // as the byte table's.
    int64_t n = 0;
    int64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, sizeof x);
        if (x == 0)
            continue;
        if (x == ~uint64_t{0}) {
            n += 64;
            continue;
        }
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        n += static_cast<int64_t>((x * 0x0101010101010101ull) >> 56);
    }
    for (; i < size; ++i)
        n += kBitCount[bytes[i]];
    return n;
}
} // namespace meridal

CNCGerber::CNCGerber(const char* path, bool noExtraBorder, bool hairline)
    : NoExtraBorder(noExtraBorder), HairlineSize(hairline) {
    CreateTime = __GetTime();
    InstallArrayApertureCyrcle();
    if (path)
        Path.assign(path, strnlen(path, 512));
}

CNCGerber::~CNCGerber() {
    delete gerber;
    __farfree_Ex1(&buffer_);
}

void CNCGerber::Fail(const std::string& text) {
    Message = text;
}

bool CNCGerber::isImagePositive() const {
    return gerber ? gerber->ImagePositive : true;
}

bool CNCGerber::ParseGerber(double dpi, double growth, bool growthOnlySize, bool swapStrokePolarity,
                            uint8_t mirror) {
    Message.clear();
    Dpi = dpi;
    const double g = std::floor(100 * growth) / 100 - 0.0053333;
    Growth = std::isfinite(g) && g > 0 ? g : 0;
    // Below one dot per inch every size collapses; such a layer cannot be
    // drawn, so it is refused here rather than rendered wrong.
    if (!(dpi >= 1.0) || !std::isfinite(dpi)) {
        ErrorPrintf("error: %s\n", meridal::kGerberMsgDpi);
        Fail(meridal::kGerberMsgDpi);
        return false;
    }
    FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) {
        ErrorPrintf("cannot open input file '%s'\n", Path.c_str());
        Fail(std::string(meridal::kGerberMsgCannotOpen) + " '" + Path + "'");
        return false;
    }
    delete gerber;
    gerber = new (std::nothrow)
        Gerber(f, dpi, Growth, false, growthOnlySize, swapStrokePolarity, mirror, HairlineSize);
    std::fclose(f);
    if (!gerber) {
        ErrorPrintf("Fatal error: out of memory\n");
        Fail(meridal::kGerberMsgNoImageMemory);
        return false;
    }
    ErrorPrintf("  rendering: '%s' [%f dpi]\n", Path.c_str(), dpi);
    if (gerber->ErrorFlag) {
        const char* text = gerber->ErrorText ? gerber->ErrorText : "";
        ErrorPrintf("gerber(%s) %s\n", Path.c_str(), text);
        std::string why = meridal::kGerberMsgRead;
        for (const GerberDiagnostic& d : gerber->Diagnostics) {
            if (d.severity >= GERBER_ERROR) {
                why = GerberDiagnosticText(d);
                if (d.text && std::strcmp(d.text, kGerberMsgLayerTooLarge) == 0)
                    why += " (" + ExtentInches(*gerber, dpi) + ")";
                break;
            }
        }
        Fail(why);
        return false;
    }
    return true;
}

bool CNCGerber::RenderRaster(bool growthOnlySize, bool swapStrokePolarity) {
    Message.clear();
    if (!gerber) {
        Fail(meridal::kGerberMsgRead);
        return false;
    }
    RenderTime = __GetTime();
    MaxX = gerber->MaxX;
    MinX = gerber->MinX;
    MaxY = gerber->MaxY;
    MinY = gerber->MinY;
    if (!growthOnlySize && !swapStrokePolarity && !NoExtraBorder) {
        const double border = GerberExtraBoarder.load() * Dpi;
        MaxX += border;
        MinX -= border;
        MaxY += border;
        MinY -= border;
    }
    // Every size is checked as a double before it becomes an integer: the
    // extent comes from the file and may be anything.
    const double spanX = MaxX - MinX;
    const double spanY = MaxY - MinY;
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || spanX < 0 || spanY < 0) {
        ErrorPrintf("error: %s\n", meridal::kGerberMsgNothing);
        Fail(meridal::kGerberMsgNothing);
        return false;
    }
    const double w = std::ceil(std::floor(spanX + 4.5) / 32) * 32;
    const double h = std::floor(spanY + 4.5);
    const double bytes = h * (w / 8);
    if (!(bytes <= static_cast<double>(meridal::kGerberImageLimit)) || w > 2147483584.0 ||
        h > 2147483647.0) {
        ErrorPrintf("error: %s\n", meridal::kGerberMsgTooLarge);
        // The size alone does not tell the user which coordinates are wrong.
        Fail(std::string(meridal::kGerberMsgTooLarge) + "(a layer of " +
             ExtentInches(*gerber, Dpi) + " at " + std::to_string(static_cast<int64_t>(Dpi)) +
             " DPI)");
        return false;
    }
    // A layer's pictures (its raster, the pass rasters and the traces made of
    // them) are weighed against the memory this computer can give them before
    // the first is made: a drawing far larger than any board is refused at
    // once instead of filling the memory for minutes.
    const double need = RasterMemoryNeed((w / Dpi) * (h / Dpi), Dpi);
    const double budget = RasterMemoryBudget();
    if (need > budget) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the layer is %s: at %lld DPI its pictures need about %.2f GB of memory, "
                      "more than the %.2f GB this computer can give them",
                      ExtentInches(*gerber, Dpi).c_str(), static_cast<long long>(Dpi), need / 1e9,
                      budget / 1e9);
        ErrorPrintf("error: %s\n", text);
        Fail(text);
        return false;
    }
    Width = static_cast<int64_t>(w);
    Height = static_cast<int64_t>(h);
    BytesPerRow = Width / 8;
    BufferSize = Height * BytesPerRow;
    ErrorPrintf(" size [in]: %.3f x %.3f\n size [dts]: %i x %i\n", w / Dpi, h / Dpi,
                static_cast<int>(Width), static_cast<int>(Height));
    DrawOffsetX = (std::floor(spanX + 0.5) - spanX) * 0.5 - MinX + 1.0;
    DrawOffsetY = (std::floor(spanY + 0.5) - spanY) * 0.5 - MinY + 1.0;

    __farfree_Ex1(&buffer_);
    buffer_ = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(BufferSize)));
    if (!buffer_) {
        ErrorPrintf("error: %s\n", meridal::kGerberMsgNoImageMemory);
        Fail(meridal::kGerberMsgNoImageMemory);
        return false;
    }
    const bool positive = gerber->ImagePositive;
    std::memset(buffer_, positive ? 0x00 : 0xFF, static_cast<size_t>(BufferSize));

    gerber->Draw(buffer_, static_cast<int32_t>(BytesPerRow), DrawOffsetX, DrawOffsetY, 0,
                 static_cast<int32_t>(Width), static_cast<int32_t>(Height), BufferSize);
    gerber->FreeTempObjects();
    if (gerber->ErrorFlag) {
        const char* text = gerber->ErrorText ? gerber->ErrorText : "";
        ErrorPrintf("gerber: %s\n", text);
        Fail(meridal::kGerberMsgRender);
        return false;
    }

    SetPixels = meridal::CountSetBits(buffer_, BufferSize);
    const double cm = 2.54 / Dpi;
    LastArea = static_cast<double>(SetPixels) * cm * cm;
    TotalArea += LastArea;
    ErrorPrintf("  total area [cm2]:    %.8f\n", TotalArea);
    ErrorPrintf("Time taken [s]: %5.3f, draw [s]: %5.3f\n", Seconds(CreateTime),
                Seconds(RenderTime));

    Asm_x64::invert_memory_block_x64(buffer_, static_cast<uint32_t>(BufferSize));
    ImageOffsetX = DrawOffsetX;
    ImageOffsetY = DrawOffsetY;
    return true;
}

void CNCGerber::FreeRaster() {
    __farfree_Ex1(&buffer_);
}
