/*
 * Converts program text between the editor's line ends and the interpreter's, answers the editor
 * window's yes-or-no questions, and turns G-code files into compiled programs on the desk. An
 * import passes through LoadGCodeProgramFile, which interprets and mirrors the file, and then
 * ImportGCodeProgram, which wraps the program in an object and gives it a place. The hooks
 * installed at the end offer lower libraries the same loader, and the bounds, name and deletion of
 * a program. Loading reads its outcome from interpreter-wide state, so one load must be finished
 * before another begins.
 */
#include "machine/ProgramEditor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/InterpErrors.h"
#include "machine/MachinePanel.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"

char szOpenFilePathG[4096] = {};
bool fDisableAutoHomeZ = false;
int32_t iDepthLimiterModeChanged = 0;
bool fMDICommand_Active_Z_Disabled = false;

namespace meridal {

namespace {

constexpr int kFirstInterpError = 5; // interpreter results from here on are errors
constexpr int kErrorNumberBase = 432; // what the user sees: "Error G%i" of code + 432

template <typename F> void Call(F f) {
    if (f)
        f();
}

} // namespace

std::string ProgramTextForEditor(const char* text) {
    if (!text)
        return {};
    std::string s(text);
    // A CR CR pair shows as an empty line in no editor the programs were
    // written with: it is one line end.
    for (size_t at = s.find("\r\r"); at != std::string::npos; at = s.find("\r\r", at))
        s.erase(at, 1);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A CR gives one LF and swallows an LF right behind it, while a lone LF passes through the
        // other branch. With the collapse above, "a CR CR CR LF b" shrinks to "a CR LF b" and
        // comes out as two lines, not four.
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string EditorTextForInterpreter(const std::string& text) {
    std::string out;
    // The extra sixteenth is only a guess at the number of line ends; a text with shorter lines
    // makes the string grow by itself.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

CARET_LINE_ACTION CaretLineChange(int32_t oldLine, int32_t newLine) {
    CARET_LINE_ACTION a;
    if (newLine > oldLine) {
        // Only what joins the range already drawn: the lines passed over.
        a.kind = CARET_LINE_ACTION::DrawLines;
        a.fromLine = oldLine;
        a.toLine = newLine;
    } else if (newLine < oldLine) {
        // Grey lines cannot be taken back off the desk: it is drawn again.
        a.kind = CARET_LINE_ACTION::Repaint;
    }
    return a;
}

MEMO_POPUP_STATE MemoPopupState(const MEMO_POPUP_INPUT& in) {
    MEMO_POPUP_STATE s;
    const bool text = in.textLength > 0;
    const bool idle = !in.programActive && !in.emStop && !in.paused;
    s.copy = s.cut = s.del = in.selectionLength > 0;
    s.paste = in.clipboardHasText;
    s.selectAll = s.saveAs = s.gotoFirst = s.gotoLast = text;
    s.runFromCursor = s.runToCursor = s.compile = text && idle;
    // Line indexes count from 0, so a run that got no further than the first line leaves this item
    // disabled.
    s.gotoLastExecuted = text && in.lastProcessedLine > 0;
    s.search = text && in.modeNC && in.searchAvailable;
    s.runTimeInfoVisible = in.showRunTimeInfo;
    s.runTimeInfoEnabled = in.textLength > 2;
    return s;
}

bool MDIEnterAccepted(bool programActive, bool jogging, bool homing, int32_t queued) {
    return !programActive && !jogging && !homing && queued <= 1;
}

std::string MDILineText(const std::string& text) {
    constexpr size_t kMax = 255;
    if (text.size() <= kMax)
        return text;
    // text[n] is the first byte to be dropped, and it exists because the text is longer than n. If
    // it continues a character, n moves back to that character's lead byte, which is then dropped
    // too: a two-byte character at bytes 254 and 255 leaves 254 bytes.
    size_t n = kMax;
    // Never end inside a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

bool CanRunG0(bool paused, bool emStop, bool windowExists, bool runEnabled) {
    return !paused && !emStop && windowExists && runEnabled;
}

std::string RunTimeInfoText(const TGCode& program, bool millimetres) {
    if (!program.Records || program.Records->count <= 0 || !program.fTimeValid)
        return {};
    char length[64];
    if (millimetres)
        std::snprintf(length, sizeof length, "%.3f mm", program.path_feed * 25.4);
    else
        std::snprintf(length, sizeof length, "%.3f\"", program.path_feed);
    // Rounds to whole seconds, so 89.5 gives 90. The clamp comes before the cast because
    // converting a double outside the range of uint32_t is undefined.
    const double rounded = std::floor(program.duration_sec + 0.5);
    const auto seconds = static_cast<uint32_t>(std::clamp(rounded, 0.0, 4.0e9));
    char time[64] = {};
    Time2StrDDHHMMSS(time, seconds);
    const std::string format =
        GetTranslateString("[S323]", "Run time: %s (%is)\nTool paths: %s (#%i)\nTools: %i")
            .toStdString();
    // The format comes from the language texts: only its own conversions
    // are accepted, in their order.
    const char* expected[] = {"%s", "%i", "%s", "%i", "%i"};
    // Walks the percent signs in order and compares each with the conversion due there. A changed
    // order, a width or even a doubled percent sign fails the test, and the built-in English
    // format is used instead.
    size_t at = 0;
    bool ok = true;
    for (const char* e : expected) {
        at = format.find('%', at);
        if (at == std::string::npos || format.compare(at, 2, e) != 0) {
            ok = false;
            break;
        }
        at += 2;
    }
    // A sixth conversion would make snprintf read an argument that is not passed.
    if (ok && format.find('%', at) != std::string::npos)
        ok = false;
    const char* f = ok ? format.c_str() : "Run time: %s (%is)\nTool paths: %s (#%i)\nTools: %i";
    char text[512];
    std::snprintf(text, sizeof text, f, time, static_cast<int>(seconds), length,
                  static_cast<int>(program.PlungeCount), static_cast<int>(program.ToolChanges));
    return text;
}

bool GetFirstGcodeXYZ(const TGCode* program, int32_t& x, int32_t& y, int32_t& z) {
    if (!program || !program->Records)
        return false;
    Tarray* records = program->Records;
    for (int32_t i = 0; i < records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        if (!records->GetFromIndex(i, &r))
            return false;
        // Each record starts from the caller's values, not from the previous record's point. The
        // caller's variables are written only when a point is accepted, so they keep their values
        // when the result is false.
        int32_t px = x, py = y, pz = z;
        if (GetFirstGcodeXYZ_Line(&r, &px, &py, &pz) && px != 0 && py != 0) {
            x = px;
            y = py;
            z = pz;
            return true;
        }
    }
    return false;
}

TGCode* LoadGCodeProgramFile(const char* path, double mirrorLine, std::string* message) {
    // Every failure goes through here, so it is logged even when the caller passes no message
    // string. The unique_ptr below frees a half-made program on these returns.
    auto fail = [&](const std::string& why) -> TGCode* {
        if (message)
            *message = why;
        ErrorPrintf("G-code import: %s\n", why.c_str());
        return nullptr;
    };
    if (!path || !*path)
        return fail("no file name");
    if (std::ifstream probe(path, std::ios::binary); !probe.good())
        return fail(std::string(path) + ": the file cannot be read");
    auto program = std::make_unique<TGCode>(path);
    // A stored name that differs from the path was cut to fit the program's own field, and would
    // later point to another file.
    if (std::strcmp(program->FileName, path) != 0)
        return fail(std::string(path) + ": the file name is too long");
    program->Process();
    // The code and line belong to the interpreter's last load, so they are read right after
    // Process, before anything else is interpreted.
    const int code = LastLoadResult();
    if (code >= kFirstInterpError) {
        char text[64];
        // Code 5, the first that counts as an error, is shown as "Error G437".
        std::snprintf(text, sizeof text, "Error G%i", code + kErrorNumberBase);
        std::string why = std::string(path) + " line " + std::to_string(LastLoadLine()) + ": " +
                          text;
        const QString cause = InterpErrorCause(code);
        if (!cause.isEmpty())
            why += " (" + cause.toStdString() + ")";
        return fail(why);
    }
    if (!program->Records)
        return fail(std::string(path) + ": the file holds no program");
    program->MirrorY(mirrorLine);
    return program.release();
}

bool ImportGCodeProgram(const char* path, std::string* message, CNCObj** made) {
    if (made)
        *made = nullptr;
    // The wait cursor is set before the slow load, and each return below has to put the arrow
    // back.
    CursorWAIT();
    TGCode* program = LoadGCodeProgramFile(path, DIS.MirrorHeightInch, message);
    if (!program) {
        CursorARROW();
        return false;
    }
    const double res = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    auto* obj = new CNCObj();
    obj->SetLayer(0);
    // The object has not been given the program yet, so a refusal by the desk must free the two
    // separately.
    if (!AddCNCObj(obj)) {
        delete obj;
        delete program;
        if (message)
            *message = std::string(path) + ": the desk holds no more objects";
        CursorARROW();
        return false;
    }
    // The two offsets cancel out: with a minimum X of 0.5 inch at 1000 dots per inch the program
    // is shifted by -500 dots and the object placed at +500, so the path keeps its place until the
    // centring moves it.
    const double minX = program->MinX, minY = program->MinY;
    obj->AddGCodeObject(-minX * res, -minY * res, program, true);
    obj->SetDIS(&DIS);
    obj->SetPos(minX * res, minY * res, false);
    const auto& loader = ObjectLoaderHooks();
    if (loader.CenterObjects)
        loader.CenterObjects(8, false, nullptr, obj);
    if (auto invalidate = CNCObjHooks().InvalidateCNCObj)
        invalidate(obj);
    Call(loader.InvalidateView);
    Call(loader.InvalidatePanorama);
    Call(loader.BuildTreeViewObjects);
    Call(loader.UpdateTextInfo);
    ++ProjectChanged;
    if (made)
        *made = obj;
    CursorARROW();
    return true;
}

char* GetActiveGCodeProgram() {
    // Null can mean that the current kind has no entry, or that its entry holds no program yet.
    char** entry = ProgramStoreEntry(CurrentCNCProcess);
    return entry ? *entry : nullptr;
}

void InstallGCodeObjectHooks() {
    LayerDrawHooks().GetGCodeDrawData = [](const TGCode* program, GCODE_DRAW_DATA* out) {
        if (!program || !out || !program->Records)
            return false;
        out->Records = program->Records;
        out->MinX = program->MinX;
        out->MaxX = program->MaxX;
        out->MinY = program->MinY;
        out->MaxY = program->MaxY;
        return true;
    };
    // The delete has to happen where TGCode is a complete type; through a mere forward declaration
    // its destructor would not be run.
    CNCVectorDeleters().DeleteGCode = [](TGCode* program) { delete program; };
    GCodeFileName = [](const TGCode* program) -> const char* {
        return program ? program->FileName : nullptr;
    };
    CNCObjHooks().GCodeBounds = [](const TGCode* program, double out[4]) {
        if (!program || !program->Records)
            return false;
        out[0] = program->MinX;
        out[1] = program->MaxX;
        out[2] = program->MinY;
        out[3] = program->MaxY;
        return true;
    };
    GCodeProgramFromFile = [](const char* path, double mirrorLine, char* message,
                              int32_t size) -> TGCode* {
        std::string why;
        TGCode* program = LoadGCodeProgramFile(path, mirrorLine, &why);
        // snprintf cuts a long message and still ends it with a null. After a successful load the
        // text is empty, which clears whatever the buffer held.
        if (message && size > 0)
            std::snprintf(message, static_cast<size_t>(size), "%s", why.c_str());
        return program;
    };
}

} // namespace meridal
