#pragma once
// Placement and group records of the project file (blocks 0x40000001 and
// 0x40000002), the content keys that let placements which shared a content
// when saved share it again, and the matching of undo snapshots to the
// placements that still exist.
//
// Content keys are the contents' ContentID values: unique while the program
// runs, so two contents never share a key (an address cut to 32 bits could).
//
// Threads: main thread; a content's load-session id is written under LockMT.

#include <cstdint>
#include <string>
#include <vector>

class CNCObj;
class CNCObjGroup;
class CNCProjectClass;
class Tarray;

namespace meridal {
enum PlacementTag : uint32_t {
    kTagRecordKind = 0x10000001,
    kTagMemberCount = 0x10000002,
    kTagContentKey = 0x10000003,
    kTagVisible = 0x10000004,
    kTagLayer = 0x10000005,
    kTagObjectType = 0x10000006,
    kTagSelected = 0x10000007,
    kTagGroupLevel = 0x10000008,
    kTagRuboutCount = 0x10000009,
    kTagRuboutSize = 0x10000016,
    kTagSwapStroke = 0x10000022,
    kTagStencil = 0x10000025,
    kTagSpecialObject = 0x10000026,
    kTagContentID = 0x10000028,
    kTagObjectID = 0x10000029,
    kTagMirrorBits = 0x1000002d,
    kTagFileName = 0x20000001,
    kTagRubout = 0x40000006,
    kTagPNP = 0x40000010,
    kTagPosX = 0x70000001,
    kTagPosY = 0x70000002,
    kTagAngle = 0x70000003,
    kTagRotCenterX = 0x70000004,
    kTagRotCenterY = 0x70000005,
    kTagOffsetX = 0x7000000a,
    kTagOffsetY = 0x7000000b,
    kTagSpareDouble = 0x70000013,
    kTagSavedBorder = 0x70000018,
    kTagVectorMinX = 0x7000001b,
    kTagVectorMaxX = 0x7000001c,
    kTagVectorMinY = 0x7000001d,
    kTagVectorMaxY = 0x7000001e,
    kTagVectorPosX = 0x70000021,
    kTagVectorPosY = 0x70000022,
};
// Group records nest no deeper than this.
inline constexpr int32_t kMaxGroupNesting = 64;

// Steps 6 and 7 of a save: the records of the ungrouped placements (only
// the selected ones when asked) and of the top-level groups. Returns the
// number of placement records written.
int32_t ExportDeskRecords(CNCProjectClass* top, bool selectedOnly);
// The source file of a placement's content (the drill file for drill data);
// null without content or name.
const char* ContentSourcePath(const CNCObj* obj);
// Whether the undo restore is loading a snapshot (placements are matched).
extern bool fUndoRestoreMatching;
// Why the last placement or group record was refused ("type 4: ...",
// "member 2 at byte 870: ..."), for the load message; empty when nothing was
// refused.
extern char ProjectLoadDetail[400];
// Where in the file the data of the record being read begins (bytes), so
// that a refusal names the byte of the fault; the loader sets it for each
// top-level record, the group reader for each member.
extern uint32_t ProjectRecordBase;
// The offset of the first field of record that runs past its end or is
// shorter than its header, or of bytes too few for a header at its end; -1
// when the fields fill the record exactly, as every writer leaves them.
int64_t DamagedRecordField(const CNCProjectClass& record);
// What a placement record's bytes alone tell against reading it: fields
// that do not fill it, a record of another kind, an unknown placement type,
// a drill or pick-and-place record that is missing or not whole, a value no
// project holds (a position, angle, offset, extent or rubout corner that is
// not a number or lies beyond kProjectMaxInches, a layer other than 0 or 1,
// a mirror word outside 0..3, rubout or contour counts the data does not
// fill, a breakout tab that is not a point of the table). False with
// ProjectLoadDetail naming the byte; nothing is made. The placement reader
// asks it first.
bool CheckPlacementRecord(CNCProjectClass& record);

// The placements and groups of a desk held apart from the object table and
// the group registry, so that a project is read whole before it goes on the
// desk.
struct DeskHold {
    std::vector<CNCObj*> placements;
    Tarray* groups = nullptr; // a registry of the held groups, owned
    CNCObj* current = nullptr;
};
// Moves the desk's placements, groups and current placement into a hold and
// leaves an empty desk with a registry of its own.
DeskHold TakeDesk();
// Puts a hold taken by TakeDesk back as it was; the desk must be empty.
void RestoreDesk(DeskHold& hold);
// Adds the held placements behind those on the desk and registers the held
// groups; the hold is empty after. False when the table cannot take them
// all (those it could not take are freed).
bool MoveOntoDesk(DeskHold& hold);
// Frees what the hold holds.
void DiscardHold(DeskHold& hold);
// The desk held apart while a project is read (null otherwise): undo
// snapshots match their placements against it.
extern const DeskHold* DeskAside;
// How many placements the desk being read may hold (the table's size, less
// the placements an import joins).
extern int32_t PlacementRoom;
// Bounds of the values a project holds; a record with a value outside them is
// refused. Lengths in inches reach far beyond any machine's table, angles
// many turns.
inline constexpr double kProjectMaxInches = 10000.0;
inline constexpr double kProjectMaxDots = kProjectMaxInches * 100000.0;
inline constexpr double kProjectMaxAngle = 100000.0;
} // namespace meridal

// Appends the placement's record (block 0x40000001) to parent; false
// without content.
bool ExportCNCObj(CNCObj* obj, CNCProjectClass* parent);
// Fills a placement and its content from a placement record.
bool ImportCNCObjFields(CNCObj* obj, CNCProjectClass* record, Tarray* fileMap, int& counter);
// Appends the group's record (block 0x40000002) when it writes a placement;
// the number of placement records written, nested groups included. Nested
// groups are written whole.
int32_t ExportCNCObjGroup(CNCObjGroup* group, CNCProjectClass* parent, bool selectedOnly);
// A new registered group of level 0 read from a group record, with every
// member the record holds; null when the record is not a group record or a
// member cannot be read whole (a member count that does not match the
// member blocks, a block that cannot be read, a refused placement, a nested
// record that is no group, an unknown tag, nesting past the limit): the
// members read before are deleted again and ProjectLoadDetail says which
// member failed, at which byte, and why. tooDeep: the nesting passed the
// limit.
CNCObjGroup* ImportCNCObjGroup(CNCProjectClass* record, Tarray* fileMap, int& counter,
                               bool* tooDeep);

// Builds a placement from a record and adds it to the table; null when the
// record is refused.
CNCObj* ImportCNCObj(CNCProjectClass* record, Tarray* fileMap, int& counter);
// Reads a group record (members into a new registered group); false, with
// nothing of it on the desk, when ImportCNCObjGroup refuses it.
bool ImportGroupRecord(CNCProjectClass* record, Tarray* fileMap, int& counter);
