// Filling a board content: a Gerber file, a picture or a ready bitmap, or
// attached drill, program, placement-list or polyline data. Main thread.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "geometry/PNCClass.h"
#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/PreparedPictures.h"

namespace {

void CopyText(char* out, size_t size, const char* text) {
    if (!text) {
        out[0] = 0;
        return;
    }
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

// Position of a content of w x h desk pixels at the desk centre, never negative.
void CenterOnDesk(CNCObject& c, double w, double h) {
    double x = 0, y = 0;
    if (auto center = meridal::ContentJobHooks().CenterCNCObj)
        center(w, h, &x, &y);
    c.PosX = std::max(0.0, x);
    c.PosY = std::max(0.0, y);
}

// The layers are made at the working resolution of one pixel per mil; the
// formulas that mix mil and pixels rely on it.
void AssertWorkingResolution([[maybe_unused]] double dpi) {
#ifndef NDEBUG
    if (std::fabs(dpi - 1000.0) > 1e-9)
        ErrorPrintf("Board content: resolution %g where 1000 DPI is assumed\n", dpi);
#endif
}

// A ready bitmap is taken only when its sizes describe a buffer that can exist.
bool BitmapInfoUsable(const MERID_BITMAP_INFO_STRUCT& info, const char* path) {
    const char* why = nullptr;
    if (!info.Bits)
        why = "no pixels";
    else if (!std::isfinite(info.DpiX) || !std::isfinite(info.DpiY) || info.DpiX <= 0 ||
             info.DpiY <= 0)
        why = "resolution not positive";
    else if (info.Width <= 0 || info.Height <= 0)
        why = "size not positive";
    else if (info.BytesPerRow < (static_cast<int64_t>(info.Width) + 7) / 8)
        why = "rows shorter than the width";
    else if (static_cast<int64_t>(info.BytesPerRow) * info.Height >
             std::numeric_limits<int32_t>::max())
        why = "bitmap too large";
    if (!why)
        return true;
    ErrorPrintf("LoadBitmap: %s (%ix%i, %i bytes per row, %gx%g dpi) ('%s')\n", why, info.Width,
                info.Height, info.BytesPerRow, info.DpiX, info.DpiY, path ? path : "");
    return false;
}

// A layer that was read without fault but has nothing on it: a CAD tool's
// empty outline or paste layer, skipped rather than refused.
bool DrawsNothing(const CNCGerber& layer) {
    // A file with neither an aperture nor a format statement of its own is
    // no Gerber layer (a drill file in the wrong place), and flashes of
    // apertures the file never defines are a fault: neither is an empty
    // layer. An outline a CAD tool wrote with only its format, units and
    // M02 is one.
    if (!layer.gerber || (!layer.gerber->ApertureList && !layer.gerber->FormatGiven))
        return false;
    if (layer.gerber->MissingApertures && layer.gerber->MissingApertures->count > 0)
        return false;
    for (const GerberDiagnostic& d : layer.gerber->Diagnostics)
        if (d.severity >= GERBER_ERROR)
            return d.text && std::strcmp(d.text, kGerberMsgNoDrawing) == 0;
    return layer.Message == meridal::kGerberMsgNothing;
}
// What a file given as a Gerber layer is instead, when it is no Gerber layer
// at all (neither an aperture nor a format statement of its own): "line 8:
// the file draws nothing" would leave the user guessing. Empty for a file
// that is a Gerber layer, however faulty.
std::string WhatIsNoGerber(const CNCGerber& layer, const char* path) {
    if (!layer.gerber || layer.gerber->ApertureList || layer.gerber->FormatGiven || !path)
        return {};
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 && !error)
        return GetTranslateText("[S679]", "the file is empty");
    // An Excellon header begins with M48; a drill file may also start at its
    // first tool or hole.
    char head[8] = {};
    if (FILE* f = std::fopen(path, "rb")) {
        int c = 0;
        while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
        }
        head[0] = static_cast<char>(c);
        (void)!std::fread(head + 1, 1, 2, f);
        std::fclose(f);
    }
    const bool header = std::strncmp(head, "M48", 3) == 0;
    TDrill drill(path, 0);
    if (drill.Open()) {
        drill.Process(true);
        drill.Close();
        const int32_t holes = drill.Holes ? drill.Holes->count : 0;
        if (holes > 0 || header || (drill.Tools && drill.Tools->count > 0))
            return holes == 0
                       ? GetTranslateText("[S680]",
                                          "the file is a drill file (Excellon) with no "
                                          "holes, not a Gerber layer: load it as a drill file")
                   : holes == 1
                       ? GetTranslateText("[S681]",
                                          "the file is a drill file (Excellon) with 1 hole, not a "
                                          "Gerber layer: load it as a drill file")
                       : GetTranslateText("[S682]",
                                          "the file is a drill file (Excellon) with %s holes, not "
                                          "a Gerber layer: load it as a drill file",
                                          {std::to_string(holes)});
    }
    return GetTranslateText(
        "[S683]",
        "the file is no Gerber layer: it holds neither a format statement nor an aperture");
}
} // namespace

void meridal::ToLayerPolarity(QImage& picture) {
    if (picture.format() != QImage::Format_Mono && picture.format() != QImage::Format_MonoLSB)
        return;
    const QList<QRgb> table = picture.colorTable();
    const int dark0 = table.size() > 0 ? qGray(table[0]) : 0;
    const int dark1 = table.size() > 1 ? qGray(table[1]) : 255;
    if (dark1 <= dark0)
        return; // index 1 is already the darker one
    picture.invertPixels();
    picture.setColorTable({table.size() > 1 ? table[1] : qRgb(255, 255, 255),
                           table.size() > 0 ? table[0] : qRgb(0, 0, 0)});
}

bool CNCObject::LoadGerber(const char* path, int panoramaWidth, int type, bool swapStrokePolarity,
                           bool stencil, bool specialObject, uint8_t mirrorBits) {
    {
        meridal::ScopedLockMT lock;
        const int32_t was = unique_session_id;
        unique_session_id = global_unique_session_id;
        if (was == global_unique_session_id)
            return true;
        ObjThreadsMT.fetch_add(1);
    }
    GetFileNameFull(path, ShortName, sizeof ShortName);
    MirrorBits = mirrorBits;
    SwapStrokePolarity = swapStrokePolarity ? 1 : 0;
    Stencil = stencil ? 1 : 0;
    SpecialObject = specialObject ? 1 : 0;
    ReleaseImage(Gerber1, Gerber1Changed);
    ReleaseImage(Gerber2, Gerber2Changed);
    ReleaseLayer(Vector1, Vector1Changed);
    ReleaseLayer(Vector2, Vector2Changed);
    PreviewBitmap = QImage();
    ImageWidth = ImageHeight = 0;
    AssertWorkingResolution(DIS.DPI);

    bool result = false;
    LoadMessage.clear();
    LoadDrewNothing = false;
    std::unique_ptr<QImage> bitmap;
    bool rendered = false;
    // The loader may have had the picture rendered on a worker already.
    const meridal::PictureOrder order = meridal::LoadPictureOrder(
        path, DIS.DPI, type, Stencil != 0, SpecialObject != 0, SwapStrokePolarity != 0, MirrorBits);
    if (!meridal::TakePreparedPicture(order, Gerber1, bitmap, rendered)) {
        Gerber1 = new CNCGerber(path, order.noExtraBorder, order.hairline);
        rendered =
            Gerber1->ProcessGerber(order.dpi, order.growth, &bitmap, false, order.growthOnlySize,
                                   order.swapStrokePolarity, order.mirror);
    }
    const double growth = order.growth;
    if (!rendered || !bitmap) {
        ErrorPrintf("LoadGerber: %s ('%s')\n",
                    Gerber1->Message.empty() ? "no image" : Gerber1->Message.c_str(), ShortName);
        LoadMessage = Gerber1->Message.empty() ? meridal::kGerberMsgRead : Gerber1->Message;
        LoadDrewNothing = DrawsNothing(*Gerber1);
        // Only the reader's "draws nothing" is replaced: its other reasons
        // (a byte no text holds, missing apertures) say more already.
        if (!LoadDrewNothing && LoadMessage.find(meridal::kGerberMsgNothing) != std::string::npos)
            if (const std::string what = WhatIsNoGerber(*Gerber1, path); !what.empty())
                LoadMessage = what;
        ReleaseImage(Gerber1, Gerber1Changed);
        ObjectType = type;
    } else {
        meridal::ToLayerPolarity(*bitmap);
        ImageWidth = bitmap->width();
        ImageHeight = bitmap->height();
        CenterOnDesk(*this, ImageWidth, ImageHeight);
        Flipped = meridal::ViewIsCNCLayout() && DIS.Side == 1;
        SetDIS(nullptr);
        // The layer takes the reading's records rather than a copy: the
        // converter keeps only its extent and findings for later. A stencil
        // builds its second layer from the records again, so it copies.
        Vector1 = new CNCVector(0, 0, 0, bitmap.get(), Gerber1->ImageOffsetX, Gerber1->ImageOffsetY,
                                Gerber1->gerber && Stencil ? Gerber1->gerber->Records : nullptr,
                                path, MTPS, Gerber1);
        if (Gerber1->gerber && !Stencil) {
            const int32_t records = Gerber1->gerber->RecordCount();
            Vector1->ArrayVectorInfo = Gerber1->gerber->ReleaseRecords();
            // Without its records the layer would load empty, cut and
            // drilled as a board with nothing on it.
            if (!Vector1->ArrayVectorInfo && records > 0)
                return FailRecordsUnpack(path, records, type);
        }
        Vector1->SetDIS(&DIS, kPassLayerIndex);
        Vector1->PolyVectorInit(growth, (Stencil != 0) != Gerber1->isImagePositive(), 1,
                                ArrayPolyVectorArcs, Stencil != 0);
        Vector1Changed = 1;
        uint8_t progress = 0;
        Vector1->Process(nullptr, &progress);
        Progress[0].store(progress, std::memory_order_release);
        if (order.hairline) { // a rubout region
            Vector1->PolyVectorProcess(&progress);
            Progress[2].store(progress, std::memory_order_release);
        }
        if (DIS.DeskWidthPx > 0) {
            PreviewWidth = static_cast<int32_t>(ImageWidth * panoramaWidth / DIS.DeskWidthPx);
            PreviewHeight = static_cast<int32_t>(ImageHeight * panoramaWidth / DIS.DeskWidthPx);
            PreviewBitmap = Vector1->GetSmallImageBitmap(PreviewWidth, PreviewHeight);
        }
        CopyText(FileName, sizeof FileName, path);
        Gerber1Changed = 1;
        ObjectType = type;
        result = Calculate(false);
    }
    if (CalculationEndPending) {
        LoadEndDeferred = true;
        return result;
    }
    {
        meridal::ScopedLockMT lock;
        unique_session_id = global_unique_session_id;
        ObjThreadsMT.fetch_sub(1);
    }
    meridal::SignalJobs();
    return result;
}

bool CNCObject::FailRecordsUnpack(const char* path, int32_t records, int type) {
    LoadMessage = "out of memory while the layer's " + std::to_string(records) +
                  " records were unpacked";
    ErrorPrintf("LoadGerber: %s ('%s')\n", LoadMessage.c_str(), path ? path : "");
    ReleaseLayer(Vector1, Vector1Changed);
    ReleaseImage(Gerber1, Gerber1Changed);
    PreviewBitmap = QImage();
    ImageWidth = ImageHeight = 0;
    ObjectType = type;
    {
        meridal::ScopedLockMT lock;
        unique_session_id = global_unique_session_id;
        ObjThreadsMT.fetch_sub(1);
    }
    meridal::SignalJobs();
    return false;
}

void CNCObject::FinishLoad() {
    // A failed trace is rethrown once the load is ended, as Calculate
    // rethrows it once no job runs.
    const std::exception_ptr failed = EndDeferredWave(true);
    if (CalculationEndPending) {
        CalculationEndPending = false;
        if (failed)
            wait_Threads();
        else
            EndCalculation();
        CalcRunning.store(0, std::memory_order_release);
    }
    if (LoadEndDeferred) {
        LoadEndDeferred = false;
        {
            meridal::ScopedLockMT lock;
            unique_session_id = global_unique_session_id;
            ObjThreadsMT.fetch_sub(1);
        }
        meridal::SignalJobs();
    }
    if (failed)
        std::rethrow_exception(failed);
}

bool CNCObject::LoadBitmapA(const char* path, int panoramaWidth, int type,
                            MERID_BITMAP_INFO_STRUCT* info) {
    GetFileNameFull(path, ShortName, sizeof ShortName);
    CursorWAIT();
    ReleaseImage(Gerber1, Gerber1Changed);
    ReleaseImage(Gerber2, Gerber2Changed);
    ReleaseLayer(Vector1, Vector1Changed);
    ReleaseLayer(Vector2, Vector2Changed);
    PreviewBitmap = QImage();
    ImageWidth = ImageHeight = 0;
    AssertWorkingResolution(DIS.DPI);

    QImage picture;
    double deskW = 0, deskH = 0;
    if (info) {
        if (!BitmapInfoUsable(*info, path)) {
            ObjectType = type;
            CursorARROW();
            return false;
        }
        ImageWidth = info->Width;
        ImageHeight = info->Height;
        deskW = info->Width * DIS.DPI / info->DpiX;
        deskH = info->Height * DIS.DPI / info->DpiY;
    } else {
        if (!path || !picture.load(QString::fromUtf8(path))) {
            ErrorPrintf("LoadBitmap: the picture could not be read ('%s')\n", path ? path : "");
            ObjectType = type;
            CursorARROW();
            return false;
        }
        picture = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        meridal::ToLayerPolarity(picture);
        ImageWidth = picture.width();
        ImageHeight = picture.height();
        deskW = ImageWidth;
        deskH = ImageHeight;
    }
    CenterOnDesk(*this, deskW, deskH);
    Flipped = meridal::ViewIsCNCLayout() && DIS.Side == 1;
    SetDIS(nullptr);

    Vector2 = new CNCVector(2, 0, 0, info ? nullptr : &picture, 0, 0, nullptr,
                            info ? nullptr : path, MTPS, nullptr);
    if (info) {
        Vector2->BitmapDPIX = info->DpiX;
        Vector2->BitmapDPIY = info->DpiY;
        Vector2->ScaleX = DIS.DPI / info->DpiX;
        Vector2->ScaleY = DIS.DPI / info->DpiY;
        if (!Vector2->SetBitMapBits(info->Width, info->Height, info->BytesPerRow, info->Bits)) {
            ErrorPrintf("LoadBitmap: the bitmap could not be taken ('%s')\n", path ? path : "");
            ReleaseLayer(Vector2, Vector2Changed);
            ObjectType = type;
            CursorARROW();
            return false;
        }
    }
    Vector2->Kind = 2;
    Vector2->BitmapMode = 1;
    Vector2->SetDIS(&DIS, kPassLayerIndex);
    uint8_t progress = 0;
    Vector2->Process(nullptr, &progress);
    Progress[1].store(progress, std::memory_order_release);
    Vector2->Contours2Vectors(0);
    if (DIS.DeskWidthPx > 0) {
        PreviewWidth =
            static_cast<int32_t>(ImageWidth * panoramaWidth / DIS.DeskWidthPx * Vector2->ScaleX);
        PreviewHeight =
            static_cast<int32_t>(ImageHeight * panoramaWidth / DIS.DeskWidthPx * Vector2->ScaleY);
        PreviewBitmap = Vector2->GetSmallImageBitmap(PreviewWidth, PreviewHeight);
    }
    CopyText(FileName, sizeof FileName, path);
    ObjectType = type;
    CursorARROW();
    return true;
}

// kind: 0 drill, 1 program, 2 placement list, 3 polyline drawing.
bool CNCObject::AttachData(double x, double y, int kind, void* data) {
    CursorWAIT();
    if (kind == 3 && Vector1 && data && Vector1->PNCClass) {
        // The old drawing is released below, once.
        Vector1->PNCClass = nullptr;
    }
    if (Vector1) {
        // Program and drawing are released by the content, not with the layer.
        Vector1->GCode = nullptr;
        Vector1->PNCClass = nullptr;
    }
    ReleaseLayer(Vector1, Vector1Changed);
    Vector1 = new CNCVector(0, 0, 0, nullptr, x, y, nullptr, nullptr, MTPS, nullptr);
    const char* name = nullptr;
    switch (kind) {
    case 0:
        Vector1->Drill = nullptr;
        if (Drill != data)
            delete Drill;
        Drill = static_cast<TDrill*>(data);
        Vector1->Drill = Drill;
        if (Drill)
            name = Drill->FileName;
        ObjectType = 3;
        break;
    case 1:
        SetGCode(static_cast<TGCode*>(data));
        ObjectType = 4;
        break;
    case 2:
        Vector1->PNP = nullptr;
        if (PNP && PNP != data && meridal::DeletePickAndPlace)
            meridal::DeletePickAndPlace(PNP);
        PNP = static_cast<TPickAndPlaceClass*>(data);
        Vector1->PNP = PNP;
        if (PNP && meridal::PNPFileName)
            name = meridal::PNPFileName(PNP);
        ObjectType = 20;
        break;
    default:
        SetPNCClass(static_cast<TPNCClass*>(data));
        ObjectType = 8;
        break;
    }
    if (data && name)
        CopyText(FileName, sizeof FileName, name);
    CursorARROW();
    return true;
}

void CNCObject::SetGCode(TGCode* program) {
    if (Vector1)
        Vector1->GCode = nullptr;
    const auto& d = meridal::CNCVectorDeleters();
    if (GCode && GCode != program && d.DeleteGCode)
        d.DeleteGCode(GCode);
    GCode = program;
    if (Vector1)
        Vector1->GCode = GCode;
    if (GCode && meridal::GCodeFileName)
        if (const char* name = meridal::GCodeFileName(GCode))
            CopyText(FileName, sizeof FileName, name);
}

void CNCObject::SetPNCClass(TPNCClass* drawing) {
    if (Vector1)
        Vector1->PNCClass = nullptr;
    if (PNCClass != drawing)
        delete PNCClass;
    PNCClass = drawing;
    if (Vector1)
        Vector1->PNCClass = PNCClass;
    if (!PNCClass)
        return;
    CopyText(FileName, sizeof FileName, PNCClass->FileName);
    // The layer header of its program names the drawing.
    if (Vector1)
        std::snprintf(Vector1->FileName, sizeof Vector1->FileName, "%s", PNCClass->FileName);
}

bool CNCObject::AddDrillObject(double x, double y, TDrill* drill) {
    return AttachData(x, y, 0, drill) && drill;
}

bool CNCObject::AddGCodeObject(double x, double y, TGCode* program) {
    return AttachData(x, y, 1, program) && program;
}

bool CNCObject::AddPNPObject(double x, double y, TPickAndPlaceClass* pnp) {
    return AttachData(x, y, 2, pnp) && pnp;
}

bool CNCObject::AddPNCClassObject(double x, double y, TPNCClass* drawing) {
    return AttachData(x, y, 3, drawing);
}
