// HPGL plots taken from outside, converted as the import dialog converts
// them; a program made is read back through the interpreter as the dialog
// reads it.

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzTargets.h"
#include "foundation/FarMalloc.h"
#include "importers/DxfDrawing.h"
#include "importers/HpglConvert.h"
#include "importers/SpoolWatcher.h"
#include "interpreter/GCodeProgram.h"

namespace meridal::fuzz {

// Refused when the conversion fails or when the interpreter cannot read the program made from the
// plot. An accepted plot carries just its first diagnostic as the message, or none.
Outcome ConvertHpglPlot(const uint8_t* data, size_t size) {
    HPGL_2_GCODE_PARAMS_STRUCT request;
    HpglReport report;
    std::string program;
    if (!ConvertHPGLText(std::string_view(reinterpret_cast<const char*>(data), size), request,
                         program, &report)) {
        std::string why = report.failure;
        // The line prefix is added only for a positive line number; otherwise the bare reason is
        // given.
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

Outcome DecodeSpoolFile(const uint8_t* data, size_t size) {
    // Declared outside the branch because data points into this string after a rewrite, and it has
    // to outlive the decoding.
    std::string rewritten;
    if (size >= 2 && data[0] == 'P' && data[1] == '4') {
        std::string why;
        if (!PbmToSpoolStream(data, size, rewritten, why))
            return {true, why};
        data = reinterpret_cast<const uint8_t*>(rewritten.data());
        size = rewritten.size();
    }
    // The page is checked as the loader would take it, then dropped.
    bool pageSane = true;
    // Runs during ConvertMemory for a decoded page. The row test asks for enough bytes at one bit
    // a pixel: a width of 100 needs 13 bytes (104 bits), as 12 give only 96. The bits are freed
    // here, after the checks have read the page.
    TNTPRNDecode decoder(nullptr, [&](MERID_BITMAP_INFO_STRUCT& page) {
        pageSane = page.Bits && page.Width > 0 && page.Height > 0 &&
                   page.BytesPerRow * 8 >= page.Width && page.DpiX > 0 && page.DpiY > 0;
        __farfree_Ex1(&page.Bits);
        return true;
    });
    const SpoolDecodeResult r = decoder.ConvertMemory(data, size);
    // A decoding failure is reported ahead of the page check, with the byte where it happened.
    if (!r.ok)
        return {true, r.reason + " (byte " + std::to_string(r.byte) + ")"};
    if (!pageSane)
        return {true, "a page the loader cannot take"};
    return {false, r.page ? "page" : "no page"};
}

Outcome ReadDxfDrawing(const uint8_t* data, size_t size) {
    std::unique_ptr<DXF_CClass> drawing;
    // Built with an explicit size, so zero bytes in the input do not end the text early.
    if (!ReadDXFText(std::string(reinterpret_cast<const char*>(data), size), "fuzz", drawing))
        return {true, "refused"};
    drawing->ProcessContours();
    // The exports' nesting and number format run on every drawing read.
    DxfRoleMap all;
    // Each layer gets an entry with a default role, keyed by its id, and both exports below work
    // from this same map.
    for (const DxfLayer& l : drawing->Layers())
        all[l.id] = DxfRole{};
    drawing->ExportGerber("", all, {}, {}, true, false, false);
    drawing->ExportPNC("", all, {}, {}, true, false);
    return {};
}

} // namespace meridal::fuzz
