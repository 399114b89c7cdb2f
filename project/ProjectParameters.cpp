/*
 * Writes the settings a job depends on into one tagged block of the project and reads them back.
 * Export gathers the current globals in a scratch block and adds it to the project as a single
 * field. Import lets CheckParameters refuse a block it cannot take, then logs the values and, when
 * the project is opened rather than imported, applies them to the same globals and through the
 * project hooks. Order counts there: pixel sizes are worked out at the resolution in force before
 * the stored one is set, and the rubout table hook is called last.
 */
#include "project/ProjectParameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "meridal_version.h"
#include "project/CNCProjectClass.h"
#include "project/DrillRecord.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"

using namespace meridal;

namespace {

void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The stored image of a rubout list entry: the diameter, then the tool as
// the drill records store it.
void WriteRuboutImage(const RUBOUT_TOOL_RECORD& r, uint8_t image[kRuboutRecordSize]) {
    uint64_t bits;
    std::memcpy(&bits, &r.Diameter, 8);
    PutLE64(image, bits);
    // The tool goes into an otherwise zeroed drill row so that WriteDrillToolImage lays it out,
    // and only the bytes from the tool member on are copied. This relies on the image holding the
    // tool at the same offset as DRILL_TOOL_INFO does in memory.
    DRILL_TOOL_INFO row{};
    row.tool = r.Tool;
    uint8_t drill[kDrillToolImageSize];
    WriteDrillToolImage(row, drill);
    std::memcpy(image + 8, drill + offsetof(DRILL_TOOL_INFO, tool), kMainToolRecordSize);
}

double StoredDiameter(const uint8_t* image) {
    const uint64_t bits = GetLE64(image);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

bool meridal::IsSafeProfileName(const char* name) {
    if (!name || !*name)
        return false;
    // Five characters is the shortest name with something before the ending: "a.mpf" passes,
    // ".mpf" does not. At most 255 leaves room for the closing zero in the 256-byte buffer of
    // ImportParameters. The length is tested first so that name + n - 4 stays inside the string.
    const size_t n = std::strlen(name);
    if (n < 5 || n > 255 || strcasecmp(name + n - 4, ".mpf") != 0)
        return false;
    if (std::strstr(name, ".."))
        return false;
    // Read as unsigned, so that bytes of 0x80 and up, as in UTF-8 names, pass instead of counting
    // as negative values below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\' || *p == ':')
            return false;
    return true;
}

// Collects the settings in a block of its own; nothing reaches top before the last statement.
// False when top is null or that final field cannot be added.
bool ExportParameters(CNCProjectClass* top) {
    if (!top)
        return false;
    CNCProjectClass block(0);
    const std::string description =
        std::string("Meridal v") + MERIDAL_VERSION + " (project ver." +
        std::to_string(kProjectFileVersion) + ")";
    const ProjectSettingsRefs s = ProjectSettings();
    block.AddStringField(kTagDescription, description.c_str());
    block.AddIntegerField(kTagFileVersion, kProjectFileVersion);
    block.AddDoubleField(kTagToolDiameter, GTS.InsulateToolMil[0]);
    block.AddDoubleField(kTagCutDiameter, GTS.CutToolMil);
    block.AddDoubleField(kTagStencilDiameter, GTS.StencilToolMil);
    block.AddDoubleField(kTagStencilOffset, GTS.StencilOffsetMil);
    block.AddDoubleField(kTagTargetDPI, DIS.DPI);
    block.AddDoubleField(kTagBreakoutTab, *s.BreakoutTabSize);
    block.AddIntegerField(kTagDepthLimiter, fDepthLimiter ? 1 : 0);
    block.AddDoubleField(kTagDeskWidth, DIS.DeskWidth);
    block.AddDoubleField(kTagDeskHeight, DIS.DeskHeight);
    block.AddIntegerField(kTagForcedInsulation, fCalcForcedInsulation ? 1 : 0);
    block.AddIntegerField(kTagToolsOrder, InsulationToolsOrderAscending ? 1 : 0);
    block.AddDoubleField(kTagCornerPrecision, corner_precision_coef);
    block.AddDoubleField(kTagRuboutOverlap, *s.RuboutToolOverlap);
    block.AddIntegerField(kTagHatchDirection, *s.RuboutHatchesDirection);
    block.AddStringField(kTagProfileName, szCurrentConfigProfile);
    // The profile file goes along only when its name would be accepted on the way back in; the
    // name itself is stored either way. A profile that is empty or cannot be loaded is left out
    // without failing the export.
    if (IsSafeProfileName(szCurrentConfigProfile)) {
        char path[600];
        HeapBlock bytes;
        if (MakeFullPathName_Ex(path, sizeof path, szCurrentConfigProfile) &&
            LoadFileInMemory(path, &bytes.p, &bytes.n) && bytes.n > 0)
            block.AddZipField(kTagProfileFile, bytes.p, bytes.n);
    }
    block.AddIntegerField(kTagRuboutRecordSize, kRuboutRecordSize);
    Tarray* list = *s.ArrayRuboutToolTable;
    if (list && list->count > 0 && list->itemSize == sizeof(RUBOUT_TOOL_RECORD)) {
        std::string images;
        for (int32_t i = 0; i < list->count; ++i) {
            RUBOUT_TOOL_RECORD r;
            if (!list->GetFromIndex(i, &r))
                break;
            uint8_t image[kRuboutRecordSize];
            WriteRuboutImage(r, image);
            images.append(reinterpret_cast<const char*>(image), sizeof image);
        }
        // The count comes from the bytes gathered, not from list->count, so it fits the block even
        // when the loop stopped early: two images give 736 bytes and a count of 2.
        const int32_t n = static_cast<int32_t>(images.size() / kRuboutRecordSize);
        if (n > 0) {
            block.AddIntegerField(kTagRuboutRecordCount, n);
            block.AddMemoryField(kTagRuboutRecords, images.data(),
                                 static_cast<int32_t>(images.size()));
        }
    }
    return top->AddMemoryField(kTagParameters, block.data, static_cast<int32_t>(block.length)) !=
           0;
}

bool meridal::CheckParameters(CNCProjectClass* block, char* why, int32_t size) {
    const auto fail = [&](const char* format, auto... args) {
        if (why && size > 0)
            std::snprintf(why, static_cast<size_t>(size), format, args...);
        return false;
    };
    if (why && size > 0)
        why[0] = 0;
    if (!block)
        return fail("%s", "no parameter block");
    char description[512] = {};
    if (!block->GetStringField(kTagDescription, description, sizeof description))
        return fail("%s", "the block holds no description");
    const int32_t version = block->GetIntegerField(kTagFileVersion, 0);
    if (version > kProjectFileVersion)
        return fail("project version %i is newer than this program reads (%i)", version,
                    kProjectFileVersion);
    // A number of the block, its name for the message, and the greatest magnitude it may have. The
    // limit holds for both signs, so -5 passes here; ImportParameters tests for itself which
    // values must be above zero.
    struct Bound {
        uint32_t tag;
        const char* what;
        double most;
    };
    // Tool sizes in mil, the resolution in dots per inch, lengths in inches.
    static constexpr Bound kBounds[] = {
        {kTagToolDiameter, "tool diameter", 1e7},   {kTagCutDiameter, "cut tool diameter", 1e7},
        {kTagStencilDiameter, "stencil tool diameter", 1e7},
        {kTagStencilOffset, "stencil offset", 1e7}, {kTagTargetDPI, "resolution", 1e6},
        {kTagBreakoutTab, "breakout tab size", 1e4}, {kTagDeskWidth, "desk width", 1e4},
        {kTagDeskHeight, "desk height", 1e4},       {kTagCornerPrecision, "corner precision", 1e6},
        {kTagRuboutOverlap, "rubout tool overlap", 1e7},
    };
    for (const Bound& b : kBounds) {
        // A default far outside every limit tells an absent field from a stored 0. Absent fields
        // are accepted, because ImportParameters has a default for each.
        const double missing = -1.5e308;
        const double v = block->GetDoubleField(b.tag, missing);
        if (v == missing)
            continue;
        // The isfinite test is needed for NaN, which would slip past the comparison: NaN > most is
        // false.
        if (!std::isfinite(v) || std::fabs(v) > b.most)
            return fail("its %s %g is no value a project holds", b.what, v);
    }
    return true;
}

// Checks the whole block before changing a setting, so a refused block leaves everything as it
// was. With import set, the tools, profile and resolution are left alone and the values are only
// logged. False means a refused block; a profile or resolution that cannot be taken does not stop
// the load.
bool ImportParameters(CNCProjectClass* block, bool import, PROJECT_IMPORT_LOCAL_PARAMETERS* local) {
    char why[160];
    if (!CheckParameters(block, why, sizeof why)) {
        ErrorPrintf("Project: parameter block refused: %s\n", why);
        return false;
    }
    auto& hooks = GetProjectHooks();
    const ProjectSettingsRefs s = ProjectSettings();
    char description[512] = {};
    block->GetStringField(kTagDescription, description, sizeof description);
    ErrorPrintf("Project description: %s\n", description);
    const int32_t version = block->GetIntegerField(kTagFileVersion, 0);
    ErrorPrintf("Project file version: %i\n", version);
    if (!import) {
        // The tab size is in inches and logged in mil: 0.05 shows as 50. What is applied must be
        // above 0 and at most 1 inch, much tighter than the 1e4 that CheckParameters lets through.
        const double tab = block->GetDoubleField(kTagBreakoutTab, *s.BreakoutTabSize);
        ErrorPrintf("Breakout Tab: %g mil\n", tab * 1000.0);
        // A damaged value must not reach the cut contours.
        if (std::isfinite(tab) && tab > 0 && tab <= 1.0)
            *s.BreakoutTabSize = tab;
    }
    const double tool = block->GetDoubleField(kTagToolDiameter, GTS.InsulateToolMil[0]);
    const double cut = block->GetDoubleField(kTagCutDiameter, GTS.CutToolMil);
    const double stencil = block->GetDoubleField(kTagStencilDiameter, GTS.StencilToolMil);
    const double offset = block->GetDoubleField(kTagStencilOffset, GTS.StencilOffsetMil);
    const double dpi = block->GetDoubleField(kTagTargetDPI, DIS.DPI);
    ErrorPrintf("ToolDiameter: %g mil\n", tool);
    ErrorPrintf("ToolDiameterCut: %g mil\n", cut);
    ErrorPrintf("ToolDiameterStencil: %g mil\n", stencil);
    ErrorPrintf("ToolOffsetStencil: %g mil\n", offset);
    ErrorPrintf("Target DPI: %g\n", dpi);
    fCenterAfterLoad = false;
    // -1 marks a desk size the block lacks. Otherwise a difference of more than 0.5 in width or
    // height asks for centring: a stored width of 12 does so against a current 11, but not against
    // 11.8.
    const double deskW = block->GetDoubleField(kTagDeskWidth, -1);
    const double deskH = block->GetDoubleField(kTagDeskHeight, -1);
    if (!import && deskW > 0 && deskH > 0) {
        const double curW = hooks.deskWidth ? hooks.deskWidth() : DIS.DeskWidth;
        const double curH = hooks.deskHeight ? hooks.deskHeight() : DIS.DeskHeight;
        if (std::fabs(deskW - curW) > 0.5 || std::fabs(deskH - curH) > 0.5)
            fCenterAfterLoad = true;
    }
    ErrorPrintf("Insulation tools order: %i\n",
                block->GetIntegerField(kTagToolsOrder, InsulationToolsOrderAscending ? 1 : 0) ? 1
                                                                                            : 0);
    ErrorPrintf("Rubout Hatches Direction: %i\n",
                block->GetIntegerField(kTagHatchDirection, *s.RuboutHatchesDirection));
    ErrorPrintf("corner_precision_coef: %f\n",
                block->GetDoubleField(kTagCornerPrecision, corner_precision_coef));
    ErrorPrintf("RuboutToolOverlap: %f\n",
                block->GetDoubleField(kTagRuboutOverlap, *s.RuboutToolOverlap));
    char profile[256] = {};
    block->GetStringField(kTagProfileName, profile, sizeof profile);
    ErrorPrintf("Config Profile: '%s'\n", profile);
    if (local)
        local->ForcedInsulation = 0;
    if (!import) {
        const int32_t forced = block->GetIntegerField(kTagForcedInsulation, 0);
        if (local)
            local->ForcedInsulation = forced ? 1 : 0;
        ErrorPrintf("Forced Insulation: '%s'\n", forced ? "Yes" : "No");
        if (profile[0] && !IsSafeProfileName(profile)) {
            // The name would become a path of the data folder.
            ErrorPrintf("Config Profile '%s' refused: not a plain profile name\n", profile);
        } else if (profile[0]) {
            char path[600];
            HeapBlock bytes;
            // Turns false only when writing the stored file fails, and then the profile is not
            // loaded. Without a stored file, or with one already in place, the profile is still
            // loaded by its name.
            bool usable = true;
            if (MakeFullPathName_Ex(path, sizeof path, profile) &&
                block->GetZipField(kTagProfileFile, &bytes.p, &bytes.n)) {
                // A profile already in the data folder wins over the project's copy, so opening a
                // project does not overwrite the machine settings kept here.
                if (IsFileNameExist(path)) {
                    ErrorPrintf("Config Profile '%s' already exist (skip)\n", path);
                } else {
                    char reason[160];
                    usable = WriteProjectFile(path, bytes.p ? bytes.p : reinterpret_cast<const uint8_t*>(""),
                                              bytes.n, reason, sizeof reason);
                }
            }
            if (usable && hooks.loadConfigProfiles && hooks.loadConfigProfiles(profile) &&
                !(hooks.isReloading && hooks.isReloading()) && hooks.popupMsg) {
                std::string text = std::string("Current profile: ") + szCurrentConfigProfile + " ";
                hooks.popupMsg(text.c_str(), 2000);
            }
        }
        // A size in mil times res / 1000 gives pixels: a 10 mil tool at 2000 dpi is 20 pixels.
        // DIS.DPI still holds the resolution from before the setTargetDPI_Ex2 call below.
        const double res = dpi > 0 ? DIS.DPI : 1000.0;
        if (std::isfinite(tool) && tool > 0) {
            GTS.InsulateToolMil[0] = tool;
            GTS.InsulateToolPx[0] = tool * res / 1000.0;
        }
        GTS.InsulateEnabled[0] = 1;
        GTS.InsulateEnabled[1] = 0;
        if (std::isfinite(cut) && cut > 0) {
            GTS.CutToolMil = cut;
            GTS.CutToolPx = cut * res / 1000.0;
        }
        if (std::isfinite(stencil) && stencil > 0) {
            GTS.StencilToolMil = stencil;
            GTS.StencilToolPx = stencil * res / 1000.0;
        }
        // Unlike the diameters, the offset may be zero or negative, so it only has to be finite.
        if (std::isfinite(offset))
            GTS.StencilOffsetMil = offset;
        if (hooks.setToolDiameter)
            hooks.setToolDiameter(GTS.InsulateToolMil[0]);
        if (hooks.setToolDiameterCut)
            hooks.setToolDiameterCut(GTS.CutToolMil);
        if (hooks.setToolDiameterStencil)
            hooks.setToolDiameterStencil(GTS.StencilToolMil);
        // Raised while the resolution is set and lowered after the catch, so the count stays
        // balanced even when the setter throws.
        ++nProjectLoadCount;
        // A resolution the setter cannot take leaves the current one; the
        // rest of the project still loads.
        try {
            if (hooks.setTargetDPI_Ex2 && std::isfinite(dpi) && dpi > 0)
                hooks.setTargetDPI_Ex2(dpi);
        } catch (...) {
            ErrorPrintf("Target DPI %g not taken\n", dpi);
        }
        --nProjectLoadCount;
    }
    // This part only logs the stored tools. Both record sizes will do, because the diameter is
    // read from the first eight bytes of each record, with a stride of 368 or 136.
    const int32_t size = block->GetIntegerField(kTagRuboutRecordSize, 0);
    const int32_t count = block->GetIntegerField(kTagRuboutRecordCount, 0);
    if ((size == kRuboutRecordSize || size == kRuboutRecordSizeOld) && count > 0) {
        HeapBlock records;
        if (block->GetMemoryField(kTagRuboutRecords, &records.p, &records.n)) {
            // Only whole records inside the field; the count is checked in
            // 64 bits against what is there.
            const uint64_t whole = records.n / static_cast<uint32_t>(size);
            const uint64_t n = std::min<uint64_t>(whole, static_cast<uint64_t>(count));
            for (uint64_t i = 0; i < n; ++i)
                ErrorPrintf(size == kRuboutRecordSize ? "Tool%i: %g mil (rubout)\n"
                                                      : "Tool%i: %g mil (rubout) OLD\n",
                            static_cast<int>(i + 1),
                            StoredDiameter(records.p + i * static_cast<uint64_t>(size)) * 1000.0);
        }
    }
    if (!import && hooks.createArrayRuboutToolTable)
        hooks.createArrayRuboutToolTable();
    return true;
}
