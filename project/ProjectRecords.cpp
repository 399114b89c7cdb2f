/*
 * Turns the placements and groups on the desk into project records and back. On the way out a
 * placement becomes one tagged record, and a group becomes a record holding those of its members.
 * On the way in CheckPlacementRecord judges a record before ImportCNCObj makes a placement, shares
 * or loads its content and puts it on the desk; one failing member refuses the whole group.
 * Reasons go to ProjectLoadDetail, with file bytes counted from ProjectRecordBase. TakeDesk sets
 * the running desk aside, and RestoreDesk, MoveOntoDesk or DiscardHold ends such a hold.
 */
#include "project/ProjectRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"
#include "project/EmbeddedFiles.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/CNCProjectClass.h"
#include "project/ContentRecords.h"
#include "project/DrillRecord.h"
#include "project/ProjectFile.h"
#include "project/ProjectFileMap.h"

namespace meridal {
// While set, ImportCNCObj first looks by id for the placement or content a record came from among
// the live ones, and gives the new placement its stored id back.
bool fUndoRestoreMatching = false;
// A desk set aside whose placements ImportCNCObj also searches while matching, or null. It is only
// read through this pointer.
const DeskHold* DeskAside = nullptr;
// ImportCNCObj refuses a placement once the desk holds this many, which lets a caller keep a read
// below the size of the table.
int32_t PlacementRoom = kMaxCNCObjs;
// Why the last record was refused. The next refusal overwrites it, so a caller that needs the text
// later must copy it.
char ProjectLoadDetail[400] = {};
// Where in the file the data of the record being read begins. Offsets inside the record are added
// to it, so that messages name a byte of the file. ImportGroupMembers moves it to each placement
// member and puts it back.
uint32_t ProjectRecordBase = 0;

// Walks the fields by their lengths. A field is a 4-byte tag, a 4-byte length that counts these
// eight bytes too, and the data. Returns -1 when the fields end exactly where the record does,
// otherwise the offset of the first one that does not fit: fields of 12 and 16 bytes in a record
// of 30 leave 2 stray bytes and give 28.
int64_t DamagedRecordField(const CNCProjectClass& record) {
    // Without data the record is whole only if its length is 0 too; a length with nothing behind
    // it counts as damage at byte 0.
    if (!record.data)
        return record.length == 0 ? -1 : 0;
    uint64_t at = 0;
    while (at + 8 <= record.length) {
        const uint8_t* p = record.data + at + 4;
        const uint32_t n = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        // A length under 8 does not even cover its own header, and a length of 0 would keep the
        // loop in one place for good. The sum is done in 64 bits, so a length near 4 GB cannot
        // wrap round and look small.
        if (n < 8 || at + n > record.length)
            return static_cast<int64_t>(at);
        at += n;
    }
    return at == record.length ? -1 : static_cast<int64_t>(at);
}

// A drill's own file name goes before that of the content, which is used when the drill has none.
// Null when neither has a name. The pointer leads into the content and is valid no longer than
// that is.
const char* ContentSourcePath(const CNCObj* obj) {
    if (!obj || !obj->Content)
        return nullptr;
    const CNCObject* c = obj->Content;
    if (c->Drill && c->Drill->FileName[0])
        return c->Drill->FileName;
    return c->FileName[0] ? c->FileName : nullptr;
}
} // namespace meridal

using namespace meridal;

namespace {

// Reads the block field tag of record into child; false when missing or
// unreadable.
bool ReadChild(CNCProjectClass* record, uint32_t tag, CNCProjectClass& child) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!record->GetMemoryField(tag, &bytes, &n))
        return false;
    // child takes over the buffer itself, without a copy. When the field cannot be read, child
    // stays as it was.
    child.data = bytes;
    child.length = n;
    return true;
}

// Dots per inch for a placement: its own if set, else the view's, else 1000, so the divisions in
// ExportCNCObj never meet a zero.
double Resolution(const CNCObj* obj) {
    if (obj && obj->DIS.DPI > 0)
        return obj->DIS.DPI;
    return DIS.DPI > 0 ? DIS.DPI : 1000.0;
}

double ViewResolution() {
    return DIS.DPI > 0 ? DIS.DPI : 1000.0;
}

// The types that ImportCNCObjFields loads through LoadGerber. Type 20 lies in the range but is the
// pick-and-place list, so it is taken out.
bool IsGerberType(int32_t type) {
    return type == 2 || type == 5 || (type >= 9 && type <= 22 && type != 20);
}

// The byte offset of the field with tag in record, or -1.
int64_t FieldOffset(const CNCProjectClass& record, uint32_t tag) {
    // The first field with the tag counts. The data at the returned offset may be read only after
    // DamagedRecordField has passed the record, since this walk does not compare a length with the
    // end of the record.
    uint64_t at = 0;
    while (record.data && at + 8 <= record.length) {
        const uint8_t* p = record.data + at;
        const uint32_t t = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        const uint32_t n = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
                           static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24;
        if (t == tag)
            return static_cast<int64_t>(at);
        if (n < 8)
            return -1;
        at += n;
    }
    return -1;
}

// Stamps the content as dealt with in the current session. ImportCNCObjFields does not load a
// stamped content again, and ExportCNCObj writes its mechanical bitmap only once. The stamp tells
// runs apart only if global_unique_session_id has changed between them.
void MarkLoaded(CNCObject* content) {
    ScopedLockMT lock;
    content->unique_session_id = global_unique_session_id;
}

void Refuse(int32_t type, const char* why) {
    std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail, "type %i: %s", type, why);
    ErrorPrintf("Project: placement record of type %i refused: %s\n", type, why);
}

// The program of a type-4 placement, shifted by minus its minimum X and Y
// (dots) as the import placed it. A program whose interpretation stopped with
// an error is refused rather than kept in part: a route program made from it
// would cut only part of the file.
bool ImportGCodeProgram(CNCObj* obj, const char* path, double res) {
    const auto bounds = meridal::CNCObjHooks().GCodeBounds;
    if (!meridal::GCodeProgramFromFile || !bounds) {
        Refuse(4, "G-code programs cannot be read");
        return false;
    }
    char why[512] = {};
    TGCode* program = meridal::GCodeProgramFromFile(path, DIS.MirrorHeightInch, why, sizeof why);
    double b[4] = {};
    // A program that was read but has no bounds is freed here, as no placement has taken it yet.
    // The reader's own reason is preferred to the general one.
    if (!program || !bounds(program, b)) {
        if (program && meridal::CNCVectorDeleters().DeleteGCode)
            meridal::CNCVectorDeleters().DeleteGCode(program);
        Refuse(4, why[0] ? why : "its G-code file could not be read");
        return false;
    }
    // The bounds are in inches, with the minimum X in b[0] and the minimum Y in b[2]: a minimum X
    // of 0.5 at 1000 dpi shifts the program by -500 dots.
    return obj->AddGCodeObject(-b[0] * res, -b[2] * res, program, false);
}

} // namespace

// Builds the record apart and adds it to parent as one field at the end. Positions are divided by
// the resolution, so the file does not depend on it: 2500 dots at 1000 dpi are stored as 2.5 and
// come back as 5000 dots in a view of 2000 dpi. The extents and VectorPosX and VectorPosY are
// stored unscaled. False when there is no content or the field cannot be added.
bool ExportCNCObj(CNCObj* obj, CNCProjectClass* parent) {
    if (!obj || !obj->Content || !parent)
        return false;
    CNCObject* c = obj->Content;
    const double r = Resolution(obj);
    // Read once, so that the rectangles and the saved border agree even if the value changes
    // meanwhile.
    const double border = GerberExtraBoarder.load();
    CNCProjectClass rec(0);
    rec.AddIntegerField(kTagRecordKind, 1);
    // The content's id is the sharing key: the same for every placement of one
    // content, distinct between contents, and, unlike an address, the same
    // in a snapshot and in the running program that the undo matches it to.
    rec.AddIntegerField(kTagContentKey, c->ContentID);
    rec.AddIntegerField(kTagObjectID, obj->ObjectID);
    rec.AddIntegerField(kTagContentID, c->ContentID);
    rec.AddDoubleField(kTagPosX, obj->PosX / r);
    rec.AddDoubleField(kTagPosY, obj->PosY / r);
    if (const char* name = ContentSourcePath(obj))
        rec.AddStringField(kTagFileName, StoredSourcePath(name));
    rec.AddIntegerField(kTagVisible, obj->Visible ? 1 : 0);
    rec.AddIntegerField(kTagLayer, obj->Layer);
    rec.AddIntegerField(kTagObjectType, obj->ObjectType);
    rec.AddIntegerField(kTagSelected, obj->Selected);
    rec.AddIntegerField(kTagGroupLevel, obj->GroupLevel);
    rec.AddDoubleField(kTagAngle, obj->Angle);
    rec.AddDoubleField(kTagRotCenterX, obj->RotCenterX / r);
    rec.AddDoubleField(kTagRotCenterY, obj->RotCenterY / r);
    rec.AddDoubleField(kTagVectorPosX, obj->VectorPosX);
    rec.AddDoubleField(kTagVectorPosY, obj->VectorPosY);
    rec.AddIntegerField(kTagSwapStroke, c->SwapStrokePolarity ? 1 : 0);
    rec.AddIntegerField(kTagStencil, c->Stencil ? 1 : 0);
    rec.AddIntegerField(kTagSpecialObject, static_cast<int32_t>(c->SpecialObject));
    rec.AddIntegerField(kTagMirrorBits, c->MirrorBits);
    rec.AddDoubleField(kTagVectorMinX, obj->VectorMinX);
    rec.AddDoubleField(kTagVectorMaxX, obj->VectorMaxX);
    rec.AddDoubleField(kTagVectorMinY, obj->VectorMinY);
    rec.AddDoubleField(kTagVectorMaxY, obj->VectorMaxY);
    rec.AddDoubleField(kTagOffsetX, c->Vector1 ? c->Vector1->OffsetX / r : 0.0);
    rec.AddDoubleField(kTagOffsetY, c->Vector1 ? c->Vector1->OffsetY / r : 0.0);
    rec.AddDoubleField(kTagSpareDouble, 0.0);
    rec.AddDoubleField(kTagSavedBorder, border);
    // Kept to the 256 rectangles that CheckPlacementRecord accepts, so a saved record is not
    // refused for its count.
    const int32_t n = std::clamp(c->RuboutRectCount, 0, 256);
    rec.AddIntegerField(kTagRuboutCount, n);
    if (n > 0) {
        rec.AddIntegerField(kTagRuboutSize, 32);
        std::vector<uint8_t> block(static_cast<size_t>(n) * 32);
        for (int32_t i = 0; i < n; ++i) {
            const RUBOUT_RECT& q = c->RuboutRect[i];
            // The border is taken off here, and the border in force at load time is added again:
            // an edge at 1.1 under a border of 0.1 is stored as 1 and loads as 1.2 under a border
            // of 0.2. The four numbers go out low byte first, 32 bytes a rectangle.
            const double v[4] = {q.x0 - border, q.y0 - border, q.x1 - border, q.y1 - border};
            for (int k = 0; k < 4; ++k) {
                uint64_t bits;
                std::memcpy(&bits, &v[k], 8);
                for (int b = 0; b < 8; ++b)
                    block[static_cast<size_t>(i) * 32 + k * 8 + b] =
                        static_cast<uint8_t>(bits >> (8 * b));
            }
        }
        rec.AddMemoryField(kTagRubout, block.data(), static_cast<int32_t>(block.size()));
    }
    // Written for each placement, even when several share the content, because ImportCNCObjFields
    // reads the drill record every time.
    if (obj->ObjectType == 3 && c->Drill)
        c->Drill->Export(&rec);
    if (obj->ObjectType == 20 && c->PNP && ExportPickAndPlace)
        ExportPickAndPlace(c->PNP, &rec);
    if (obj->ObjectType == 5 || obj->ObjectType == 6) {
        // True for the first placement of this content in the session. Later ones rely on the
        // content that the first one brings in, so the bitmap is stored once however many
        // placements share it.
        bool first = false;
        {
            ScopedLockMT lock;
            first = c->unique_session_id != global_unique_session_id;
        }
        if (first)
            ExportMechanicalBitmap(c, &rec);
        MarkLoaded(c);
    }
    return parent->AddMemoryField(kTagPlacement, rec.data, static_cast<int32_t>(rec.length)) != 0;
}

// Fills a placement from its record and, when the content is new to this session, loads the
// content as well. After false the placement may be half filled, and the caller has to delete it.
// counter goes up once for each content it sets out to load, not for each placement.
bool ImportCNCObjFields(CNCObj* obj, CNCProjectClass* record, Tarray* fileMap, int& counter) {
    if (!obj || !obj->Content || !record || record->GetIntegerField(kTagRecordKind, 0) != 1)
        return false;
    CNCObject* c = obj->Content;
    obj->SetDIS(&DIS);
    const double res = ViewResolution();
    const int32_t type = record->GetIntegerField(kTagObjectType, -1);
    obj->SetObjectType(type);
    char name[513] = {};
    record->GetStringField(kTagFileName, name, sizeof name);
    if (!IsGerberType(type) && type != 3 && type != 4 && type != 6 && type != 8 && type != 20) {
        Refuse(type, "unknown placement type");
        return false;
    }
    // Type 6 carries its bitmap in the record and needs no file, so its name stays as stored. For
    // the other types the stored path is only a key into the file map; the file that gets opened
    // is the extracted copy.
    if (type != 6) {
        char extracted[sizeof name] = {};
        const bool mapped = FindExtractedPath(fileMap, name, extracted, sizeof extracted);
        if (mapped)
            std::snprintf(name, sizeof name, "%s", extracted);
        if (!mapped || !IsFileNameExist(name)) {
            Refuse(type, mapped ? "the extracted file is missing"
                                : "its source file is not in the project");
            return false;
        }
    }
    std::snprintf(obj->FileName, sizeof obj->FileName, "%s", name);
    obj->VectorMinX = record->GetDoubleField(kTagVectorMinX, 0);
    obj->VectorMaxX = record->GetDoubleField(kTagVectorMaxX, 0);
    obj->VectorMinY = record->GetDoubleField(kTagVectorMinY, 0);
    obj->VectorMaxY = record->GetDoubleField(kTagVectorMaxY, 0);
    obj->PosX = record->GetDoubleField(kTagPosX, 0) * res;
    obj->PosY = record->GetDoubleField(kTagPosY, 0) * res;
    obj->Visible = record->GetIntegerField(kTagVisible, 1) != 0 ? 1 : 0;
    obj->SetLayer(record->GetIntegerField(kTagLayer, -1));
    // A loaded placement starts unselected, whatever the record holds.
    obj->Selected = 0;
    obj->GroupLevel = record->GetIntegerField(kTagGroupLevel, 0);
    obj->Angle = record->GetDoubleField(kTagAngle, 0);
    obj->RotCenterX = record->GetDoubleField(kTagRotCenterX, 0) * res;
    obj->RotCenterY = record->GetDoubleField(kTagRotCenterY, 0) * res;
    // Taken over without scaling, unlike PosX; a missing field leaves the value the placement
    // already has.
    obj->VectorPosX = record->GetDoubleField(kTagVectorPosX, obj->VectorPosX);
    obj->VectorPosY = record->GetDoubleField(kTagVectorPosY, obj->VectorPosY);

    bool result = false;
    // Set when an earlier placement, or the live desk during an undo, has already brought the
    // content in. Then its file is not read again, and the lines below only make sure that the
    // content has what the type needs. Drills are read again all the same, further down.
    bool loaded = false;
    {
        ScopedLockMT lock;
        loaded = c->unique_session_id == global_unique_session_id;
    }
    if (loaded) {
        if (type == 6) {
            obj->SetObjectSubType(c->ObjectSubType);
            result = true;
        }
        if (type == 4)
            result = true;
        // A content shared under this type must really hold a drawing; without one the placement
        // fails. The same goes for the list of type 20.
        if (type == 8)
            result = c->PNCClass != nullptr;
        if (type == 20)
            result = c->PNP != nullptr;
    } else {
        ++counter;
        const int32_t n = record->GetIntegerField(kTagRuboutCount, 0);
        if (n > 0) {
            // The counters only need to change; a hostile count wraps them
            // rather than overflowing.
            int32_t& session = *ProjectSettings().dwRuboutSessinID;
            session = static_cast<int32_t>(static_cast<uint32_t>(session) + static_cast<uint32_t>(n));
            nRuboutInvalidated.fetch_add(n, std::memory_order_relaxed);
        }
        // Three rectangles need a block of exactly 96 bytes. When the parts disagree no rectangle
        // is added here; a record that comes through ImportCNCObj has already been refused for
        // that by CheckPlacementRecord.
        CNCProjectClass rubout(0);
        // The count, the record size and the block must agree, in 64 bits.
        if (n > 0 && record->GetIntegerField(kTagRuboutSize, 0) == 32 &&
            ReadChild(record, kTagRubout, rubout) &&
            static_cast<uint64_t>(rubout.length) == static_cast<uint64_t>(n) * 32u) {
            const double border = GerberExtraBoarder.load();
            for (int32_t i = 0; i < n; ++i) {
                double v[4];
                for (int k = 0; k < 4; ++k) {
                    uint64_t bits = 0;
                    const uint8_t* p = rubout.data + static_cast<uint64_t>(i) * 32 + k * 8;
                    for (int b = 7; b >= 0; --b)
                        bits = bits << 8 | p[b];
                    std::memcpy(&v[k], &bits, 8);
                }
                RUBOUT_RECT q{v[0] + border, v[1] + border, v[2] + border, v[3] + border};
                obj->AddRubout(&q);
            }
        }
        if (type == 5) {
            // The old contour data is freed before it is replaced, and the new data is in place
            // before LoadGerber runs for this type near the end.
            delete c->PendingContourInfo;
            c->PendingContourInfo = CopyMechanicalContourInfo(record);
        }
        if (type == 6) {
            // The bitmap is read from the record itself, and the placement can take over the sub
            // type only after that has succeeded.
            std::snprintf(c->FileName, sizeof c->FileName, "%s", name);
            result = ImportMechanicalBitmap(c, record);
            if (result)
                obj->SetObjectSubType(c->ObjectSubType);
        }
        if (type == 4)
            result = ImportGCodeProgram(obj, name, res);
        if (type == 8) {
            // The drawing goes to AddPNCClassObject once it is processed and mirrored. One that
            // cannot be processed has no other owner yet and is freed here, after its reason has
            // been copied into the message.
            auto* drawing = new TPNCClass(name);
            if (drawing->Process()) {
                drawing->MirrorY(DIS.DeskHeight);
                const double x = record->GetDoubleField(kTagOffsetX, 0) * res;
                const double y = record->GetDoubleField(kTagOffsetY, 0) * res;
                result = obj->AddPNCClassObject(x, y, drawing, false);
                // What the project stored wins over what the drawing gives.
                obj->VectorMinX = record->GetDoubleField(kTagVectorMinX, 0);
                obj->VectorMaxX = record->GetDoubleField(kTagVectorMaxX, 0);
                obj->VectorMinY = record->GetDoubleField(kTagVectorMinY, 0);
                obj->VectorMaxY = record->GetDoubleField(kTagVectorMaxY, 0);
                obj->VectorPosX = record->GetDoubleField(kTagVectorPosX, obj->VectorPosX);
                obj->VectorPosY = record->GetDoubleField(kTagVectorPosY, obj->VectorPosY);
            } else {
                Refuse(type, drawing->Failure ? drawing->Failure : "its drawing could not be read");
                delete drawing;
            }
        }
    }
    // The stored offset in dots. It places a new pick-and-place list or a drill, and becomes the
    // offset of Vector1 for the Gerber types.
    const double dx = record->GetDoubleField(kTagOffsetX, 0) * res;
    const double dy = record->GetDoubleField(kTagOffsetY, 0) * res;
    if (type == 20 && !loaded) {
        CNCProjectClass list(0);
        // Stays null when the nested record is missing or no reader is installed, and the
        // placement is then refused.
        TPickAndPlaceClass* pnp = nullptr;
        if (ReadChild(record, kTagPNP, list) && ImportPickAndPlace)
            pnp = ImportPickAndPlace(&list, fileMap);
        result = pnp && obj->AddPNPObject(dx, dy, pnp, true);
        if (!result)
            Refuse(type, "its pick-and-place list could not be read");
    }
    if (type == 3) {
        CNCProjectClass drill(0);
        // Cleared on purpose: the drill record is read for every placement, so what was decided
        // for a loaded content above does not count.
        result = false;
        if (ReadChild(record, kPlacementTagDrill, drill)) {
            if (TDrill* d = ImportDrill(&drill, fileMap))
                result = obj->AddDrillObject(dx, dy, d, true);
        }
        if (!result) {
            const std::string why = std::string("its drill record is refused: ") +
                                    (DrillRecordFailure()[0] ? DrillRecordFailure()
                                                             : "the desk cannot take it");
            Refuse(type, why.c_str());
        }
    }
    // The swap, stencil and mirror values must be set before LoadGerber below, which gets them as
    // arguments.
    c->SwapStrokePolarity = record->GetIntegerField(kTagSwapStroke, 0) != 0;
    c->Stencil = record->GetIntegerField(kTagStencil, 0) != 0;
    const int32_t special = record->GetIntegerField(kTagSpecialObject, 0);
    // The cast to uint32_t comes first because where unsigned long has 64 bits, a stored -1 would
    // otherwise set all 64 of them instead of the lower 32.
    obj->SetSpecialObject(static_cast<unsigned long>(static_cast<uint32_t>(special)));
    c->MirrorBits = static_cast<uint8_t>(record->GetIntegerField(kTagMirrorBits, 0));
    if (IsGerberType(type)) {
        // A shared Gerber content was read with its first placement, so only the offset is left to
        // set.
        if (loaded) {
            result = true;
        } else {
            auto& hooks = GetProjectHooks();
            const int panorama = hooks.panoramaWidth ? hooks.panoramaWidth() : 200;
            result = obj->LoadGerber(name, panorama, type, true, c->SwapStrokePolarity != 0,
                                     c->Stencil != 0, special != 0, c->MirrorBits);
            if (!result)
                Refuse(type, c->LoadMessage.empty() ? "its Gerber file could not be read"
                                                    : c->LoadMessage.c_str());
        }
        // Done after the load, which may be what creates Vector1. It belongs to the content, so
        // placements that share the content write to the same offset.
        if (result && c->Vector1) {
            c->Vector1->OffsetX = dx;
            c->Vector1->OffsetY = dy;
        }
    }
    // From here on other placements of this content take the loaded branch above.
    MarkLoaded(c);
    obj->SetDIS(nullptr);
    return result;
}

namespace {

uint32_t Le32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

double DoubleAt(const uint8_t* p) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b)
        bits = bits << 8 | p[b];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The data of the first field with tag in a record whose fields fill it
// (DamagedRecordField found nothing), or null.
const uint8_t* FieldData(const CNCProjectClass& record, uint32_t tag, uint32_t* n) {
    // After the check named above the length is at least 8, so taking off the header cannot wrap
    // below zero. *n is set only when the field is found.
    const int64_t o = FieldOffset(record, tag);
    if (o < 0)
        return nullptr;
    *n = Le32At(record.data + o + 4) - 8;
    return record.data + o + 8;
}

// False for NaN and the infinities as well as for values beyond the bound on either side; a value
// equal to the bound passes.
bool Within(double v, double bound) {
    return std::isfinite(v) && std::fabs(v) <= bound;
}

// A number to check: its tag, the words for it in the message, and the greatest magnitude it may
// have.
struct DoubleBound {
    uint32_t tag;
    const char* what;
    double bound;
};
// Every double a placement record holds, with the most it can be.
constexpr DoubleBound kPlacementDoubles[] = {
    {kTagPosX, "X position", kProjectMaxInches},
    {kTagPosY, "Y position", kProjectMaxInches},
    {kTagAngle, "angle", kProjectMaxAngle},
    {kTagRotCenterX, "X of the rotation centre", kProjectMaxInches},
    {kTagRotCenterY, "Y of the rotation centre", kProjectMaxInches},
    {kTagOffsetX, "X offset", kProjectMaxInches},
    {kTagOffsetY, "Y offset", kProjectMaxInches},
    {kTagSpareDouble, "spare value", kProjectMaxInches},
    {kTagSavedBorder, "layer border", kProjectMaxInches},
    {kTagVectorMinX, "extent minimum X", kProjectMaxInches},
    {kTagVectorMaxX, "extent maximum X", kProjectMaxInches},
    {kTagVectorMinY, "extent minimum Y", kProjectMaxInches},
    {kTagVectorMaxY, "extent maximum Y", kProjectMaxInches},
    {kTagVectorPosX, "drawing X position", kProjectMaxDots},
    {kTagVectorPosY, "drawing Y position", kProjectMaxDots},
    {0x70000016, "breakout tab size", kProjectMaxInches},
};

// Fields of a cut layer that CheckPlacementRecord tests. Each count goes with a zipped block that
// must unpack to 16 bytes for a contour state and 24 bytes for a tab.
constexpr uint32_t kTagContourCount = 0x1000001F;
constexpr uint32_t kTagContourStates = 0x4000000B;
constexpr uint32_t kTagTabCount = 0x10000027;
constexpr uint32_t kTagTabs = 0x4000000F;

} // namespace

// Judges a record before anything is made from it, so a refusal leaves nothing to undo. The walk
// over the field lengths has to come first, because FieldData and the byte positions in the
// messages depend on it. The kind, the type, the numbers, the counts against their blocks and the
// nested record follow. The reason is left in ProjectLoadDetail.
bool meridal::CheckPlacementRecord(CNCProjectClass& record) {
    const auto fail = [](const char* format, auto... args) {
        std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail, format, args...);
        ErrorPrintf("Project: placement record refused: %s\n", ProjectLoadDetail);
        return false;
    };
    // The place of a field in the file: with the record's data at byte 1000 and the field at
    // offset 40 it gives 1040. A missing field gives the start of the record.
    const auto at = [&](uint32_t tag) {
        const int64_t o = FieldOffset(record, tag);
        return static_cast<unsigned long long>(ProjectRecordBase + (o < 0 ? 0 : o));
    };
    // A field whose length lies hides the fields behind it: the placement
    // would load with their defaults (no type, no position) and no word.
    if (const int64_t bad = DamagedRecordField(record); bad >= 0)
        return fail("a field of the placement record runs past its end (byte %llu)",
                    static_cast<unsigned long long>(ProjectRecordBase + bad));
    const int32_t kind = record.GetIntegerField(kTagRecordKind, 0);
    if (kind != 1)
        return fail("the record is no placement record: its kind is %i (byte %u)", kind,
                    ProjectRecordBase);
    // A missing type reads as -1 and is refused as unknown.
    const int32_t type = record.GetIntegerField(kTagObjectType, -1);
    if (!IsGerberType(type) && type != 3 && type != 4 && type != 6 && type != 8 && type != 20)
        return fail("type %i: unknown placement type (byte %llu)", type, at(kTagObjectType));
    for (const DoubleBound& d : kPlacementDoubles) {
        // A missing number is accepted, as the import has a default for it. One that is present
        // must be exactly 8 bytes long before DoubleAt reads it, which keeps the read inside the
        // field.
        uint32_t n = 0;
        const uint8_t* p = FieldData(record, d.tag, &n);
        if (!p)
            continue;
        if (n != 8)
            return fail("type %i: its %s is no number of 8 bytes (byte %llu)", type, d.what,
                        at(d.tag));
        if (!Within(DoubleAt(p), d.bound))
            return fail("type %i: its %s %g is no value a project holds (byte %llu)", type,
                        d.what, DoubleAt(p), at(d.tag));
    }
    // The default of -1 makes a missing layer fail, while a missing mirror word or group level
    // counts as 0 and passes.
    const int32_t layer = record.GetIntegerField(kTagLayer, -1);
    if (layer != 0 && layer != 1)
        return fail("type %i: layer %i is neither top (0) nor bottom (1) (byte %llu)", type, layer,
                    at(kTagLayer));
    const int32_t mirror = record.GetIntegerField(kTagMirrorBits, 0);
    if (mirror < 0 || mirror > 3)
        return fail("type %i: mirror word %i is outside 0..3 (byte %llu)", type, mirror,
                    at(kTagMirrorBits));
    const int32_t level = record.GetIntegerField(kTagGroupLevel, 0);
    if (level < 0 || level > kMaxGroupNesting)
        return fail("type %i: group level %i is outside 0..%i (byte %llu)", type, level,
                    kMaxGroupNesting, at(kTagGroupLevel));
    // Rubout rectangles: a count the block does not fill would drop them.
    const int32_t rubouts = record.GetIntegerField(kTagRuboutCount, 0);
    if (rubouts < 0 || rubouts > 256)
        return fail("type %i: rubout count %i is outside 0..256 (byte %llu)", type, rubouts,
                    at(kTagRuboutCount));
    if (rubouts > 0) {
        uint32_t n = 0;
        const uint8_t* p = FieldData(record, kTagRubout, &n);
        if (record.GetIntegerField(kTagRuboutSize, 0) != 32 || !p ||
            n != static_cast<uint32_t>(rubouts) * 32u)
            return fail("type %i: %i rubout rectangles of 32 bytes do not fill their block "
                        "(byte %llu)",
                        type, rubouts, at(kTagRuboutCount));
        // n is a multiple of 32 by now. At i = 40 the value is the second number of rectangle 2,
        // and its byte is the place of the field, plus 8 for the header, plus 40.
        for (uint32_t i = 0; i < n; i += 8)
            if (!Within(DoubleAt(p + i), kProjectMaxInches))
                return fail("type %i: rubout rectangle %u holds %g, no value a project holds "
                            "(byte %llu)",
                            type, i / 32 + 1, DoubleAt(p + i), at(kTagRubout) + 8 + i);
    }
    // Contour states and breakout tabs of a cut layer.
    const int32_t contours = record.GetIntegerField(kTagContourCount, 0);
    if (contours < 0)
        return fail("type %i: contour count %i is no count (byte %llu)", type, contours,
                    at(kTagContourCount));
    if (contours > 0) {
        // The block is unpacked to learn its true size: 3 contours need 48 bytes. The product is
        // done in 64 bits, so a huge count cannot wrap round to a small size that happens to fit.
        HeapBlock states;
        if (!record.GetZipField(kTagContourStates, &states.p, &states.n) ||
            static_cast<uint64_t>(states.n) != static_cast<uint64_t>(contours) * 16u)
            return fail("type %i: %i contour states do not fill their block (byte %llu)", type,
                        contours, at(kTagContourStates));
    }
    const int32_t tabs = record.GetIntegerField(kTagTabCount, 0);
    if (tabs < 0)
        return fail("type %i: tab count %i is no count (byte %llu)", type, tabs, at(kTagTabCount));
    if (tabs > 0) {
        HeapBlock points;
        if (!record.GetZipField(kTagTabs, &points.p, &points.n) ||
            static_cast<uint64_t>(points.n) != static_cast<uint64_t>(tabs) * 24u)
            return fail("type %i: %i breakout tabs do not fill their block (byte %llu)", type, tabs,
                        at(kTagTabs));
        // The first two numbers in the 24 bytes of a tab are its position in inches; each must be
        // a place the project allows.
        for (int32_t i = 0; i < tabs; ++i)
            for (int k = 0; k < 2; ++k) {
                const double v = DoubleAt(points.p + static_cast<size_t>(i) * 24 + k * 8);
                if (!Within(v, kProjectMaxInches))
                    return fail("type %i: breakout tab %i lies at %g inches, no place on a "
                                "table (block at byte %llu)",
                                type, i + 1, v, at(kTagTabs));
            }
    }
    // The nested drill or pick-and-place record must be whole too.
    const uint32_t nestedTag =
        type == 3 ? kPlacementTagDrill : type == 20 ? static_cast<uint32_t>(kTagPNP) : 0u;
    // 0 stands for a type without a nested record. Damage is found as an offset in the nested
    // data, so the byte reported adds the place of the nested field and its 8-byte header.
    if (nestedTag) {
        const int64_t nestedAt = FieldOffset(record, nestedTag);
        CNCProjectClass nested(0);
        if (nestedAt < 0 || !ReadChild(&record, nestedTag, nested))
            return fail("type %i: its %s record is missing", type,
                        type == 3 ? "drill" : "pick-and-place");
        if (const int64_t bad = DamagedRecordField(nested); bad >= 0)
            return fail("type %i: a field of its %s record runs past its end (byte %llu)", type,
                        type == 3 ? "drill" : "pick-and-place",
                        static_cast<unsigned long long>(ProjectRecordBase + nestedAt + 8 + bad));
    }
    return true;
}

// Makes a placement and puts it on the desk. Its content is shared with a live placement matched
// by id during an undo, shared with one read earlier under the same key, or loaded anew. Null when
// the record is refused or the desk is full, and the placement made here is then deleted.
CNCObj* ImportCNCObj(CNCProjectClass* record, Tarray* fileMap, int& counter) {
    if (!record || !CheckPlacementRecord(*record))
        return nullptr;
    // A key of 0 means no sharing: the content is neither looked up nor remembered.
    const int32_t k = record->GetIntegerField(kTagContentKey, 0);
    CNCObj* source = nullptr;
    bool matched = false;
    int32_t o = 0, cid = 0;
    if (fUndoRestoreMatching && k != 0) {
        o = record->GetIntegerField(kTagObjectID, 0);
        cid = record->GetIntegerField(kTagContentID, 0);
        if (o != 0 && cid != 0) {
            // The desk being replaced may be held apart while the snapshot is read.
            std::vector<CNCObj*> live(lpCNCObjs, lpCNCObjs + cncObjs_Items);
            if (DeskAside)
                live.insert(live.end(), DeskAside->placements.begin(),
                            DeskAside->placements.end());
            // The same placement with the same content is the first choice. Only if there is none
            // does the second pass take any placement with that content, for example when the
            // placement was deleted but another one sharing its content remains.
            for (CNCObj* p : live)
                if (!source && p && p->Content && p->Content->ContentID == k &&
                    p->Content->ContentID == cid && p->ObjectID == o)
                    source = p;
            for (CNCObj* p : live)
                if (!source && p && p->Content && p->Content->ContentID == cid)
                    source = p;
            matched = source != nullptr;
        }
    }
    // lpContentKeyTable leads from a content key to the first placement read with it. It is asked
    // only when the live desk gave nothing.
    if (!source && k != 0 && lpContentKeyTable) {
        CNCObj* found = nullptr;
        if (lpContentKeyTable->GetFromKey2(static_cast<uint32_t>(k), &found))
            source = found;
    }
    CNCObj* obj = new CNCObj(source);
    obj->SetDIS(&DIS);
    if (fUndoRestoreMatching) {
        // A matched content is already in memory, so it is stamped as loaded and its file is not
        // read again. Otherwise the content gets its stored id as well, so that a later snapshot
        // can find both by the same ids.
        if (matched) {
            obj->ObjectID = o;
            MarkLoaded(obj->Content);
        } else if (o != 0 && cid != 0) {
            obj->ObjectID = o;
            obj->Content->ContentID = cid;
        }
    }
    const bool newContent = source == nullptr;
    if (!ImportCNCObjFields(obj, record, fileMap, counter)) {
        delete obj;
        return nullptr;
    }
    // A placement the full table cannot take is freed; its record fails.
    if (cncObjs_Items >= PlacementRoom || !AddCNCObj(obj)) {
        Refuse(obj->ObjectType, "the desk is full");
        delete obj;
        return nullptr;
    }
    // Entered only when the placement is on the desk, so the table does not point at one deleted
    // above. Later records with this key then share the content instead of loading it again.
    if (newContent && k != 0 && lpContentKeyTable)
        lpContentKeyTable->Insert(static_cast<uint32_t>(k), &obj);
    return obj;
}

namespace {

// Writes the group's record into parent; the number of placement records
// written. Each member block is counted as it is written, so the stored
// member count always matches the blocks that follow.
int32_t ExportGroupRec(CNCObjGroup* group, CNCProjectClass* parent, bool selectedOnly, int depth) {
    if (!group || depth > kMaxGroupNesting)
        return 0;
    // Each member is first written into a block of its own. The count stands before the members in
    // the record, but it is known only when those that wrote nothing have been dropped.
    std::vector<std::pair<uint32_t, CNCProjectClass*>> members;
    int32_t placements = 0;
    const int32_t n = group->ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!group->GetItem(i, &item) || !item.Member)
            continue;
        if (item.Member == group)
            break; // a group listed inside itself
        auto* tmp = new CNCProjectClass(0);
        if (item.Kind == kGroupItemObject) {
            auto* obj = static_cast<CNCObj*>(item.Member);
            if ((!selectedOnly || obj->Selected) && ExportCNCObj(obj, tmp)) {
                members.push_back({kTagPlacement, tmp});
                ++placements;
                continue;
            }
        } else if (item.Kind == kGroupItemGroup) {
            // A nested group is written whole: false is passed on, so selectedOnly filters just
            // the direct placements of the group the export began with. One that yields no
            // placement is dropped.
            const int32_t inner =
                ExportGroupRec(static_cast<CNCObjGroup*>(item.Member), tmp, false, depth + 1);
            if (inner > 0) {
                members.push_back({kTagGroup, tmp});
                placements += inner;
                continue;
            }
        }
        // Reached only by members that wrote nothing; the blocks of the others are freed at the
        // end.
        delete tmp;
    }
    // A group without placements writes no record. With two placements and a nested group of
    // three, the stored member count is 3 while 5 is returned.
    if (placements > 0) {
        CNCProjectClass rec(0);
        rec.AddIntegerField(kTagRecordKind, 2);
        rec.AddIntegerField(kTagMemberCount, static_cast<int32_t>(members.size()));
        for (auto& [tag, tmp] : members) {
            HeapBlock body;
            if (tmp->GetMemoryField(tag, &body.p, &body.n))
                rec.AddMemoryField(tag, body.p, static_cast<int32_t>(body.n));
        }
        parent->AddMemoryField(kTagGroup, rec.data, static_cast<int32_t>(rec.length));
    }
    for (auto& m : members)
        delete m.second;
    return placements;
}

// Says why a group record is refused; the byte is where the fault lies in
// the file.
bool GroupFault(uint64_t at, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The result is false in every case, so a caller can refuse with a single return. The text is cut
// at 299 characters, which leaves room in ProjectLoadDetail for the byte.
bool GroupFault(uint64_t at, const char* format, ...) {
    char why[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail, "%s (byte %llu)", why,
                  static_cast<unsigned long long>(at));
    ErrorPrintf("Project: group record refused: %s\n", ProjectLoadDetail);
    return false;
}

// Says why a placement member of a group is refused, with the byte where the
// member begins (its own reason may name the byte of the fault in it).
bool MemberFault(uint64_t at, int32_t i, int32_t m, const std::string& why) {
    // why has to be a copy: the caller may pass the text of ProjectLoadDetail, the very buffer
    // that is overwritten here.
    std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail, "member %i of %i at byte %llu: %s",
                  static_cast<int>(i), static_cast<int>(m), static_cast<unsigned long long>(at),
                  why.c_str());
    ErrorPrintf("Project: group record refused: %s\n", ProjectLoadDetail);
    return false;
}

// Reads the members of a group record into group; false, with
// ProjectLoadDetail set, when one cannot be read whole. base: where the
// record's data begins in the file. tooDeep is set when the nesting passes
// the limit anywhere below.
bool ImportGroupMembers(CNCObjGroup* group, CNCProjectClass* record, Tarray* fileMap,
                        int& counter, int depth, uint64_t base, bool& tooDeep) {
    // Every member is found by walking the fields: one whose length lies
    // would hide the members behind it.
    if (const int64_t bad = DamagedRecordField(*record); bad >= 0)
        return GroupFault(base + bad, "a field of the group record runs past its end");
    // The offset is needed because the members are taken in order from the count on. It also tells
    // a missing count from a negative one.
    const int64_t countAt = FieldOffset(*record, kTagMemberCount);
    const int32_t m = record->GetIntegerField(kTagMemberCount, -1);
    if (countAt < 0)
        return GroupFault(base, "the group record holds no member count");
    if (m < 0)
        return GroupFault(base + countAt, "the member count %i is no count", m);
    // The members follow the count (the getter left the next offset behind it).
    record->startOffset = static_cast<int32_t>(countAt);
    for (int32_t i = 0; i < m; ++i) {
        // The first Skip steps over the count and each later one over the member just read, so the
        // members come in file order. A type of 0 means that the record ended before the count was
        // reached.
        record->Skip();
        const uint32_t t = record->GetFirstBlockType();
        const uint64_t at = base + static_cast<uint64_t>(record->startOffset);
        CNCProjectClass child(0);
        if (t == 0)
            return GroupFault(at, "the record ends after %i of its %i members", i, m);
        if (t != kTagGroup && t != kTagPlacement) {
            __MessageBeep(0xFFFFFFFF);
            return GroupFault(at, "member %i of %i has the unknown tag 0x%08X", i + 1, m, t);
        }
        if (!ReadChild(record, t, child))
            return GroupFault(at, "member %i of %i cannot be read", i + 1, m);
        if (t == kTagGroup) {
            if (child.GetIntegerField(kTagRecordKind, 0) != 2)
                return GroupFault(at, "member %i of %i is a group block that holds no group record",
                                  i + 1, m);
            // The outermost group has depth 0, so a group at depth kMaxGroupNesting - 1 may hold
            // placements but no further groups. This also limits the recursion, however deep the
            // file goes.
            if (depth + 1 >= kMaxGroupNesting) {
                tooDeep = true;
                return GroupFault(at, "groups nested deeper than %i levels", kMaxGroupNesting);
            }
            auto* nested = new CNCObjGroup(0);
            const bool read =
                ImportGroupMembers(nested, &child, fileMap, counter, depth + 1, at + 8, tooDeep);
            // Added even when refused, so that the caller deletes what it holds.
            if (!group->AddGroup(nested)) {
                nested->Delete();
                delete nested;
            }
            if (!read)
                return false;
        } else {
            // ImportCNCObj names bytes counted from ProjectRecordBase, so during the call it
            // points at the member's data, 8 bytes after the start of its header. It is put back
            // before the result is looked at, so a failure leaves it right too.
            const uint32_t savedBase = ProjectRecordBase;
            ProjectRecordBase = static_cast<uint32_t>(at + 8);
            // Emptied so that a reason left by an earlier record is not reported for this member.
            ProjectLoadDetail[0] = 0;
            CNCObj* obj = ImportCNCObj(&child, fileMap, counter);
            ProjectRecordBase = savedBase;
            if (!obj)
                return MemberFault(at, i + 1, m,
                                   ProjectLoadDetail[0] ? ProjectLoadDetail
                                                        : "the placement record is refused");
            // ImportCNCObj has already put the placement on the desk, so it has to be removed
            // through the desk and not just deleted.
            if (!group->AddObject(obj)) {
                DelCNCObjFromGroup(obj);
                return MemberFault(at, i + 1, m, "no memory for the group");
            }
        }
    }
    // Members beyond the count would be lost without a word.
    record->Skip();
    // Fields with other tags may stand behind the members and are passed over; another group or
    // placement there is a fault.
    for (uint32_t t; (t = record->GetFirstBlockType()) != 0;) {
        const uint64_t at = base + static_cast<uint64_t>(record->startOffset);
        if (t == kTagGroup || t == kTagPlacement)
            return GroupFault(at, "the record holds more members than its count of %i", m);
        CNCProjectClass skipped(0);
        if (!ReadChild(record, t, skipped))
            break;
        record->Skip();
    }
    return true;
}

} // namespace

// Writes the ungrouped placements first and then the top-level groups, and returns the number of
// placement records, those inside groups included. Placements with a GroupLevel other than 0 are
// left to their group, so they are not written twice.
int32_t meridal::ExportDeskRecords(CNCProjectClass* top, bool selectedOnly) {
    int32_t written = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (obj && obj->GroupLevel == 0 && (!selectedOnly || obj->Selected) &&
            ExportCNCObj(obj, top))
            ++written;
    }
    // Top-level groups in the drawing order of their first placement, so a
    // desk saves the same way whatever the groups' addresses.
    std::vector<std::pair<int32_t, CNCObjGroup*>> groups;
    for (int32_t g = 0; g < GetArrayGroupCount(); ++g) {
        CNCObjGroup* group = GetArrayGroup(g);
        if (!group || group->Level != 0)
            continue;
        // A group in which no placement is found keeps this value and sorts last.
        int32_t first = INT32_MAX;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (group->IsInGroup(lpCNCObjs[i])) {
                first = i;
                break;
            }
        groups.push_back({first, group});
    }
    // Groups whose first placements stand at 7 and 2 are written in the order 2, 7. Equal ones
    // keep their order in the array.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [first, group] : groups)
        written += ExportGroupRec(group, top, selectedOnly, 0);
    return written;
}

int32_t ExportCNCObjGroup(CNCObjGroup* group, CNCProjectClass* parent, bool selectedOnly) {
    return ExportGroupRec(group, parent, selectedOnly, 0);
}

// ProjectRecordBase must hold the place of the record's data before the call. On success the
// placements of the group are already on the desk; on failure the result is null and the reason is
// in ProjectLoadDetail. tooDeep may be null; otherwise it is set whatever the outcome.
CNCObjGroup* ImportCNCObjGroup(CNCProjectClass* record, Tarray* fileMap, int& counter,
                               bool* tooDeep) {
    if (tooDeep)
        *tooDeep = false;
    if (!record || record->GetIntegerField(kTagRecordKind, 0) != 2) {
        std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail,
                      "the record is no group record (byte %u)", ProjectRecordBase);
        return nullptr;
    }
    auto* group = new CNCObjGroup(0);
    bool deep = false;
    const bool read = ImportGroupMembers(group, record, fileMap, counter, 0, ProjectRecordBase, deep);
    if (tooDeep)
        *tooDeep = deep;
    if (read)
        return group;
    // A group read in part would leave the desk with less than the file
    // holds and no word: the section is refused whole.
    group->Delete();
    delete group;
    return nullptr;
}

// For a caller that needs the outcome but neither the group nor the word that it was nested too
// deep.
bool ImportGroupRecord(CNCProjectClass* record, Tarray* fileMap, int& counter) {
    return ImportCNCObjGroup(record, fileMap, counter, nullptr) != nullptr;
}

void meridal::EmptyProjectDesk() {
    // The loop relies on a deleted group leaving the array, or it would not end. The groups go
    // before the placements they refer to.
    while (GetArrayGroupCount() > 0)
        delete GetArrayGroup(0);
    while (cncObjs_Items > 0)
        DelCNCObj(cncObjs_Items - 1, false);
}

// Nested groups stand in the same array, and their Level other than 0 keeps them out of the count.
int32_t meridal::CountTopLevelGroups() {
    int32_t n = 0;
    for (int32_t g = 0; g < GetArrayGroupCount(); ++g)
        if (CNCObjGroup* group = GetArrayGroup(g); group && group->Level == 0)
            ++n;
    return n;
}

// Moves the desk into a hold without copying or freeing a placement, and leaves an empty desk to
// read into. The caller has to finish the hold with RestoreDesk, MoveOntoDesk or DiscardHold, or
// its placements and groups are lost.
meridal::DeskHold meridal::TakeDesk() {
    DeskHold hold;
    hold.placements.assign(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i] = nullptr;
    cncObjs_Items = 0;
    hold.groups = lpArrayGroup;
    // A fresh array keeps groups made from now on apart from those set aside.
    lpArrayGroup = new Tarray(0, 1, 100);
    hold.current = lpCurrentCNCObj;
    lpCurrentCNCObj = nullptr;
    return hold;
}

// Puts the held desk back in its old order. The desk must have been emptied before, because the
// table slots are overwritten and the group array is freed without deleting the placements or
// groups they refer to.
void meridal::RestoreDesk(DeskHold& hold) {
    for (size_t i = 0; i < hold.placements.size(); ++i)
        lpCNCObjs[i] = hold.placements[i];
    cncObjs_Items = static_cast<int32_t>(hold.placements.size());
    delete lpArrayGroup;
    lpArrayGroup = hold.groups;
    lpCurrentCNCObj = hold.current;
    // The hold is emptied, so discarding it afterwards frees nothing.
    hold = DeskHold{};
}

// Adds the placements and groups of a hold to the present desk. The held current placement is not
// carried over. False when a placement had to be left out.
bool meridal::MoveOntoDesk(DeskHold& hold) {
    bool all = true;
    for (CNCObj* obj : hold.placements)
        if (!AddCNCObj(obj)) {
            // Never reached: the read kept to PlacementRoom. A group may
            // still point at the placement, so it is not freed.
            ErrorPrintf("Project: the desk is full, a placement is left out\n");
            all = false;
        }
    if (hold.groups) {
        // The key of an entry is the address of the group, so inserting the keys hands the groups
        // over, and only the old array is deleted afterwards.
        InstallArrayGroup();
        for (int32_t i = 0; i < hold.groups->count; ++i)
            lpArrayGroup->Insert(hold.groups->GetKey2(i), nullptr);
        delete hold.groups;
    }
    hold = DeskHold{};
    return all;
}

// Frees the placements and groups of a hold. An empty hold will do: without a group array the loop
// starts at -1 and does not run, and deleting null does nothing.
void meridal::DiscardHold(DeskHold& hold) {
    // The groups first: a group leaves its members alone.
    for (int32_t i = hold.groups ? hold.groups->count - 1 : -1; i >= 0; --i)
        delete reinterpret_cast<CNCObjGroup*>(static_cast<uintptr_t>(hold.groups->GetKey2(i)));
    delete hold.groups;
    for (CNCObj* obj : hold.placements) {
        // The current placement may be one of those being deleted, and must not be left pointing
        // at freed memory.
        if (obj == lpCurrentCNCObj)
            lpCurrentCNCObj = nullptr;
        delete obj;
    }
    hold = DeskHold{};
}
