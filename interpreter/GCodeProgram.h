#pragma once
// TGCode: one G-code program as canonical records (interpreter/CanonRecords.h)
// with the X/Y extents of its cutting moves, for a program given as text a
// line index from program lines to records, and an estimate of its run time.
// All lengths are inches, velocities inches per second, times seconds.
//
// Each object is interpreted once: callers make a new object per program.
// Process runs the process-wide interpreter, so it must not overlap with the
// program thread's line-by-line run (the two never do in this system).

#include <cstdint>

#include "foundation/Tarray.h"

// The comment of a G-code line: the text from its first opening parenthesis,
// or null when it has none.
const char* CheckForGCodeCommentCompileOnly(const char* line);

namespace meridal {
// Reads the depth block of a line's comment (inch form; depths in thousandths
// of an inch); returns a bit set, bit 0 for the depth. Supplied by the tool
// tables; while none is set, comments add no depth records.
using DepthCommentReader = int (*)(const char* comment, double* depth, double* secondDepth,
                                   int* holder);
void SetDepthCommentReader(DepthCommentReader reader);

// One line-index entry: the records of a line are [first, after).
struct GCodeLineEntry {
    int32_t line;  // 0-based line number
    int32_t first; // record count before the line
    int32_t after; // record count after it
};
static_assert(sizeof(GCodeLineEntry) == 12);
} // namespace meridal

class TGCode {
public:
    explicit TGCode(const char* fileName);
    ~TGCode();
    TGCode(const TGCode&) = delete;
    TGCode& operator=(const TGCode&) = delete;

    // The whole file FileName through the driver; no line index, no estimate.
    bool Process();
    // A program text line by line (lines split at CR LF, LF or CR), with the
    // line index and depth records; estimates when "RunTimeInfo" is on.
    bool Process(const char* text);
    bool CalcExecutionTime();
    // Every Y value y of the motion records becomes v - y; arcs turn the other way.
    void MirrorY(double v);

    void CalcTraverse(double x, double y, double z);
    void CalcFeed(double x, double y, double z);
    void CalcFeed_Arc_Ex(double x1, double y1, double x2, double y2, double cx, double cy,
                         bool halfTurn, bool secondIsEnd);

    char FileName[4096]; // the whole path, UTF-8
    Tarray* Records = nullptr; // CMD_MERID_PARAMS_STRUCT, keys 1, 2, ...; owned
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    double MinPointX = 0, MinPointY = 0;
    Tarray* LineIndex = nullptr; // meridal::GCodeLineEntry under line + 1; owned
    double path_traverse = 0;
    double path_feed = 0;
    double path_plunge = 0;
    int32_t PlungeCount = 0;
    double duration_sec = 0;
    double PosX = 0, PosY = 0, PosZ = 0;
    int32_t ToolChanges = 0;
    double VMax = 0;
    double FeedVelocity = 0.0001;
    double ArcVelocity = 0;
    bool fTimeValid = false;
    double Accel = 0, HalfAccel = 0;
    double VStart = 0;
    double FeedRamp = 0;
    double RapidRamp = 0;
    double RapidMinTime = 0;
    double FeedMinTime = 0;
    double MoveOverhead = 0.0005;
    double CreepDistance = 0.03, CreepTime = 0;
    double CreepDistanceZ = 0.03, CreepTimeZ = 0;
    bool fLimiter = false;
    double LimiterDepth = 0;
    double PlungeRamp = 0;
    double RapidRampZ = 0;
    double PlungeMinTime = 0;
    double AccelZ = 0, HalfAccelZ = 0;

private:
    void SetFeedProfile(double v);
    double RampTime(double length, double ramp, double minTime, double accel,
                    double velocity) const;
    void ResetModel();

    // The motion model as built, so that every estimate starts from it.
    double initialArcVelocity_ = 0;
};
