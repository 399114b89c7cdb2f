#pragma once
// A main window on a desk with real placements (small pad boards) and the
// editing commands installed. Placements paint as filled rectangles with a
// corner mark, so that a misplaced pixel copy shows in the image.

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/DeskEditing.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/DeskBindings.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/Undo.h"
#include "tests/foundation/FilesSandbox.h"

namespace meridal::test {

// The placement's screen rectangle, or an empty one.
inline QRect PlacementScreenRect(CNCObj* o) {
    tagRECT r{};
    o->SetDIS(&::DIS);
    if (!o->GetScreenRect_Ex(r, 0, 0, false))
        return {};
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

// A closed square contour of `side` screen pixels from `topLeft`, added to
// the layer shown: its corners in layer pixels, in drawing order. The
// contour is shown on the desk (mechanical contours start hidden).
inline std::vector<std::pair<double, double>> AddScreenSquareContour(CNCVector* layer,
                                                                     QPoint topLeft, int side) {
    std::vector<std::pair<double, double>> pts;
    for (QPoint p : {topLeft, topLeft + QPoint(side, 0), topLeft + QPoint(side, side),
                     topLeft + QPoint(0, side)}) {
        double x = p.x(), y = p.y();
        layer->Screen2ObjectXY(x, y);
        pts.emplace_back(x, y);
    }
    layer->InitVectorRecord();
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        LINE_INFO_STRUCT line{a.first, a.second, b.first, b.second, 0, 0};
        layer->AddVectorRecord(&line);
    }
    layer->FlushLineCache();
    layer->StoreVectorRecord(0, false, 0, 0, false);
    POLYLINE_VECTOR_STRUCT c;
    const int32_t last = layer->ArrayPolyVectorAll->count - 1;
    if (layer->ArrayPolyVectorAll->GetFromIndex(last, &c)) {
        c.Mech.Visible = 1;
        layer->ArrayPolyVectorAll->SetFromIndex(last, &c);
    }
    return pts;
}

// The application every window needs; made once when none runs.
inline QApplication* DeskApp() {
    static int argc = 1;
    static char name[] = "meridal_desk";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

class DeskFixture {
public:
    DeskFixture() {
        DeskApp();
        ResetSettingsRows();
        GetModuleHooks() = {};
        ResetHandOver();
        Idle_Loop_Counter = 0;
        InstallCNCObjs();
        Install_Undo();
        InstallDeskBindings();
        DeskPlacementHooks().Draw = [](int32_t i, const QRect* clip) {
            if (i < 0 || i >= cncObjs_Items || !lpCNCObjs[i] || !::DIS.Canvas)
                return;
            const QRect r = PlacementScreenRect(lpCNCObjs[i]);
            const QRect area = clip ? (r & *clip) : r;
            if (area.isEmpty())
                return;
            // The colour follows the placement, not its slot in the drawing order.
            ::DIS.Canvas->FillRect(area,
                                   0x204080 + 0x101010 * uint32_t(lpCNCObjs[i]->ObjectID % 8));
            const QRect mark = QRect(r.topLeft() + QPoint(3, 2), QSize(4, 3)) & area;
            if (!mark.isEmpty())
                ::DIS.Canvas->FillRect(mark, 0xFFFFFF);
            // Tracks every third row, as a layer's drawing costs by its area;
            // drawn through the pen cache, as the layers draw.
            const uint32_t colour = CurrentPenColor();
            const uint8_t mode = CurrentPenMode();
            SetCurrentPenColor(0x00C0C0);
            SetCurrentPenWidth(0);
            SetCurrentPenMode(pmCopy);
            for (int32_t y = r.top() + 1; y <= r.bottom(); y += 3) {
                if (y < area.top() || y > area.bottom())
                    continue;
                MoveTo_Ex2(area.left(), y);
                LineTo_Ex2(area.right(), y);
            }
            EndDraw(false);
            SetCurrentPenMode(mode);
            SetCurrentPenColor(colour);
        };
        DeskEditHooks() = {};
        InstallDeskEditing();
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
        if (FrameBuffer.Installed)
            form->EnableDoubleBufferedFrameBuffer1Click();
        form->SetZoom(50, false);
        form->ScrollScreen3(-100000, -100000); // the desk's top-left corner in view
        gerber_ = box.Root() + "/pads.gbr";
        if (FILE* f = std::fopen(gerber_.c_str(), "wb")) {
            std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1000*%\nD10*\n"
                       "X5000Y5000D03*\nX15000Y10000D03*\nM02*\n",
                       f);
            std::fclose(f);
        }
    }
    ~DeskFixture() {
        delete form;
        UnInstall_Undo();
        UnInstallCNCObjs();
        DeskEditHooks() = {};
        DeskPlacementHooks() = {};
        GetModuleHooks() = {};
        ResetSettingsRows();
    }
    // A pad board placed at (x, y) desk dots.
    CNCObj* Add(double x, double y) {
        auto* obj = new CNCObj();
        obj->LoadGerber(gerber_.c_str(), 200, 2, false, false, false, false, 0);
        AddCNCObj(obj);
        obj->SetDIS(&::DIS);
        obj->SetPos(x, y, false);
        return obj;
    }
    // Paints everything pending now.
    void Flush() {
        QApplication::processEvents();
        form->fmPaint->RunPendingPaint();
    }
    // The image with every overlay removed.
    QImage Bare() {
        Flush();
        HideInverted();
        QImage copy = form->fmPaint->Image.copy();
        ShowInverted();
        return copy;
    }
    // A full repaint of the same desk, overlays removed.
    QImage Fresh() {
        form->FullRepaint();
        return Bare();
    }
    // Pixels where the picture as it stands differs from a full repaint of
    // the same desk. The picture is taken before the repaint, which would
    // otherwise hide the very residue looked for.
    int64_t Residue() {
        const QImage bare = Bare();
        const QImage fresh = Fresh();
        if (bare.size() != fresh.size())
            return int64_t(bare.width()) * bare.height();
        int64_t n = 0;
        for (int y = 0; y < bare.height(); ++y) {
            if (std::memcmp(bare.constScanLine(y), fresh.constScanLine(y),
                            size_t(bare.bytesPerLine())) == 0)
                continue;
            for (int x = 0; x < bare.width(); ++x)
                n += bare.pixel(x, y) != fresh.pixel(x, y);
        }
        return n;
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::string gerber_;
};

} // namespace meridal::test
