/*
 * Holds the generated G-code texts, one slot per job and board side, and offers them as a
 * selectable list. StoreProgram fills a slot; FillComboBoxCNCProcess then turns the filled slots
 * into rows, with ComboBoxCNCProcessIndexes as the parallel array of codes. A choice travels from
 * SetProgramListSelectedRow through ComboBoxCNCProcessChange to SelectCNCProcess, which sets
 * CurrentCNCProcess, shows the text and settles the fiducial side. Storing or freeing a program
 * does not touch the list, so a refill has to follow.
 */
#include "gcodegen/ProgramSet.h"

#include <algorithm>
#include <cstring>

#include "foundation/BusyCursor.h"
#include "foundation/FarMalloc.h"
#include "gcodegen/ProgramToolNumbers.h"

// ProgramCodes holds the addresses of these variables. A new program kind needs a variable here, a
// row there, a case in StoreIndex with a slot in ListState::ids, a place in the order tables, and
// cases in SelectCNCProcess and GetCurrentSelectedProgramLayer.
char* lpGCode_TopLayer_Route = nullptr;
char* lpGCode_BottomLayer_Route = nullptr;
char* lpGCode_TopLayer_Drill = nullptr;
char* lpGCode_BottomLayer_Drill = nullptr;
char* lpGCode_TopLayer_Cut = nullptr;
char* lpGCode_BottomLayer_Cut = nullptr;
char* lpGCode_TopLayer_Rubout = nullptr;
char* lpGCode_BottomLayer_Rubout = nullptr;
char* lpGCode_TopLayer_Drill_Frezenk = nullptr;
char* lpGCode_BottomLayer_Drill_Frezenk = nullptr;
char* lpGCode_TopLayer_Stencil = nullptr;
char* lpGCode_BottomLayer_Stencil = nullptr;
char* lpGCode_TopLayer_SpotDrill = nullptr;
char* lpGCode_BottomLayer_SpotDrill = nullptr;
char* lpGCode_TopLayer_CutDrillHelper = nullptr;
char* lpGCode_BottomLayer_CutDrillHelper = nullptr;

uint32_t ComboBoxCNCProcessIndexes[kProgramListRoom] = {};
uint32_t CurrentCNCProcess = 0;
bool fFiducialMirror = false;
int32_t number_fiducial_points = 0;

// Eight codes and a closing 0. The drill-first tables move the marking drill, drill and
// countersink ahead of insulation and rubout; the rest keeps its place. Each bottom entry is twice
// the top entry at the same position. The whole-side codes are absent, so they never become rows.
const uint32_t ProgramOrderTop[9] = {1, 128, 8192, 4, 512, 2048, 32768, 16, 0};
const uint32_t ProgramOrderTop_DrillFirst[9] = {8192, 4, 512, 1, 128, 2048, 32768, 16, 0};
const uint32_t ProgramOrderBottom[9] = {2, 256, 16384, 8, 1024, 4096, 65536, 32, 0};
const uint32_t ProgramOrderBottom_DrillFirst[9] = {16384, 8, 1024, 2, 256, 4096, 65536, 32, 0};

namespace meridal {

namespace {

struct ListState {
    // Row i belongs to ComboBoxCNCProcessIndexes[i]; the two must change together.
    std::vector<std::string> rows;
    int selected = -1;
    bool panelAutoATC = false; // the tool-changer panel; this system drives no changer
    TOOL_ID_RECORDS ids[16];
};

ListState& List() {
    static ListState s;
    return s;
}

// Maps a code to its slot in ListState::ids. The bit number itself will not do, because 64 is no
// program code: 32 (bit 5) gives 5, but 128 (bit 7) gives 6 and 65536 (bit 16) gives 15.
int StoreIndex(uint32_t code) {
    switch (code) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    case 128:
        return 6;
    case 256:
        return 7;
    case 512:
        return 8;
    case 1024:
        return 9;
    case 2048:
        return 10;
    case 4096:
        return 11;
    case 8192:
        return 12;
    case 16384:
        return 13;
    case 32768:
        return 14;
    case 65536:
        return 15;
    default:
        return -1;
    }
}

// The busy cursor held for one scope.
struct Busy {
    Busy() { CursorWAIT(); }
    ~Busy() { CursorARROW(); }
    // A copy would run CursorARROW a second time and end the busy cursor too early.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

} // namespace

const std::vector<PROGRAM_CODE_INFO>& ProgramCodes() {
    static const std::vector<PROGRAM_CODE_INFO> codes = {
        {1, 0, "Insulation (Top)", "Insulation Top", &lpGCode_TopLayer_Route},
        {2, 1, "Insulation (Bottom)", "Insulation Bottom", &lpGCode_BottomLayer_Route},
        {4, 0, "Drill (Top)", "Drill Top", &lpGCode_TopLayer_Drill},
        {8, 1, "Drill (Bottom)", "Drill Bottom", &lpGCode_BottomLayer_Drill},
        {16, 0, "Cut (Top)", "Cut Top", &lpGCode_TopLayer_Cut},
        {32, 1, "Cut (Bottom)", "Cut Bottom", &lpGCode_BottomLayer_Cut},
        {128, 0, "Rubout (Top)", "Rubout Top", &lpGCode_TopLayer_Rubout},
        {256, 1, "Rubout (Bottom)", "Rubout Bottom", &lpGCode_BottomLayer_Rubout},
        {512, 0, "Countersink (Top)", "Countersink Top", &lpGCode_TopLayer_Drill_Frezenk},
        {1024, 1, "Countersink (Bottom)", "Countersink Bottom", &lpGCode_BottomLayer_Drill_Frezenk},
        {2048, 0, "Stencil (Top)", nullptr, &lpGCode_TopLayer_Stencil},
        {4096, 1, "Stencil (Bottom)", nullptr, &lpGCode_BottomLayer_Stencil},
        {8192, 0, "Marking Drill (Top)", "Marking Drill Top", &lpGCode_TopLayer_SpotDrill},
        {16384, 1, "Marking Drill (Bottom)", "Marking Drill Bottom",
         &lpGCode_BottomLayer_SpotDrill},
        {32768, 0, "Drill EP (Top)", "Drill EP Top", &lpGCode_TopLayer_CutDrillHelper},
        {65536, 1, "Drill EP (Bottom)", "Drill EP Bottom", &lpGCode_BottomLayer_CutDrillHelper},
        {131072, 0, "Entire (Top)*", nullptr, nullptr},
        {262144, 1, "Entire (Bottom)*", nullptr, nullptr},
    };
    return codes;
}

const PROGRAM_CODE_INFO* FindProgramCode(uint32_t code) {
    for (const PROGRAM_CODE_INFO& c : ProgramCodes())
        if (c.code == code)
            return &c;
    return nullptr;
}

// Null has two causes here: an unknown code, or a whole-side code whose row has no text entry. A
// non-null result still says nothing about a program being present; check *entry for that.
char** ProgramStoreEntry(uint32_t code) {
    const PROGRAM_CODE_INFO* c = FindProgramCode(code);
    return c ? c->text : nullptr;
}

TOOL_ID_RECORDS* ProgramToolIds(uint32_t code) {
    const int i = StoreIndex(code);
    return i < 0 ? nullptr : &List().ids[i];
}

bool StoreProgram(uint32_t code, char* text, TOOL_ID_RECORDS ids) {
    char** entry = ProgramStoreEntry(code);
    // Ownership passes on this path too, so the caller must not use text after the call, whatever
    // the result.
    if (!entry) {
        if (text)
            __farfree_Ex1(&text);
        return false;
    }
    // The old text goes before the new pointer is stored, so text must not be the pointer already
    // held in this entry. A null text empties the slot. ProgramToolIds needs no check below, since
    // the codes with a store entry are exactly those StoreIndex knows.
    if (*entry)
        __farfree_Ex1(entry);
    *entry = text;
    *ProgramToolIds(code) = std::move(ids);
    ForgetNumberedTools();
    return true;
}

PROGRAM_SET_HOOKS& ProgramSetHooks() {
    static PROGRAM_SET_HOOKS hooks;
    return hooks;
}

const std::vector<std::string>& ProgramListRows() {
    return List().rows;
}

int ProgramListSelectedRow() {
    return List().selected;
}

void SetProgramListSelectedRow(int row) {
    ListState& l = List();
    // With three rows, 0 to 2 are accepted and 3 becomes -1. The current program stays as it was
    // until the change handler runs.
    l.selected = (row >= 0 && row < static_cast<int>(l.rows.size())) ? row : -1;
}

} // namespace meridal

using meridal::List;

// With programs 1, 4 and 32 stored, the rows are 1, 4, 32, or 4, 1, 32 when drilling comes first.
// CurrentCNCProcess is not updated here; ComboBoxCNCProcessChange has to follow to bring it in
// step with the new selection.
void FillComboBoxCNCProcess(int row) {
    meridal::ListState& l = List();
    l.rows.clear();
    int n = 0;
    const uint32_t* top = fDrillFirstOrder ? ProgramOrderTop_DrillFirst : ProgramOrderTop;
    const uint32_t* bottom = fDrillFirstOrder ? ProgramOrderBottom_DrillFirst : ProgramOrderBottom;
    // Every top row before every bottom row, whatever the tables hold.
    for (const uint32_t* table : {top, bottom}) {
        for (int i = 0; i < 9; ++i) {
            const uint32_t code = table[i];
            char** text = code ? meridal::ProgramStoreEntry(code) : nullptr;
            // The last array place stays reserved for the closing 0.
            if (!text || !*text || n >= kProgramListRoom - 1)
                continue;
            l.rows.emplace_back(meridal::FindProgramCode(code)->listText);
            ComboBoxCNCProcessIndexes[n++] = code;
        }
    }
    ComboBoxCNCProcessIndexes[n] = 0;
    auto& hooks = meridal::ProgramSetHooks();
    // An empty store gives n = 0, so even row 0 ends up as no selection.
    if (row >= 0 && row < n) {
        l.selected = row;
    } else {
        l.selected = -1;
        // Text the user has edited survives the loss of the selection; without an isMemoModified
        // hook it counts as unedited and is emptied.
        if (!(hooks.isMemoModified && hooks.isMemoModified()) && hooks.setMemoG)
            hooks.setMemoG(nullptr);
    }
    if (hooks.setComboRows)
        hooks.setComboRows(l.rows, l.selected);
}

void ComboBoxCNCProcessChange() {
    // Cleared first, so a missing selection leaves no current program. That path leaves the editor
    // and the view alone.
    CurrentCNCProcess = 0;
    meridal::ListState& l = List();
    if (l.selected < 0 || l.selected >= static_cast<int>(l.rows.size())) {
        l.panelAutoATC = false;
        return;
    }
    CurrentCNCProcess = ComboBoxCNCProcessIndexes[l.selected];
    SelectCNCProcess(CurrentCNCProcess, false);
}

void SelectCNCProcess(uint32_t code, bool keepPanel) {
    CurrentCNCProcess = code;
    meridal::Busy busy;
    // The editor hook gets a copy, which stays valid even if the store entry is freed during the
    // call.
    std::string copy;
    bool have = false;
    if (char** entry = meridal::ProgramStoreEntry(code); entry && *entry) {
        copy = *entry;
        have = true;
    }
    meridal::ListState& l = List();
    if (!keepPanel)
        l.panelAutoATC = code == 131072 || code == 262144;
    auto& hooks = meridal::ProgramSetHooks();
    if (hooks.setMemoG)
        hooks.setMemoG(have ? copy.c_str() : "( none )");

    // The bottom stencil is cut from the top, so the fiducials stay unmirrored.
    bool mirror = false;
    // Whole-side codes and 0 fall to the default case and leave the fiducial points and their side
    // as they are.
    bool known = true;
    switch (code) {
    case 2:
    case 8:
    case 32:
    case 256:
    case 1024:
    case 16384:
    case 65536:
        mirror = true;
        break;
    case 1:
    case 4:
    case 16:
    case 128:
    case 512:
    case 2048:
    case 4096:
    case 8192:
    case 32768:
        mirror = false;
        break;
    default:
        known = false;
        break;
    }
    if (known) {
        // Points are dropped only when the machined side flips: going from 1 to 4 or to 4096 keeps
        // them, going from 1 to 2 clears them. The hook runs before fFiducialMirror changes, so it
        // still sees the old side.
        if (mirror != fFiducialMirror) {
            number_fiducial_points = 0;
            if (hooks.fiducialsCleared)
                hooks.fiducialsCleared();
        }
        fFiducialMirror = mirror;
    }
    if (hooks.redraw)
        hooks.redraw();
}

// Code 0 is never found, as the search stops at the closing 0.
bool GetGProgramName(uint32_t code, char* buffer, int maxLength) {
    const meridal::ListState& l = List();
    for (int i = 0; i < kProgramListRoom && ComboBoxCNCProcessIndexes[i] != 0; ++i) {
        if (ComboBoxCNCProcessIndexes[i] != code || i >= static_cast<int>(l.rows.size()))
            continue;
        // Without a usable buffer the call still tells whether the code is listed.
        if (!buffer || maxLength <= 0)
            return true;
        const std::string& text = l.rows[static_cast<size_t>(i)];
        // One byte is kept for the zero: "Drill (Top)" with maxLength 8 is cut to the 7 characters
        // "Drill (".
        const size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
        return true;
    }
    return false;
}

// Reports the board side the program belongs to, not the mirroring: 4096 gives side 1 here
// although SelectCNCProcess treats it as unmirrored. When the result is false, side is left
// untouched.
bool GetCurrentSelectedProgramLayer(int& side) {
    switch (CurrentCNCProcess) {
    case 1:
    case 4:
    case 16:
    case 128:
    case 512:
    case 2048:
    case 8192:
    case 32768:
    case 131072:
        side = 0;
        return true;
    case 2:
    case 8:
    case 32:
    case 256:
    case 1024:
    case 4096:
    case 16384:
    case 65536:
    case 262144:
        side = 1;
        return true;
    default:
        return false;
    }
}

// The rows, their codes and CurrentCNCProcess still describe the freed programs afterwards, until
// the list is refilled and the change handler has run. The whole-side codes pass through both
// checks without effect.
void FreeCNCPrograms() {
    meridal::ForgetNumberedTools();
    for (const meridal::PROGRAM_CODE_INFO& c : meridal::ProgramCodes()) {
        if (c.text && *c.text)
            __farfree_Ex1(c.text);
        if (auto* ids = meridal::ProgramToolIds(c.code))
            ids->clear();
    }
}
