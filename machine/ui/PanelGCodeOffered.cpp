// The panel's commands that other windows may call but none of ours does, and
// the handlers of a remote controller that this system does not have.
#include "foundation/FIFO.h"

#include "machine/ui/PanelGCode.h"

#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>

#include "foundation/Tarray.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/CNCVector.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachinePanel.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelNC.h"
#include "desk/DeskMouse.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace {
constexpr int32_t kGCodeObject = 4;
} // namespace

void TPanelGCode::FreeGCodeRun() {
    if (hooks.programChanged)
        hooks.programChanged(nullptr);
    GCodeRun.reset();
    GCodeRunProcessed = false;
}

bool TPanelGCode::IsGCodeRunReady() const {
    return GCodeRun && GCodeRunProcessed && GCodeRun->Records && GCodeRun->Records->count > 0;
}

void TPanelGCode::SetScrollInView(bool down) {
    meridal::MachinePanel& panel = meridal::GetMachinePanel();
    panel.fScrollSpindleInView = down;
    panel.View().SetScrollInViewDown(down);
}

uint32_t TPanelGCode::GetSelectedComboBoxCNCProcess() const {
    const TPanelNC* nc = meridal::GetPanelNC();
    if (!nc || !nc->ComboBoxCNCProcess)
        return 0;
    const int row = nc->ComboBoxCNCProcess->currentIndex();
    if (row < 0 || row >= kProgramListRoom)
        return 0;
    return ComboBoxCNCProcessIndexes[row];
}

int TPanelGCode::CheckClipboardFormats(int format) const {
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    if (!clip)
        return 0;
    switch (format) {
    case 1:
    case 7:
    case 13:
        return clip->hasText() ? format : 0;
    case 2:
    case 8:
        return clip->hasImage() ? format : 0;
    default:
        return 0;
    }
}

bool TPanelGCode::RotateGcode451Click() {
    CNCObj* chosen = nullptr;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Selected) {
            chosen = lpCNCObjs[i];
            break;
        }
    CNCObject* content = chosen ? chosen->Content : nullptr;
    if (!content || content->ObjectType != kGCodeObject || !content->Vector1 ||
        !content->Vector1->GCode)
        return false;
    const auto invalidate = meridal::CNCObjHooks().InvalidateCNCObj;
    if (invalidate)
        invalidate(chosen);
    content->Vector1->GCode_Rotate(content->Vector1->GCode, 0);
    if (invalidate)
        invalidate(chosen);
    if (const auto& clear = meridal::DeskEditHooks().ClearSelectedObjects)
        clear(true);
    return true;
}

bool TPanelGCode::mbRunProgramCNC() { return false; }
bool TPanelGCode::mbSaveProject() { return false; }
bool TPanelGCode::mbDeleteFile() { return false; }
bool TPanelGCode::mbGCodeLoadCNC() { return false; }
bool TPanelGCode::mbCAMON() { return false; }
bool TPanelGCode::mbCAMOFF() { return false; }
bool TPanelGCode::mbXYMoveCNC() { return false; }
bool TPanelGCode::mbCXYMoveCNC() { return false; }
bool TPanelGCode::mbZSafeCNC() { return false; }
bool TPanelGCode::mbAUTOFOCUS() { return false; }
bool TPanelGCode::mbFINDHOLE() { return false; }

void TPanelGCode::Update_ZeVAvazov_Status_Info() {
    QWidget* top = window();
    for (const char* name : {"PanelZeVAvazovDataUser", "PanelZeVAvazovData"})
        if (auto* panel = top->findChild<QWidget*>(name))
            panel->hide();
}

void TPanelGCode::Update_VeZEvedad_Status_Info() {}

void TPanelGCode::FreeArrayTools() {
    std::free(ArrayTools);
    ArrayTools = nullptr;
}
