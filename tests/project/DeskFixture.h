/*
 * Builds a clean global desk before each test and takes it apart afterwards. SetUp fills the view
 * state in DIS, then installs the object list, selection hooks and undo; the Add helpers rely on
 * this, since they point new objects at DIS and put them in the global list. Each helper but the
 * clone one makes its content, loads it into a new CNCObj and ends with AddCNCObj.
 */
#pragma once
// A desk of small real contents for project round trips: tiny Gerber and
// Excellon files written into the sandbox, placements made from them, and
// the view state a load reads.

#include <filesystem>
#include <memory>
#include <string>

#include "editing/DeskSelection.h"
#include "foundation/FarMalloc.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "desk/DrawInfo.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/ContentRecords.h"
#include "project/ProjectRecords.h"
#include "project/Undo.h"
#include "tests/project/ProjectFixture.h"

namespace meridal::test {

// Coordinates are in 2.4 format, so inches are scaled by 10000: x = 0.05 becomes X0500. The second
// flash stays at X1500 whatever x is.
inline std::string TinyGerber(double x = 0.05) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,0.0200*%%\nD10*\n"
                  "X%04ldY0500D03*\nX1500Y0500D03*\nM02*\n",
                  std::lround(x * 10000));
    return text;
}

// The damaged project test searches the saved bytes for a double of 0.032, so that diameter must
// stay the same in both places.
inline const char* kTinyDrill = "M48\nINCH\nT1C0.0320\n%\nT1\nX0.0500Y0.0500\nX0.1500Y0.0500\nM30\n";

class DeskFixture : public ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        // The loaders poll for their worker threads; the scaled clock keeps
        // those polls from costing real time.
        platform::SetClockMode(platform::ClockMode::Scaled, 0, 50.0);
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        GerberExtraBoarder = 0.15;
        InstallCNCObjs();
        InstallDeskSelectionHooks();
        GetUndoHooks().isGProgramActive = nullptr;
        Install_Undo();
    }
    void TearDown() override {
        UnInstall_Undo();
        // Hooks are globals, so they go back to their defaults here; otherwise one test's hooks
        // would reach the next.
        GetUndoHooks() = UndoHooks{};
        EmptyProjectDesk();
        platform::SetClockMode(platform::ClockMode::Real);
        ProjectFixture::TearDown();
    }
    CNCObj* AddGerber(const std::string& name, double x = 0.05) {
        const std::string path = Write(name, TinyGerber(x));
        auto* obj = new CNCObj(nullptr);
        obj->SetDIS(&::DIS);
        ++global_unique_session_id;
        // The helpers use EXPECT because ASSERT needs a void function. After a failed step the
        // object is still returned.
        EXPECT_TRUE(obj->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    CNCObj* AddClone(CNCObj* source) {
        auto* obj = new CNCObj(source);
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    CNCObj* AddDrill(const std::string& name) {
        const std::string path = Write(name, kTinyDrill);
        auto* obj = new CNCObj(nullptr);
        obj->SetDIS(&::DIS);
        auto* drill = new TDrill(path.c_str(), 0);
        EXPECT_TRUE(drill->AutoProcess());
        EXPECT_TRUE(obj->AddDrillObject(100, 100, drill, false));
        obj->SetObjectType(3);
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    // A mechanical bitmap of w x h pixels with a diagonal line.
    CNCObj* AddBitmap(int w, int h) {
        auto* obj = new CNCObj(nullptr);
        obj->SetDIS(&::DIS);
        // Rows are padded to whole 32-bit words: w = 24 gives 55 / 32 * 4 = 4 bytes, w = 40 gives
        // 8.
        const int bpr = (w + 31) / 32 * 4;
        auto* bits = static_cast<uint8_t*>(__farmalloc(bpr * h));
        std::memset(bits, 0, bpr * h);
        // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::abs(x - y) < 3 || (x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2))
                    bits[y * bpr + x / 8] |= 0x80 >> (x % 8);
        MERID_BITMAP_INFO_STRUCT info{};
        info.Width = w;
        info.Height = h;
        info.BytesPerRow = bpr;
        info.Bits = bits;
        info.DpiX = 500;
        info.DpiY = 500;
        EXPECT_TRUE(obj->LoadBitmapA("Obj1", 200, 6, &info));
        obj->SetObjectType(6);
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    // Removes the load and save folders the project operations leave.
    static void ClearTemp() {
        char base[512];
        if (!__GetTempPath_Ex(base, sizeof base, nullptr))
            return;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            // Undo folders are spared because this also runs in mid-test, while undo is still
            // installed.
            if (name.rfind("~", 0) == 0 && name.rfind("~Undo", 0) != 0)
                std::filesystem::remove_all(entry.path(), ec);
        }
    }
};

} // namespace meridal::test
