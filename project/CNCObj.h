#pragma once
// CNCObj: one placement on the desk. This holds what the calculation threads
// need of it: the shared content, the board side, the record of its
// calculation thread, and the object table that the job commands walk.
//
// Threads: placements are made, added and removed on the main thread while
// no calculation runs. The placement's thread touches only its job record,
// the content and the counters.

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"
#include "project/CNCObject.h"

class CNCObj;

// Record of a placement's calculation thread. Kinds: 1 Calculate, 2 rubout,
// 3 forced insulation, 4 insulation-problem detector, 5 conflicts.
struct CNCOBJ_JOB {
    CNCObj* Owner = nullptr;
    std::atomic<uint8_t> Running{0};
    int32_t JobKind = 0;
    int32_t ThreadHandle = -1; // 0 started, -1 refused
    std::atomic<uint8_t> Started{0};
    std::atomic<uint8_t> Finished{0};
    std::atomic<uint8_t> Result{0};
    uint32_t RuboutArg = 0;
    int32_t ToolIndex = 0;
    int* ResultCount = nullptr; // the caller's; must outlive the job
    meridal::PooledThread Thread; // a reused worker; joined before the record is reused
};

class CNCObj {
public:
    // source: a placement whose content is shared, or null for new content.
    explicit CNCObj(CNCObj* source = nullptr);
    ~CNCObj(); // waits for its thread, then releases the content
    CNCObj(const CNCObj&) = delete;
    CNCObj& operator=(const CNCObj&) = delete;

    bool IsSingle() const { return !Obj || Obj->RefCount < 2; }
    void SetLayer(int32_t layer);
    void UpdateFromCNCObject();

    // Loaders forward to the content.
    bool LoadGerber(const char* path, int panoramaWidth, int type, bool noUpdate,
                    bool swapStrokePolarity, bool stencil, bool specialObject, uint8_t mirror);

    // Calculation entry points: each starts the placement's thread (true at
    // once while its thread runs or the content is being calculated).
    bool Calculate();
    bool ProcessRubout(unsigned long flags);
    int CalcForcedInsulation_Pro(int tool, int& count);
    int CalcConflicts_Pro(int tool, int& count);
    double GetToolPathLenght(int pass, bool recalculate);

    CNCObject* Obj = nullptr; // shared content, counted
    int32_t Layer = 0;        // 0 top, 1 bottom
    int32_t ObjectType = -1;
    double PosX = 0, PosY = 0;
    char FileName[514] = {};
    CNCOBJ_JOB Job;

private:
    bool StartJob(int kind);
};

// The object table: placements in drawing order, at most 8192.
inline constexpr int32_t kMaxCNCObjs = 8192;
extern CNCObj* lpCNCObjs[kMaxCNCObjs + 1];
extern int32_t cncObjs_Items;
extern CNCObj* lpCurrentCNCObj;

void InstallCNCObjs();
// Appends; false (the caller keeps it) when the table is full.
bool AddCNCObj(CNCObj* obj);
// Removes and frees the placement at index / the given one.
bool DelCNCObj(int32_t index, bool invalidate);
bool DelCNCObj(CNCObj* obj, bool invalidate);
