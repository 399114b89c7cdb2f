#include "mainwindow/entry/CNCViewBindings.h"

#include "foundation/ColorMap.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/LayerDraw.h"
#include "geometry/ProgramDraw.h"
#include "interpreter/GCodeProgram.h"
#include "machine/ProgramThread.h"
#include "desk/BatchDraw.h"
#include "desk/DeskPaint.h"
#include "project/CNCObj.h"
#include "project/ProjectCommands.h"

namespace {

constexpr uint32_t kOlive = 0x008080; // TColor

const TGCode* deskProgram = nullptr;

PROGRAM_DRAW_OPTIONS FiducialOptions() {
    PROGRAM_DRAW_OPTIONS o;
    if (FGCS.flags != 0) {
        const FIDUCIAL_GCS_STRUCT f = FGCS;
        o.Transform = [f](double* x, double* y) { meridal::FiducialTransform(f, x, y); };
        o.MarkArcCentres = cncObjs_Items == 0;
    }
    return o;
}

void DrawCutDrillHelperMarks() {
    const uint32_t hole = meridal::ColorByKey("Drill");
    const uint32_t cross = meridal::ColorByKey("Drill point");
    for (const meridal::CUT_DRILL_HELPER_MARK& m : meridal::CutDrillHelperMarks(DIS)) {
        if (m.dot) {
            SetCurrentPenColor(m.olive ? kOlive : hole);
            SetCurrentPenWidth(m.thin ? 0 : m.size);
            MoveTo_Ex2(m.x, m.y);
            LineTo_Ex2(m.x, m.y);
            EndDraw(false);
        }
        if (m.cross) {
            SetCurrentPenColor(cross);
            SetCurrentPenWidth(0);
            MoveTo_Ex2(m.x - m.half, m.y);
            LineTo_Ex2(m.x + m.half, m.y);
            MoveTo_Ex2(m.x, m.y - m.half);
            LineTo_Ex2(m.x, m.y + m.half);
            EndDraw(false);
        }
    }
}

} // namespace

namespace meridal {

void SetDeskProgram(const TGCode* program) {
    deskProgram = program;
}

void InstallCNCViewBindings() {
    // A new project starts without the last program: the desk stops drawing
    // it and its helper holes go with it. The programs generated for the last
    // project go too, and the program list with them: it would otherwise
    // name the last project's programs until CNC mode lists the new ones.
    GetProjectCommandHooks().forgetLastProgram = [] {
        SetDeskProgram(nullptr);
        Clear_CutDrillHelper();
        FreeCNCPrograms();
        FillComboBoxCNCProcess(-1);
        ComboBoxCNCProcessChange();
    };
    DESK_CNC_VIEWS& v = DeskCNCViews();
    v.DrawCutDrillHelper = DrawCutDrillHelperMarks;
    v.Draw_GCodeRun = [](int32_t fromLine, int32_t toLine, int32_t mode) {
        if (deskProgram)
            DrawGCodeLines(deskProgram->Records, deskProgram->LineIndex, fromLine, toLine, mode,
                           FiducialOptions());
    };
    v.DrawProcessedGCodes = [](int32_t mode) {
        // The shared pointer keeps the array alive while the pass walks it.
        const std::shared_ptr<Tarray> records = GetArrayProcessedGCodes();
        return DrawArrayGCode(records.get(), 0, INT32_MAX, mode, FiducialOptions());
    };
}

} // namespace meridal
