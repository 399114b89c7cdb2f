/*
 * Loads one Gerber, drill or pick-and-place file and draws it as a preview. Each loader checks its
 * reader, sets the extents in preview dots with Y down, and leaves a CNCVector that the draw
 * methods use; without one they return false. Drawing goes through the global DIS, which is filled
 * from drawInfo for the length of a call and then restored by ScopedDis. The view owns the Gerber
 * reader, the vector and the drill or placement list hanging on it, and FreeAll releases them
 * together.
 */
#include "importui/GerberView.h"

#include <algorithm>
#include <cstring>

#include <QImage>
#include <QString>

#include "foundation/BusyCursor.h"
#include "foundation/ColorMap.h"
#include "foundation/DebugLog.h"
#include "foundation/NumberText.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "importui/PickAndPlaceLink.h"
#include "desk/Canvas.h"

namespace meridal {

// Strict on both axes: a single point or a straight horizontal or vertical line is not valid.
bool DimensionsValid(const DRAW_DIMENSIONS& d) {
    return d.maxX > d.minX && d.maxY > d.minY;
}

// The first box is copied, not merged, since whatever u held before would otherwise stretch the
// result. The caller starts with any false and passes the same flag for each box.
void UnionDimensions(DRAW_DIMENSIONS& u, const DRAW_DIMENSIONS& d, bool& any) {
    if (!any) {
        u = d;
        any = true;
        return;
    }
    u.minX = std::min(u.minX, d.minX);
    u.maxX = std::max(u.maxX, d.maxX);
    u.minY = std::min(u.minY, d.minY);
    u.maxY = std::max(u.maxY, d.maxY);
}

// DIS is saved and restored byte for byte, so what its pointers refer to is shared with the saved
// copy, not duplicated.
ScopedDis::ScopedDis() {
    std::memcpy(static_cast<void*>(&saved_), &::DIS, sizeof saved_);
}

ScopedDis::~ScopedDis() {
    std::memcpy(static_cast<void*>(&::DIS), &saved_, sizeof saved_);
}

namespace {

uint32_t FixedPreviewColor(int32_t colorIndex) {
    if (colorIndex == 4)
        return 0xFFFF00;
    if (colorIndex == 5)
        return 0xF0CAA6;
    return 0x808080;
}

// Cuts a long path to size - 1 characters and always terminates it, so size must be at least 1; a
// null path gives an empty string.
void CopyPath(char* out, size_t size, const char* path) {
    out[0] = 0;
    if (!path)
        return;
    const size_t n = std::min(std::strlen(path), size - 1);
    std::memcpy(out, path, n);
    out[n] = 0;
}

// The layer as a preview draws it: never mirrored by the desk's side, in the
// colours of the preview's colour index.
void PrepareLayer(CNCVector* v, const DRAW_INFO_STRUCT& settings, int32_t colorIndex) {
    v->SetDIS(&settings, colorIndex);
    v->Mirror = 0;
    for (int i = 0; i < 4; ++i) {
        v->LayerColors[i] = PreviewLayerColor(colorIndex);
        v->FlashColors[i] = PreviewFlashColor(colorIndex);
    }
}

} // namespace

// Indices 0 to 3 follow the colour table, which is refreshed before it is read; the others get
// fixed colours that do not change with it.
uint32_t PreviewLayerColor(int32_t colorIndex) {
    UpdateColors();
    if (colorIndex >= 0 && colorIndex < 4)
        return clLayer[colorIndex];
    return FixedPreviewColor(colorIndex);
}

uint32_t PreviewFlashColor(int32_t colorIndex) {
    UpdateColors();
    if (colorIndex >= 0 && colorIndex < 4)
        return clLayer_Flash[colorIndex];
    return FixedPreviewColor(colorIndex);
}

void PickAndPlaceDeleter::operator()(TPickAndPlaceClass* list) const {
    if (list && PickAndPlaceLink().Destroy)
        PickAndPlaceLink().Destroy(list);
}

PICK_AND_PLACE_LINK& PickAndPlaceLink() {
    static PICK_AND_PLACE_LINK link;
    return link;
}

// Refusal is not asked for here, so a caller has to test that entry by itself before using it.
bool PickAndPlaceLinked() {
    const auto& l = PickAndPlaceLink();
    return l.Create && l.Process && l.IsValidPNP && l.ApplyMirror && l.Extents && l.Destroy;
}

} // namespace meridal

TGerberView::TGerberView() = default;

TGerberView::~TGerberView() {
    FreeAll();
}

// The pointer is only lent: FreeAll deletes the reader unless vector->Drill has been cleared
// first, which is how Import takes it over.
TDrill* TGerberView::Drill() const {
    return vector ? vector->Drill : nullptr;
}

// The drill reader and the placement list are released here before the vector that points to them.
// Pointers are set to null, so a second call finds nothing to free.
void TGerberView::FreeAll() {
    delete gerber;
    gerber = nullptr;
    if (vector) {
        delete vector->Drill;
        vector->Drill = nullptr;
        meridal::PickAndPlaceDeleter{}(vector->PNP);
        vector->PNP = nullptr;
        delete vector;
        vector = nullptr;
    }
}

// Starts from the current global settings, so values not reset here come from the desk. The second
// tool width and the cut widths are cleared for Gerber files only.
void TGerberView::FillDrawInfo(bool gerberFile) {
    drawInfo = ::DIS;
    drawInfo.DPI = resolution;
    drawInfo.ToolWidth = 0;
    if (gerberFile) {
        drawInfo.ToolWidth2 = 0;
        drawInfo.CutToolWidth = 0;
        drawInfo.CutToolWidth2 = 0;
    }
    drawInfo.ScreenLeft = 0;
    drawInfo.ScreenTop = 0;
    drawInfo.Canvas = nullptr;
    drawInfo.ObjectX = 0;
    drawInfo.ObjectY = 0;
    drawInfo.Side = 0;
}

// Needs minX and minY to be set already, since they become the offset that moves the layer's
// corner to the origin. An existing vector is not freed here, so the view must not hold one.
void TGerberView::MakeVector() {
    FillDrawInfo(false);
    vector = new CNCVector(0, 0.0, 0.0, nullptr, -minX, -minY, nullptr, nullptr, nullptr, nullptr);
    vector->SetDIS(&drawInfo, -1);
}

bool TGerberView::LoadGerberView(const char* path, uint8_t mirror) {
    CursorWAIT();
    FreeAll();
    isDrill = isPickAndPlace = missingToolTable = 0;
    bool ok = false;
    if (path) {
        gerber = new CNCGerber(path, false, false);
        FillDrawInfo(true);
        std::unique_ptr<QImage> image;
        // Success takes three things: the reader's own verdict, a rendered image and parsed Gerber
        // data. The image serves only as proof and is dropped at the end of the block.
        ok = gerber->ProcessGerber(resolution, 0.0, &image, false, false, false, mirror) && image &&
             gerber->gerber;
        if (!ok) {
            ErrorPrintf("LoadGerberView: %s ('%s')\n",
                        gerber->Message.empty() ? meridal::kGerberMsgRead : gerber->Message.c_str(),
                        path);
            // Only a file that is a Gerber layer (it gave a format or an
            // aperture) is told as a refused one; any other is simply no layer.
            if (gerber->gerber && (gerber->gerber->ApertureList || gerber->gerber->FormatGiven))
                refusal = gerber->Message;
            delete gerber;
            gerber = nullptr;
        } else {
            minX = gerber->MinX;
            maxX = gerber->MaxX;
            minY = gerber->MinY;
            maxY = gerber->MaxY;
            // The preview draws the records; the picture itself is not kept.
            vector = new CNCVector(0, 0.0, 0.0, nullptr, gerber->ImageOffsetX,
                                   gerber->ImageOffsetY, gerber->gerber->Records, path, nullptr,
                                   nullptr);
            vector->SetDIS(&drawInfo, -1);
            meridal::CopyPath(fileName, sizeof fileName, path);
        }
    }
    CursorARROW();
    loaded = ok ? 1 : 0;
    return ok;
}

// A reader passed in has already been processed and only gets the mirror applied; from a path, the
// mirror goes to the constructor, and the test read has its turn when the automatic one gives no
// valid drill.
bool TGerberView::LoadDrill(const char* path, std::unique_ptr<TDrill> drill, uint8_t mirror) {
    missingToolTable = 1;
    loaded = 0;
    bool valid = false;
    if (drill) {
        valid = drill->IsValidDrill() && drill->ApplyMirror(mirror);
    } else if (path) {
        drill = std::make_unique<TDrill>(path, mirror);
        valid = drill->AutoProcess() && drill->IsValidDrill();
        if (!valid)
            valid = drill->ProcessTest() && drill->IsValidDrill();
    }
    if (!valid)
        return false; // the reader goes with the unique pointer
    int32_t sized = 0;
    // One tool below 0.001 is enough to flag the table as missing: with 3 tools of which 2 have a
    // size, missingToolTable is 1, yet the extents still include the radii. Without any tools the
    // flag keeps the 1 set at the start.
    if (drill->Tools && drill->Tools->count > 0) {
        DRILL_TOOL_INFO tool;
        for (int32_t i = 0; drill->Tools->GetFromIndex(i, &tool); ++i)
            if (tool.diameter >= 0.001)
                ++sized;
        missingToolTable = sized != drill->Tools->count ? 1 : 0;
    }
    drill->Countersink = 0;
    // File inches, Y up, into preview dots, Y down; kept ordered whatever
    // the mirror did to the reader's own extents. When no tool has a real
    // size, the test read's placeholder radius would make a single point
    // look like a board a thousandth of a dot wide: the centres count alone.
    const double* e = sized > 0 ? drill->Extents : drill->Extents + 4;
    // Turning Y over swaps its ends: at a resolution of 100, Y from 1 to 3 inches becomes -300 to
    // -100.
    minX = std::min(e[0], e[1]) * resolution;
    maxX = std::max(e[0], e[1]) * resolution;
    minY = -std::max(e[2], e[3]) * resolution;
    maxY = -std::min(e[2], e[3]) * resolution;
    MakeVector();
    // The unique pointer keeps the reader until here; from now on FreeAll is responsible for it.
    vector->Drill = drill.release();
    meridal::CopyPath(fileName, sizeof fileName, path ? path : vector->Drill->FileName);
    loaded = 1;
    isDrill = 1;
    return true;
}

bool TGerberView::LoadPNP(const char* path, meridal::PickAndPlacePtr list, uint8_t mirror) {
    loaded = 0;
    refusal.clear();
    const auto& link = meridal::PickAndPlaceLink();
    if (!meridal::PickAndPlaceLinked())
        return false;
    bool valid = false;
    if (list) {
        valid = link.IsValidPNP(list.get()) && link.ApplyMirror(list.get(), mirror);
    } else if (path) {
        list.reset(link.Create(path, mirror));
        valid = list && link.Process(list.get()) && link.IsValidPNP(list.get());
    }
    if (!valid) {
        // The reason is fetched while the list still exists, since returning destroys it.
        if (list && link.Refusal)
            refusal = link.Refusal(list.get());
        return false;
    }
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    link.Extents(list.get(), &x0, &x1, &y0, &y1);
    minX = std::min(x0, x1) * resolution;
    maxX = std::max(x0, x1) * resolution;
    minY = -std::max(y0, y1) * resolution;
    maxY = -std::min(y0, y1) * resolution;
    MakeVector();
    vector->PNP = list.release();
    meridal::CopyPath(fileName, sizeof fileName, path);
    loaded = 1;
    isPickAndPlace = 1;
    return true;
}

// Fits an area into a canvas of width by height pixels. Passing the same dimensions to several
// views lays their layers over each other in register; without them the view's own extents are
// used.
bool TGerberView::DrawGerber(TCanvas* canvas, int32_t width, int32_t height, int32_t index,
                             const DRAW_DIMENSIONS* dimensions, uint32_t flags) {
    if (!vector)
        return false;
    const meridal::ScopedDis guard;
    drawInfo.Canvas = canvas;
    drawInfo.DisplayFlags = static_cast<int32_t>(flags);
    colorIndex = index;
    const DRAW_DIMENSIONS area = dimensions ? *dimensions : Extents();
    const double w = (area.maxX - area.minX) * 1.05; // dots
    const double h = (area.maxY - area.minY) * 1.05;
    // Written as a negation so that NaN is caught as well. An area without size also clears
    // loaded, after which get_info has nothing to tell; an empty canvas below leaves loaded as it
    // is.
    if (!(w > 0) || !(h > 0)) {
        loaded = 0;
        return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    // The smaller ratio lets both sides fit. An area of 1000 by 500 dots counts as 1050 by 525
    // with its margin; on 210 by 210 pixels the ratios are 0.2 and 0.4, so 0.2 is used.
    const double s = std::min(width / w, height / h); // pixels per dot
    drawInfo.ScreenLeft = drawInfo.ScreenTop = 0;
    drawInfo.ScrollX = drawInfo.ScrollY = 0;
    drawInfo.DeskWidthScreen = width;
    drawInfo.DeskHeightScreen = height;
    drawInfo.DeskWidthPx = width * resolution;
    drawInfo.DeskHeightPx = height * resolution;
    drawInfo.ZoomX = drawInfo.ZoomY = drawInfo.PenScale = drawInfo.Zoom = s;
    drawInfo.ObjectX = 0.025 * w;
    drawInfo.ObjectY = 0.025 * h;
    drawInfo.DPI = resolution;
    drawInfo.Side = 0;
    // Set on each draw, because the area can differ from the extents that the loader used. The
    // global DIS must be filled before the layer is drawn.
    vector->OffsetX = -area.minX;
    vector->OffsetY = -area.minY;
    ::DIS = drawInfo;
    meridal::PrepareLayer(vector, drawInfo, index);
    vector->Draw(flags, nullptr, false);
    // The notice is centred in canvas pixels, over the finished drawing, and is left out while the
    // canvas is recording.
    if (isDrill && missingToolTable && canvas && !canvas->IsRecording()) {
        const QString text = QStringLiteral("no drill tool table!");
        constexpr int32_t kTextHeight = 13;
        const QSize size = canvas->TextExtent(text, kTextHeight);
        const int32_t x = (width - size.width()) / 2, y = (height - size.height()) / 2;
        canvas->FillRect(QRect(x, y, size.width(), size.height()),
                         meridal::ColorByKey("Desktop"));
        canvas->TextOut(x, y, text, kTextHeight, 0, meridal::ColorByKey("Drill"));
    }
    return true;
}

// Unlike DrawGerber, it takes scale and scroll from the caller's settings and fits nothing: the
// area only supplies the corner that is moved to the origin. drawInfo is overwritten as a whole,
// its DPI included.
bool TGerberView::DrawGerber2(TCanvas* canvas, const DRAW_INFO_STRUCT& settings,
                              const tagRECT* clip, int32_t index, const DRAW_DIMENSIONS* dimensions,
                              uint32_t flags) {
    if (!vector)
        return false;
    const meridal::ScopedDis guard;
    drawInfo = settings;
    drawInfo.Canvas = canvas;
    drawInfo.DisplayFlags = static_cast<int32_t>(flags);
    drawInfo.Side = 0;
    colorIndex = index;
    const DRAW_DIMENSIONS area = dimensions ? *dimensions : Extents();
    vector->OffsetX = -area.minX;
    vector->OffsetY = -area.minY;
    ::DIS = drawInfo;
    // Cleared after the copy to DIS, so the global settings keep the caller's object position
    // while the layer itself is given zero.
    drawInfo.ObjectX = drawInfo.ObjectY = 0;
    meridal::PrepareLayer(vector, drawInfo, index);
    vector->Draw(flags, clip, false);
    return true;
}

// Gives a line such as "tools: 4, holes: 120" for a drill. A placement list has neither a Gerber
// nor a drill reader, so it returns false with empty text, as does a drill view whose reader was
// handed over.
bool TGerberView::get_info(std::string& text) const {
    text.clear();
    if (!loaded)
        return false;
    if (gerber) {
        text = "copper: " + meridal::FixedText(gerber->TotalArea, 1) + " cm2";
        return true;
    }
    const TDrill* d = Drill();
    if (!d)
        return false;
    if (d->Tools && d->Tools->count > 0)
        text = "tools: " + std::to_string(d->Tools->count);
    if (d->Holes) {
        if (!text.empty())
            text += ", ";
        text += "holes: " + std::to_string(d->Holes->count);
    }
    return true;
}
