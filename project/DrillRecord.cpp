#include "project/DrillRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "project/CNCProjectClass.h"
#include "project/EmbeddedFiles.h"
#include "project/ProjectFileMap.h"

using namespace meridal;

namespace {

constexpr int kOldToolSize = 152;   // diameter, number, text, reserved, count
constexpr int kNoIdsToolSize = 504; // the tool without its last two fields
constexpr int kToolOffset = 152;
constexpr int kCommentOffset = 192; // the tool's comment, 256 characters
constexpr int kCommentSize = 256;
constexpr int kShortTextOffset = 480; // 16 characters
constexpr int kShortTextSize = 16;
constexpr int kTextOffset = 12;
constexpr int kTextSize = 128;
constexpr int kMaxName = 260;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// A text field without a NUL is cut so that it ends inside its field.
void CutText(uint8_t* text, int size) {
    if (!std::memchr(text, 0, static_cast<size_t>(size)))
        text[size - 1] = 0;
}

// A text field copied up to its NUL: nothing behind it survives.
void CopyText(uint8_t* text, int size) {
    CutText(text, size);
    const auto* end = static_cast<uint8_t*>(std::memchr(text, 0, static_cast<size_t>(size)));
    std::memset(const_cast<uint8_t*>(end), 0, static_cast<size_t>(text + size - end));
}

void PutF64(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(p, static_cast<uint32_t>(bits));
    PutU32(p + 4, static_cast<uint32_t>(bits >> 32));
}

double GetF64(const uint8_t* p) {
    const uint64_t bits = static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4))
                                                                 << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The embedded tool's 360-byte image, field by field; reserved bytes travel
// unchanged so that a record read back is the record written.
void PutToolImage(const MAIN_TOOL_TABLE_STRUCT& t, uint8_t* p) {
    PutF64(p + 0, t.Diameter);
    PutF64(p + 8, t.FeedRate);
    PutF64(p + 16, t.PlungeRate);
    PutF64(p + 24, t.speed);
    PutU32(p + 32, static_cast<uint32_t>(t.Type));
    PutU32(p + 36, static_cast<uint32_t>(t.Operation));
    std::memcpy(p + 40, t.Comment, sizeof t.Comment);
    std::memcpy(p + 296, t.reserved1, sizeof t.reserved1);
    PutU32(p + 300, static_cast<uint32_t>(t.CounterSink));
    std::memcpy(p + 304, t.reserved2, sizeof t.reserved2);
    PutF64(p + 312, t.Z);
    PutF64(p + 320, t.ToolTip);
    std::memcpy(p + 328, t.reserved3, sizeof t.reserved3);
    PutF64(p + 344, t.PDZ);
    PutU32(p + 352, static_cast<uint32_t>(t.ToolID));
    PutU32(p + 356, static_cast<uint32_t>(t.TypeID));
}

void GetToolImage(const uint8_t* p, MAIN_TOOL_TABLE_STRUCT* t) {
    t->Diameter = GetF64(p + 0);
    t->FeedRate = GetF64(p + 8);
    t->PlungeRate = GetF64(p + 16);
    t->speed = GetF64(p + 24);
    t->Type = static_cast<int32_t>(GetU32(p + 32));
    t->Operation = static_cast<int32_t>(GetU32(p + 36));
    std::memcpy(t->Comment, p + 40, sizeof t->Comment);
    std::memcpy(t->reserved1, p + 296, sizeof t->reserved1);
    t->CounterSink = static_cast<int32_t>(GetU32(p + 300));
    std::memcpy(t->reserved2, p + 304, sizeof t->reserved2);
    t->Z = GetF64(p + 312);
    t->ToolTip = GetF64(p + 320);
    std::memcpy(t->reserved3, p + 328, sizeof t->reserved3);
    t->PDZ = GetF64(p + 344);
    t->ToolID = static_cast<int32_t>(GetU32(p + 352));
    t->TypeID = static_cast<int32_t>(GetU32(p + 356));
}

bool FileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace meridal {

void WriteDrillToolImage(const DRILL_TOOL_INFO& tool, uint8_t image[kDrillToolImageSize]) {
    std::memset(image, 0, kDrillToolImageSize);
    uint64_t bits;
    std::memcpy(&bits, &tool.diameter, sizeof bits);
    PutU32(image, static_cast<uint32_t>(bits));
    PutU32(image + 4, static_cast<uint32_t>(bits >> 32));
    PutU32(image + 8, static_cast<uint32_t>(tool.number));
    std::memcpy(image + kTextOffset, tool.text, kTextSize);
    PutU32(image + 140, static_cast<uint32_t>(tool.reserved));
    PutU32(image + 144, 0); // the hole count is a working value
    std::memcpy(image + 148, tool.padding, sizeof tool.padding);
    PutToolImage(tool.tool, image + kToolOffset);
}

bool ReadDrillToolImage(const uint8_t* stored, int32_t size, DRILL_TOOL_INFO* tool) {
    uint8_t image[kDrillToolImageSize] = {};
    if (size == kDrillToolImageSize) {
        std::memcpy(image, stored, kDrillToolImageSize);
    } else if (size == kOldToolSize) {
        std::memcpy(image, stored, kOldToolSize);
        std::memset(image + 148, 0, 4);
    } else if (size >= kNoIdsToolSize) {
        std::memcpy(image, stored, kNoIdsToolSize);
        std::memset(image + 148, 0, 4);
        std::memset(image + 460, 0, 4);
    } else {
        return false;
    }
    CutText(image + kTextOffset, kTextSize);
    if (size == kDrillToolImageSize) {
        CutText(image + kCommentOffset, kCommentSize);
        CutText(image + kShortTextOffset, kShortTextSize);
    } else if (size != kOldToolSize) {
        CopyText(image + kCommentOffset, kCommentSize);
        CopyText(image + kShortTextOffset, kShortTextSize);
    }
    const uint64_t bits =
        static_cast<uint64_t>(GetU32(image)) | static_cast<uint64_t>(GetU32(image + 4)) << 32;
    std::memcpy(&tool->diameter, &bits, sizeof bits);
    tool->number = static_cast<int32_t>(GetU32(image + 8));
    std::memcpy(tool->text, image + kTextOffset, kTextSize);
    tool->reserved = static_cast<int32_t>(GetU32(image + 140));
    tool->count = static_cast<int32_t>(GetU32(image + 144));
    std::memcpy(tool->padding, image + 148, sizeof tool->padding);
    GetToolImage(image + kToolOffset, &tool->tool);
    return true;
}

} // namespace meridal

bool TDrill::Export(CNCProjectClass* placement) {
    if (!placement || !Holes || !Tools)
        return false;
    CNCProjectClass record(0);
    bool ok = record.AddIntegerField(kDrillTagMirrorX, MirrorX ? 1 : 0) &&
              record.AddIntegerField(kDrillTagMirrorY, MirrorY ? 1 : 0) &&
              record.AddDoubleField(kDrillTagReservedA, ReservedA) &&
              record.AddDoubleField(kDrillTagReservedB, ReservedB) &&
              record.AddIntegerField(kDrillTagVersion, kDrillRecordVersion) &&
              record.AddIntegerField(kDrillTagToolCount, Tools->count) &&
              record.AddIntegerField(kDrillTagToolSize, kDrillToolImageSize) &&
              record.AddStringField(kDrillTagFileName, meridal::StoredSourcePath(FileName));
    if (ok && InfoFileName[0])
        ok = record.AddStringField(kDrillTagInfoFileName, InfoFileName);
    ok = ok && record.AddIntegerField(kDrillTagCountersink, Countersink ? 1 : 0);
    if (ok && Tools->count > 0) {
        const uint64_t bytes = static_cast<uint64_t>(Tools->count) * kDrillToolImageSize;
        uint8_t* block = bytes <= INT32_MAX
                             ? static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes)))
                             : nullptr;
        if (!block) {
            ok = false;
        } else {
            for (int i = 0; i < Tools->count; ++i) {
                DRILL_TOOL_INFO tool;
                Tools->GetFromIndex(i, &tool);
                WriteDrillToolImage(tool, block + static_cast<size_t>(i) * kDrillToolImageSize);
            }
            ok = record.AddMemoryField(kDrillTagTools, block, static_cast<int32_t>(bytes));
            __farfree_Ex1(&block);
        }
    }
    ok = ok && record.AddIntegerField(kDrillTagHoleCount, Holes->count) &&
         record.AddIntegerField(kDrillTagInches, Inches) &&
         record.AddIntegerField(kDrillTagZeroMode, static_cast<signed char>(ZeroMode)) &&
         record.AddIntegerField(kDrillTagAbsolute, Absolute) &&
         record.AddIntegerField(kDrillTagIntegersX, Integers[0]) &&
         record.AddIntegerField(kDrillTagIntegersY, Integers[1]) &&
         record.AddIntegerField(kDrillTagDecimalsX, Decimals[0]) &&
         record.AddIntegerField(kDrillTagDecimalsY, Decimals[1]);
    if (!ok || record.length > INT32_MAX) {
        ErrorPrintf("TDrill::Export: the drill record of '%s' could not be made\n", FileName);
        return false;
    }
    return placement->AddMemoryField(kPlacementTagDrill, record.data,
                                     static_cast<int32_t>(record.length)) != 0;
}

namespace {
std::string& DrillFailure() {
    static std::string why;
    return why;
}

std::nullptr_t RefuseDrill(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::nullptr_t RefuseDrill(const char* format, ...) {
    char why[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    DrillFailure() = why;
    ErrorPrintf("ImportDrill: %s\n", why);
    return nullptr;
}
} // namespace

const char* meridal::DrillRecordFailure() {
    return DrillFailure().c_str();
}

TDrill* ImportDrill(CNCProjectClass* record, Tarray* fileMap) {
    DrillFailure().clear();
    if (!record)
        return RefuseDrill("no drill record");
    if (const int32_t version = record->GetIntegerField(kDrillTagVersion, -1);
        version != kDrillRecordVersion)
        return RefuseDrill("drill record version %i is not %i", version, kDrillRecordVersion);
    const int32_t count = record->GetIntegerField(kDrillTagToolCount, 0);
    const int32_t size = record->GetIntegerField(kDrillTagToolSize, 0);
    if (count < 0 || size < 0)
        return RefuseDrill("tool count %i or tool size %i is no count", count, size);
    // One character more than a name may have, to tell an overlong name.
    char name[kMaxName + 2] = {};
    if (!record->GetStringField(kDrillTagFileName, name, sizeof name) || !name[0])
        return RefuseDrill("the drill record names no Excellon file");
    if (std::strlen(name) > kMaxName)
        return RefuseDrill("file name longer than %i characters", kMaxName);
    char report[kMaxName + 2] = {};
    record->GetStringField(kDrillTagInfoFileName, report, sizeof report);
    if (std::strlen(report) > kMaxName)
        report[0] = 0;
    const bool countersink = record->GetIntegerField(kDrillTagCountersink, 0) != 0;

    // The file the project brought along.
    char extracted[kMaxName + 1] = {};
    if (!FindExtractedPath(fileMap, name, extracted, sizeof extracted) || !FileExists(extracted))
        return RefuseDrill("its Excellon file '%s' is not in the project", name);

    uint8_t* block = nullptr;
    uint32_t blockLength = 0;
    // A layer whose holes were all deleted stores no tool, and may have no
    // tool block at all.
    if (!record->GetMemoryField(kDrillTagTools, &block, &blockLength) && count > 0)
        return RefuseDrill("its %i tools have no tool block", count);
    const uint64_t needed = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
    if (blockLength < needed) {
        __farfree_Ex1(&block);
        return RefuseDrill("%i tools of %i bytes do not fit its tool block of %u bytes", count,
                           size, blockLength);
    }

    auto* drill = new TDrill(extracted, 0);
    drill->Countersink = countersink ? 1 : 0;
    std::memcpy(drill->InfoFileName, report, sizeof drill->InfoFileName - 1);
    if (!drill->Open()) {
        __farfree_Ex1(&block);
        delete drill;
        return RefuseDrill("its Excellon file '%s' cannot be opened", name);
    }
    drill->Inches = record->GetIntegerField(kDrillTagInches, -1) != 0 ? 1 : 0;
    drill->ZeroMode = static_cast<char>(record->GetIntegerField(kDrillTagZeroMode, -1) & 0xFF);
    drill->Absolute = record->GetIntegerField(kDrillTagAbsolute, -1) != 0 ? 1 : 0;
    drill->SetDigits(0, record->GetIntegerField(kDrillTagIntegersX, 0),
                     record->GetIntegerField(kDrillTagDecimalsX, 0));
    drill->SetDigits(1, record->GetIntegerField(kDrillTagIntegersY, 0),
                     record->GetIntegerField(kDrillTagDecimalsY, 0));
    drill->MirrorX = record->GetIntegerField(kDrillTagMirrorX, 0) != 0 ? 1 : 0;
    drill->MirrorY = record->GetIntegerField(kDrillTagMirrorY, 0) != 0 ? 1 : 0;
    drill->ReservedA = record->GetDoubleField(kDrillTagReservedA, 0.0);
    drill->ReservedB = record->GetDoubleField(kDrillTagReservedB, 0.0);

    // Stored tools go in first: the read never replaces a tool it holds.
    for (int32_t i = 0; i < count; ++i) {
        DRILL_TOOL_INFO tool;
        if (!ReadDrillToolImage(block + static_cast<uint64_t>(i) * static_cast<uint64_t>(size),
                                size, &tool))
            break; // a size that restores no tool: the file's own tools stand
        // A diameter no drill file could give (a damaged record) would carry
        // into the hole sizes and the layer's extents, and so into every
        // size the desk draws: the record is refused.
        if (!(tool.diameter > 0.0 && tool.diameter <= kDrillMaxDiameter)) {
            __farfree_Ex1(&block);
            delete drill;
            return RefuseDrill("tool T%i of '%s' has diameter %g, no drill's", tool.number, name,
                               tool.diameter);
        }
        drill->Tools->Insert(static_cast<uint64_t>(static_cast<int64_t>(tool.number) + 1), &tool);
    }
    __farfree_Ex1(&block);

    const bool ok = drill->Process(false);
    drill->Close();
    if (!ok) {
        delete drill;
        return RefuseDrill("its Excellon file '%s' cannot be read", name);
    }
    return drill;
}
