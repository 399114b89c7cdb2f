// HPGL plots taken from outside, converted as the import dialog converts
// them; a program made is read back through the interpreter as the dialog
// reads it.

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzTargets.h"
#include "importers/DxfDrawing.h"
#include "importers/HpglConvert.h"
#include "interpreter/GCodeProgram.h"

namespace meridal::fuzz {

Outcome ConvertHpglPlot(const uint8_t* data, size_t size) {
    HPGL_2_GCODE_PARAMS_STRUCT request;
    HpglReport report;
    std::string program;
    if (!ConvertHPGLText(std::string_view(reinterpret_cast<const char*>(data), size), request,
                         program, &report)) {
        std::string why = report.failure;
        if (report.failureLine > 0)
            why = "line " + std::to_string(report.failureLine) + ": " + why;
        return {true, why};
    }
    Outcome out;
    TGCode readBack(nullptr);
    if (!readBack.Process(program.c_str()))
        out = {true, "the program does not read back"};
    else if (!report.diagnostics.empty())
        out.message = "line " + std::to_string(report.diagnostics.front().line) + ": " +
                      report.diagnostics.front().text;
    return out;
}

Outcome ReadDxfDrawing(const uint8_t* data, size_t size) {
    std::unique_ptr<DXF_CClass> drawing;
    if (!ReadDXFText(std::string(reinterpret_cast<const char*>(data), size), "fuzz", drawing))
        return {true, "refused"};
    drawing->ProcessContours();
    // The exports' nesting and number format run on every drawing read.
    DxfRoleMap all;
    for (const DxfLayer& l : drawing->Layers())
        all[l.id] = DxfRole{};
    drawing->ExportGerber("", all, {}, {}, true, false, false);
    drawing->ExportPNC("", all, {}, {}, true, false);
    return {};
}

} // namespace meridal::fuzz
