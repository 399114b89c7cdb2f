#pragma once
// A desk of small pad boards placed at chosen positions, with the selection
// frames recorded instead of drawn, for the selection and object commands.
#include <gtest/gtest.h>

#include <QRect>

#include "editing/DeskEditing.h"
#include "desk/BatchDraw.h"
#include "desk/DeskPaint.h"
#include "project/CNCObjGroup.h"
#include "tests/project/ContentFixture.h"

namespace meridal::test {

class DeskEditingTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ContentJobHooks();
        meridal::ContentJobHooks() = {};
        ::DIS.Zoom = 10; // dots per screen pixel
        ::DIS.ZoomX = ::DIS.ZoomY = ::DIS.PenScale = 0.1;
        ::DIS.ToolWidth2 = 8;
        ::DIS.Canvas = nullptr; // frames go to the recording canvas
        meridal::ResetOverlays();
        meridal::Overlay(ovSelectedObjects).Draw = [] { DrawSelectedObjects(); };
        meridal::Overlay(ovGroupObjects).Draw = [] { DrawGroupObjects(); };
        meridal::ShowOverlay(ovSelectedObjects);
        meridal::ShowOverlay(ovGroupObjects);
        path_ = Write("pads.gbr", PadsGerber(0.05, {{1.0, 1.0}, {2.0, 1.5}}));
        meridal::ClearDrawRecording();
    }
    void TearDown() override {
        meridal::ResetOverlays();
        UnInstallCNCObjs();
        meridal::ContentJobHooks() = saved_;
        ContentTest::TearDown();
    }
    // A board placed with its desk position at (x, y) dots.
    CNCObj* Add(double x, double y) {
        auto* obj = new CNCObj();
        EXPECT_TRUE(obj->LoadGerber(path_.c_str(), 200, 2, false, false, false, false, 0));
        EXPECT_TRUE(AddCNCObj(obj));
        obj->SetDIS(&::DIS);
        obj->SetPos(x, y, false);
        return obj;
    }
    static QRect Screen(CNCObj* o) {
        tagRECT r{};
        o->SetDIS(&::DIS);
        EXPECT_TRUE(o->GetScreenRect_Ex(r, 0, 0, false));
        return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    }
    static size_t Frames() { return meridal::DrawnPolylines().size(); }
    meridal::CONTENT_JOB_HOOKS saved_;
    std::string path_;
};

} // namespace meridal::test
