/*
 * Converts between zoom, board dots, desk pixels and screen positions, and prepares the texts and
 * draw order that go with them. A zoom gives the dots per pixel, which place the view on the desk;
 * desk and page sizes then give the panels, the origins and the scroll ranges. The origins
 * computed here are zero or negative, since they tell how far the desk is shifted left or up under
 * the client.
 */
#include "importui/PaintViewMath.h"

#include <algorithm>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/NumberText.h"

namespace meridal::paintview {

std::string ZoomText(double zoom) {
    return FixedText(zoom, 0, 5) + " %";
}

double ZoomFromText(const std::string& text) {
    const double z = LeadingNumber(text.c_str());
    // NaN passes both range comparisons, so it needs its own test.
    return z > kMaxZoom || z < kMinZoom || !std::isfinite(z) ? 100.0 : z;
}

std::optional<double> ZoomOutStep(double current) {
    // Searching down from the largest step makes the first hit the nearest smaller one: 125 gives
    // 100, and 10 gives none.
    for (int i = static_cast<int>(std::size(kZoomSteps)) - 1; i >= 0; --i)
        if (kZoomSteps[i] < current)
            return kZoomSteps[i];
    return std::nullopt;
}

std::optional<double> ZoomInStep(double current) {
    for (int step : kZoomSteps)
        if (step > current)
            return step;
    return std::nullopt;
}

std::optional<double> WheelZoom(double current, int delta, int minDelta) {
    if (delta >= minDelta && delta > 0) {
        const double z = std::min(kWheelMax, current * 1.5);
        // A typed zoom may lie beyond the wheel's limit. At 15000 the cap yields 12000, which
        // would zoom out on a turn inwards, so nothing is returned.
        if (z > current)
            return z;
    } else if (delta <= -minDelta && delta < 0) {
        const double z = std::max(kWheelMin, current / 1.5);
        if (z < current)
            return z;
    }
    return std::nullopt;
}

double PixelSize(double resolution, double zoom, double screenDpi) {
    return resolution / (zoom * screenDpi / 100.0);
}

PanelState UpdatePanels(int cw, int ch, int dw, int dh, int vertW, int horzH, PanelState s) {
    const bool fitW = dw < cw, fitH = dh < ch;
    if (fitW)
        s.horzShown = false;
    if (fitH)
        s.vertShown = false;
    auto pages = [&] {
        s.pageW = std::min(cw - (s.vertShown ? vertW : 0), dw);
        s.pageH = std::min(ch - (s.horzShown ? horzH : 0), dh);
    };
    pages();
    if (dw <= 0 || dh <= 0)
        return s;
    if (fitW && fitH) {
        s.horzShown = s.vertShown = false;
        s.pageW = dw;
        s.pageH = dh;
        return s;
    }
    // One panel takes room from the other axis, so the fit is checked again. With a client of 800
    // x 600, a desk of 1000 x 590 and panels 17 thick, the horizontal panel leaves 583 of the 590
    // rows, and both panels are shown.
    if (fitW) {
        s.vertShown = true;
        pages();
        if (s.pageW == dw)
            return s;
    } else if (fitH) {
        s.horzShown = true;
        pages();
        if (s.pageH == dh)
            return s;
    }
    s.horzShown = s.vertShown = true;
    pages();
    return s;
}

int CentredOrigin(double centreDots, double pixelSize, int page, int deskPixels) {
    // With the centre at 500 dots, 0.5 dots per pixel and a page of 800, the origin is -(1000 -
    // 400) = -600. On a desk of 2000 pixels it stops at -1200.
    const double wanted = -std::floor(centreDots / pixelSize - page / 2.0 + 0.5);
    int origin = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, -1e9, 1e9)) : 0;
    if (-origin >= deskPixels - page)
        origin = -(deskPixels - page);
    // A desk smaller than the page makes the limit above positive; it is then pinned to 0.
    return origin > 0 ? 0 : origin;
}

ScrollSteps ScrollStep(int position, int maximum, int page) {
    // Steps shrink near either end so that one step stays inside the range: position 5 of 100
    // gives 4, since 16 and 8 are not below 5.
    for (int s : {16, 8, 4, 2, 1})
        if (s < position && position < maximum - s)
            return {s, std::max(s, page / 2 - 1)};
    return {1, std::max(1, page / 2 - 1)};
}

int ScrollMaximum(int deskPixels, int page) {
    return std::max(1, deskPixels - page + 1);
}

double FitZoom(double deskWDots, double deskHDots, double resolution, int cw, int ch,
               double screenDpi) {
    // The negated comparisons also reject NaN.
    if (!(deskWDots > 0) || !(deskHDots > 0) || cw <= 0 || ch <= 0 || !(screenDpi > 0))
        return 0;
    const double fx = (deskWDots / resolution) / (cw / screenDpi);
    const double fy = (deskHDots / resolution) / (ch / screenDpi);
    // The axis that needs more room decides: a desk 20 inches wide in a 10 inch client gives a
    // ratio of 2 and a zoom of 50.
    return 100.0 / std::max(fx, fy);
}

int PanOrigin(int origin, int moved, int client, int deskPixels) {
    int wanted = origin + moved;
    wanted = std::max(wanted, client - deskPixels);
    // The upper limit comes last, so a desk smaller than the client ends at 0 instead of a
    // positive origin.
    return std::min(wanted, 0);
}

double PixelToInch(int pixel, int origin, double fraction, double scale, double resolution) {
    return (pixel - origin - fraction) / scale / resolution;
}

int PixelToDots(int pixel, int origin, double fraction, double pixelSize) {
    const double v = (pixel - std::trunc(origin + fraction)) * pixelSize + 0.5;
    // The clamp keeps the value within int, as converting a larger double is undefined.
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

void PixelToFileInch(int px, int py, int originX, int originY, double scale, double resolution,
                     double layerOffsetX, double layerOffsetY, double& x, double& y) {
    x = PixelToInch(px, originX, 0, scale, resolution) - layerOffsetX / resolution;
    // The subtraction is reversed because screen Y grows downwards: with an offset of 300 dots at
    // 100 per inch, a point 1 inch below the origin is at 3 - 1 = 2.
    y = layerOffsetY / resolution - PixelToInch(py, originY, 0, scale, resolution);
}

namespace {

double Millimetres(double inch) {
    return std::floor(inch * 25.4 * 10000 + 0.5) / 10000;
}

} // namespace

std::string PositionText(double x, double y, bool mm) {
    if (mm)
        return " X" + FixedText(Millimetres(x), 4, 6) + ", Y" + FixedText(Millimetres(y), 4, 6) +
               " mm";
    return " X" + FixedText(x, 4, 5) + ", Y" + FixedText(y, 4, 5) + "\"";
}

std::string DistanceText(double dx, double dy, bool mm) {
    // Taken from unrounded inches, so the last digit may differ from a distance worked out from
    // the printed dX and dY.
    const double d = std::sqrt(dx * dx + dy * dy);
    if (mm)
        return " dX" + FixedText(Millimetres(dx), 4, 6) + ", dY" + FixedText(Millimetres(dy), 4, 6) +
               ", d" + FixedText(Millimetres(d), 4, 6) + " mm";
    return " dX" + FixedText(dx, 4, 5) + ", dY" + FixedText(dy, 4, 5) + ", d" + FixedText(d, 4, 5) +
           "\"";
}

// Returns indices into entries. For {DrillOrPlacement, Layer, Layer} with 1 selected the order is
// 2, 1, 0; a selected drill file is drawn above the layers but below the other drill files. An
// index out of range selects nothing.
std::vector<int> DrawOrder(const std::vector<EntryKind>& entries, int selectedIndex) {
    std::vector<int> order;
    const int n = static_cast<int>(entries.size());
    for (int i = 0; i < n; ++i)
        if (i != selectedIndex && entries[i] == EntryKind::Layer)
            order.push_back(i);
    if (selectedIndex >= 0 && selectedIndex < n && entries[selectedIndex] != EntryKind::None)
        order.push_back(selectedIndex);
    for (int i = 0; i < n; ++i)
        if (i != selectedIndex && entries[i] == EntryKind::DrillOrPlacement)
            order.push_back(i);
    return order;
}

std::optional<FileMessage> FileMessageFor(int listed, bool onlyIsFlaggedDrill,
                                          const std::string& onlyName,
                                          const std::string& simpleFileName) {
    auto shortName = [](const std::string& path) {
        char name[261] = {};
        GetFileNameFull(path.c_str(), name, sizeof name);
        return std::string(name);
    };
    if (listed == 1 && onlyIsFlaggedDrill)
        return FileMessage{shortName(onlyName), "the drill file does not contain tool table!"};
    if (listed == 0 && !simpleFileName.empty())
        return FileMessage{shortName(simpleFileName), "is not a valid gerber/drill file!"};
    return std::nullopt;
}

} // namespace meridal::paintview
