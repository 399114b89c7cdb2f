#pragma once
// The arithmetic of the board preview window: zoom texts and steps, the
// wheel, the scroll panels and pages, the scroll-bar steps, pan to fit,
// panning limits, pixel to inch, the status texts and the order the listed
// files are drawn in. Pure functions, so the window's rules are tested
// without a window.
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meridal::paintview {

inline constexpr int kMaxEntries = 32;
inline constexpr double kMinZoom = 1, kMaxZoom = 20000; // per cent
inline constexpr double kWheelMin = 12, kWheelMax = 12000;
// The zoom list of the window's combo box, per cent.
inline constexpr int kZoomSteps[] = {10,  20,  30,  40,  50,  60,  70,  80,   90,   100,  150,
                                     200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000};

// The whole-number zoom right-aligned in 5 characters, then " %".
std::string ZoomText(double zoom);
// The number at the start of a zoom text; outside 1..20000 (or none): 100.
double ZoomFromText(const std::string& text);
// The next smaller or larger step of the list; none at the list's end.
std::optional<double> ZoomOutStep(double current);
std::optional<double> ZoomInStep(double current);
// The wheel: at least minDelta away from the user zooms in by 1.5 up to
// 12000 %, at most -minDelta zooms out by 1.5 down to 12 %; none when the
// turn is too small or the zoom would not move the wanted way.
std::optional<double> WheelZoom(double current, int delta, int minDelta);

// Preview dots per screen pixel at a zoom.
double PixelSize(double resolution, double zoom, double screenDpi);

// The scroll panels and pages for a paint box of client size (cw, ch) and a
// desk of (dw, dh) pixels; vertW and horzH are the panels' thickness, and
// the panels' shown state on entry counts where the desk is not positive.
struct PanelState {
    bool horzShown = false, vertShown = false;
    int pageW = 0, pageH = 0;
};
PanelState UpdatePanels(int cw, int ch, int dw, int dh, int vertW, int horzH, PanelState current);
// Screen origin of an axis that keeps the view centre (dots) in the middle
// of the page, clamped to the desk; never positive.
int CentredOrigin(double centreDots, double pixelSize, int page, int deskPixels);

// A scroll bar's steps for its position, maximum and page.
struct ScrollSteps {
    int small = 1, large = 1;
};
ScrollSteps ScrollStep(int position, int maximum, int page);
// Range of a scroll bar: maximum = desk pixels - page + 1, at least 1.
int ScrollMaximum(int deskPixels, int page);

// The zoom that fits a desk of (w, h) dots at resolution into a client of
// (cw, ch) pixels; 0 when either side is empty.
double FitZoom(double deskWDots, double deskHDots, double resolution, int cw, int ch,
               double screenDpi);

// The origin a pan step wants: origin + moved, no larger than 0 and not
// below client - desk pixels.
int PanOrigin(int origin, int moved, int client, int deskPixels);

// A paint-box pixel in inches of the view (Y down) and in dots of the common
// frame (the clip rectangle of a repaint).
double PixelToInch(int pixel, int origin, double fraction, double scale, double resolution);
int PixelToDots(int pixel, int origin, double fraction, double pixelSize);
// A paint-box point in inches of a file's own orientation (Y up), undoing the
// preview's Y negation through the layer's offsets (dots).
void PixelToFileInch(int px, int py, int originX, int originY, double scale, double resolution,
                     double layerOffsetX, double layerOffsetY, double& x, double& y);

// The status texts: " X0.5000, Y1.2500\"" or " X12.7000, Y31.7500 mm", and
// the distance " dX..., dY..., d..." in the same two forms.
std::string PositionText(double xInch, double yInch, bool mm);
std::string DistanceText(double dxInch, double dyInch, bool mm);

// Draw order of the list: the plain layers, then the selected entry, then
// the drill files and placement lists on top. Null entries are left out.
enum class EntryKind : uint8_t { None, Layer, DrillOrPlacement };
std::vector<int> DrawOrder(const std::vector<EntryKind>& entries, int selectedIndex);

// The two lines of the window's file message, or none: one flagged drill
// file listed alone, or nothing listed and a file name given.
struct FileMessage {
    std::string name, text;
};
std::optional<FileMessage> FileMessageFor(int listed, bool onlyIsFlaggedDrill,
                                          const std::string& onlyName,
                                          const std::string& simpleFileName);

} // namespace meridal::paintview
