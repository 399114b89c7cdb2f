#pragma once
// The one transform between surface pixels, desk dots, inches and machine
// steps, and the arithmetic of zoom, fitting, the surface layout and the
// scroll bars. The main window's controls call these; they touch only DIS
// and the values handed in, so they are tested without a window.
//
// DIS fields as this view names them: ZoomX/ZoomY the screen pixels per dot,
// PenScale the same, Zoom dots per screen pixel, ScreenLeft/ScreenTop the
// surface pixel of the desk picture's top-left corner (<= 0), ScrollX/ScrollY
// the usable area's offset inside the picture (left margin, minus the top
// margin), DeskWidthPx/DeskHeightPx the picture in dots.
//
// Thread safety: main thread only.

#include <cstdint>

inline constexpr int kZoomFactors = 30;
extern const int32_t ZoomFactor[kZoomFactors]; // percent, ascending
extern int32_t MaxAllowedZoomFactor;           // percent; "MaxZoom", 4000 to 20000
inline constexpr int32_t MinZoomFactor = 12;
extern int32_t MaxZoomIndex;       // last entry offered
extern int32_t ZoomChangedCounter; // raised by every zoom change
inline constexpr double kMachineStepsPerInch = 10000.0;

// Surface pixels to inches / machine inches / dots, and machine inches back.
void Screen2RealCoor(int32_t sx, int32_t sy, double& x, double& y);
void Screen2RealCoorCNC(int32_t sx, int32_t sy, double& x, double& y);
void Screen2RealCoor_DPI(int32_t sx, int32_t sy, double& x, double& y);
void Machine2ScreenCoord(double mx, double my, int32_t& sx, int32_t& sy);

namespace meridal {

// Sets the transform for z dots per screen pixel (the single writer of the
// zoom fields); the origin is left to the layout. A zoom that is not finite
// or not positive is refused.
bool SetViewZoom(double z);
double ZoomOfPercent(double percent);
double PercentOfZoom();
// The number at the start of a zoom text (0 when none), clamped to 12..20000.
double ClampedZoomText(const char* text);
// The next larger / smaller table entry after p among the first
// MaxZoomIndex + 1 entries; 0 when there is none.
int32_t NextZoomPercent(double p, bool larger);
// Zoom buttons' states for percent p.
bool ZoomPlusEnabled(double p);
bool ZoomMinusEnabled(double p);
// Fit percent of the desk for a panel of w x h pixels: 0 whole desk, 1 width,
// 2 height; 0 when the panel is empty.
double FitZoomPercent(int32_t w, int32_t h, int mode);
// "%5.f%" of a percent.
void FormatZoom(double percent, char* out, int size);

// The surface layout for a panel of cw x ch client pixels with scroll bars
// of the given thickness.
struct SURFACE_LAYOUT {
    bool horzBar = false, vertBar = false; // bar panels shown
    int32_t width = 0, height = 0;         // surface size (m, t)
    int32_t left = 0, top = 0;             // surface position in the panel
    int32_t screenX = 0, screenY = 0;      // origin after clamping
    int32_t horzMax = 1, vertMax = 1;      // scroll ranges 0..max
    bool originClamped = false;            // the clamp moved the origin
    bool sizeChanged = false;
};
// Computes the layout from DIS (zoom, centre) and writes the origin, the
// centre and the desk size in screen pixels back to DIS.
SURFACE_LAYOUT LayoutSurface(int32_t cw, int32_t ch, int32_t barWidth, int32_t barHeight);
// Sets the origin and recomputes the view centre for a surface of w x h.
void SetScreenPos(int32_t screenX, int32_t screenY, int32_t w, int32_t h);

// A scroll bar's numbers.
struct SCROLL_BAR_PARAMS {
    int32_t position = 0, min = 0, max = 1, page = 1, smallStep = 1, largeStep = 1;
};
void SetScrollBarParams(SCROLL_BAR_PARAMS& bar, int32_t position, int32_t min, int32_t max);
void SetScrollBarMinChange(SCROLL_BAR_PARAMS& bar);
// The bar position an arrow key asks for, or -1 when it must not move:
// back = Left/Up (-32), else Right/Down (+32), never into the last 63 pixels.
int32_t ArrowKeyScroll(const SCROLL_BAR_PARAMS& bar, bool back);
// The origin a drag of (dx, dy) pans to, clamped to the desk.
void PanTarget(int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t& x, int32_t& y);
// The origin that makes surface pixel (x, y) of a w x h surface the top-left
// corner, clamped to the desk; false when it is the origin already.
bool ScrollInViewTarget(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& tx, int32_t& ty);

// The panorama: the whole desk picture in a small box.
// Box height for a box width, keeping the desk's proportions; 0 without a desk.
int32_t PanoramaHeight(int32_t width);
// The visible part of the desk in box pixels (left, top, right, bottom) for a
// surface of w x h in a box of bw x bh.
struct PANORAMA_FRAME {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
PANORAMA_FRAME PanoramaFrame(int32_t w, int32_t h, int32_t bw, int32_t bh);
// The origin that centres the view on box pixel (px, py) (clamped to the box),
// clamped to the desk.
void PanoramaClickTarget(int32_t px, int32_t py, int32_t bw, int32_t bh, int32_t w, int32_t h,
                         int32_t& tx, int32_t& ty);

} // namespace meridal
