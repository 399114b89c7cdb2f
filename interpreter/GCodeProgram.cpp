/*
 * Turns a G-code program into canonical records and estimates its run time from them. Process
 * fills Records through the interpreter; for a text it also notes which records came from which
 * line and adds depths read from comments. CalcExecutionTime then walks the records in order, with
 * PosX, PosY and PosZ as the running position: feed rate records set the speed profile, depth
 * records set the limiter, and the moves add length and time under both. MirrorY changes the
 * records and the Y extents together.
 */
#include "interpreter/GCodeProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeSink.h"
#include "settings/MachineSettings.h"

namespace {

using namespace meridal;

DepthCommentReader depthReader = nullptr;

// Prediction distance of the depth limiter, thousandths of an inch.
constexpr double DepthControlPredictMil = 20.0;
constexpr int kMaxLineLength = 1023;

// Plain distance: std::hypot's overflow care costs more than the whole move
// estimate, and board coordinates are far from overflow.
double Distance(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void meridal::SetDepthCommentReader(DepthCommentReader reader) {
    depthReader = reader;
}

const char* CheckForGCodeCommentCompileOnly(const char* line) {
    return line ? std::strchr(line, '(') : nullptr;
}

TGCode::TGCode(const char* fileName) {
    FileName[0] = 0;
    if (fileName) {
        std::strncpy(FileName, fileName, sizeof FileName - 1);
        FileName[sizeof FileName - 1] = 0;
    }
    // The settings are read once, here, so later changes do not reach this object. Dividing by the
    // resolution gives inches: 50000 per second at 10000 per inch is 5 inches per second.
    const double r = MachineResolution > 0 ? MachineResolution : 10000.0;
    VMax = CNC_MaxSPS / r;
    VStart = CNC_StartVel / r;
    const double scale = CNC_AScale != 0 ? CNC_AScale : 1.0;
    Accel = AccelZ = CNC_Accel / r / scale;
    HalfAccel = HalfAccelZ = 0.5 * Accel;
    CreepTime = CreepTimeZ = CreepDistance / VStart;
    const double t = std::max(0.0, (VMax - VStart) / Accel);
    // Length and time of speeding up, slowing down and the 0.03 inch creep. With VStart 0.5, VMax
    // 2.5 and Accel 10, t is 0.2 s, each ramp covers 0.3 inch, RapidRamp is 0.63 and RapidMinTime
    // 0.46 s.
    RapidRamp = RapidRampZ = 2 * t * (HalfAccel * t + VStart) + 0.03;
    RapidMinTime = 2 * t + CreepTime;
    initialArcVelocity_ = ArcVelocity = VStart;
}

TGCode::~TGCode() {
    delete Records;
    Records = nullptr;
    delete LineIndex;
    LineIndex = nullptr;
}

bool TGCode::Process() {
    if (!FileName[0])
        return false;
    return LoadGCode(FileName, &Records, &MinX, &MaxX, &MinY, &MaxY, &MinPointX, &MinPointY);
}

bool TGCode::Process(const char* text) {
    fTimeValid = false;
    if (!text)
        return false;
    // Split at CR LF, LF or CR.
    std::vector<std::pair<const char*, size_t>> lines;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n')
            ++end;
        lines.emplace_back(p, static_cast<size_t>(end - p));
        if (!*end)
            break;
        p = end + ((end[0] == '\r' && end[1] == '\n') ? 2 : 1);
        // A line end that closes the text adds no empty last line: "a\nb\n" gives two lines, while
        // an empty text gives one empty line.
        if (!*p)
            break;
    }

    delete LineIndex;
    LineIndex = new (std::nothrow)
        Tarray(sizeof(GCodeLineEntry), 1, static_cast<int32_t>(lines.size()) + 10);
    if (!LineIndex || !LineIndex->records) {
        delete LineIndex;
        LineIndex = nullptr;
        return false;
    }
    delete Records;
    Records = nullptr;
    InitGCode_Line(&Records);

    char line[kMaxLineLength + 1];
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t length = std::min<size_t>(lines[i].second, kMaxLineLength);
        if (length == 0)
            continue;
        std::memcpy(line, lines[i].first, length);
        line[length] = 0;
        // Taken before the line runs, so that the entry also covers a depth record added below: 10
        // records before, two moves and a depth give 10 to 13.
        const int32_t before = Records ? Records->count : 0;
        // A rejected line ends nothing: the next line follows.
        ProcessGCode_Line_Ex(line, static_cast<int>(i), &Records, &MinX, &MaxX, &MinY, &MaxY,
                             &MinPointX, &MinPointY);
        // The depth record follows the line's own records, so in the estimate it acts on later
        // moves; 62 thousandths are stored as 0.062.
        if (const char* comment = CheckForGCodeCommentCompileOnly(line); comment && depthReader) {
            double depth = 0.0;
            double second = 0.0;
            int holder = 0;
            // Any depth read from a comment is accepted.
            if (depthReader(comment, &depth, &second, &holder) & 1)
                Merid_SET_PENETRATION_DEPTH(Records, depth / 1000.0);
        }
        const GCodeLineEntry entry{static_cast<int32_t>(i), before, Records ? Records->count : 0};
        LineIndex->Insert(static_cast<uint64_t>(i) + 1, &entry);
    }
    UnInitGCode_Line();

    if (fShowGCodeRunTimeInfo)
        CalcExecutionTime();
    return Records && Records->count > 0;
}

void TGCode::ResetModel() {
    path_traverse = path_feed = path_plunge = 0.0;
    PlungeCount = 0;
    duration_sec = 0.0;
    ToolChanges = 0;
    PosX = PosY = PosZ = 0.0;
    // Until a feed rate record arrives, FeedRamp is 0 and this tiny speed keeps the divisions
    // finite: a 1 inch feed then takes about 10000 s.
    FeedVelocity = 0.0001;
    // Every estimate starts from the model as built, so a second run gives
    // the same figures as the first.
    ArcVelocity = initialArcVelocity_;
    FeedRamp = FeedMinTime = PlungeRamp = PlungeMinTime = 0.0;
    fLimiter = false;
    LimiterDepth = 0.0;
}

// Derives the ramps that CalcFeed uses until the next feed rate record. Speeds over 4 are cut to
// 4, and 0 or less becomes 0.0001, since the result is a divisor. Arcs get one constant speed, at
// most VStart.
void TGCode::SetFeedProfile(double v) {
    if (v > 4.0)
        v = 4.0;
    else if (v <= 0.0)
        v = 0.0001;
    FeedVelocity = v;
    ArcVelocity = std::min(VStart, v);
    const double t = std::max(0.0, (v - VStart) / Accel);
    FeedRamp = 2 * t * (HalfAccel * t + VStart) + CreepDistance;
    FeedMinTime = 2 * t + CreepTime;
    const double tz = std::max(0.0, (v - VStart) / AccelZ);
    PlungeRamp = 2 * tz * (HalfAccelZ * tz + VStart) + CreepDistance;
    PlungeMinTime = 2 * tz + CreepTime;
    // With the limiter, one of the two ramps runs at ten times the acceleration and no creep
    // distance is added. With VStart 0.5, v 2.5 and AccelZ 10, tb is 0.02 s and d1 0.03 inch, so
    // PlungeRamp is 0.03 + 0.3 = 0.33. As d1 exceeds the 0.02 inch prediction distance, rest adds
    // nothing and PlungeMinTime is 0.22 s.
    if (IsDepthLimiter()) {
        const double tb = (v - VStart) / (10 * AccelZ);
        const double d1 = (10 * AccelZ * tb * 0.5 + VStart) * tb;
        PlungeRamp = d1 + (HalfAccelZ * tz + VStart) * tz;
        const double rest = (DepthControlPredictMil / 1000.0 - d1) / VStart;
        PlungeMinTime = std::max(0.0, rest) + tb + tz;
    }
}

double TGCode::RampTime(double length, double ramp, double minTime, double accel,
                        double velocity) const {
    // Beyond the ramps the move cruises: 1 inch with ramp 0.63, minTime 0.46 and velocity 2.5
    // takes 0.37 / 2.5 + 0.46 = 0.608 s.
    if (length > ramp)
        return (length - ramp) / velocity + minTime;
    // Too short for full speed: half of the length beyond the creep speeds up, half slows down.
    // For 0.23 inch with VStart 0.5 and accel 10 the peak is sqrt(0.25 + 2) = 1.5, giving 0.2 +
    // 0.06 = 0.26 s.
    if (length > 0.03)
        return 2 * (std::sqrt(VStart * VStart + 2 * accel * (length - 0.03) / 2) - VStart) / accel +
               0.03 / VStart;
    return length / VStart;
}

bool TGCode::CalcExecutionTime() {
    fTimeValid = false;
    if (!Records)
        return false;
    const uint32_t start = __GetTime();
    Records->Lock();
    const int32_t n = Records->count;
    ResetModel();
    bool first = true;
    for (int32_t i = 0; i < n; ++i) {
        // Read in place, not for writing: a loaded program keeps its records
        // packed, and an item in place for writing would unpack them all.
        const auto* item = static_cast<const CMD_MERID_PARAMS_STRUCT*>(Records->ReadItem(i));
        // Leaves the loop rather than the method, so that UnLock still runs.
        if (!item)
            break;
        const CMD_MERID_PARAMS_STRUCT& r = *item;
        switch (r.code) {
        case kCodeStraightTraverse:
        case kCodeStraightFeed:
            // The start position is unknown, so the first move begins at its own target: it has no
            // length and costs only MoveOverhead.
            if (first) {
                PosX = r.value[0], PosY = r.value[1], PosZ = r.value[2];
                first = false;
            }
            if (r.code == kCodeStraightTraverse)
                CalcTraverse(r.value[0], r.value[1], r.value[2]);
            else
                CalcFeed(r.value[0], r.value[1], r.value[2]);
            break;
        case kCodeArcFeedLine:
            PosX = r.value[0], PosY = r.value[1];
            CalcFeed(r.value[2], r.value[3], PosZ);
            break;
        case kCodeArcFeed:
            if (first) {
                PosX = r.value[0], PosY = r.value[1];
                first = false;
            }
            // Both calls end at value[2], value[3]: for a direction of 0 or more the points are
            // passed in swapped order, and secondIsEnd is false to match.
            if (r.direction < 0)
                CalcFeed_Arc_Ex(r.value[0], r.value[1], r.value[2], r.value[3], r.value[4],
                                r.value[5], r.param != 0, true);
            else
                CalcFeed_Arc_Ex(r.value[2], r.value[3], r.value[0], r.value[1], r.value[4],
                                r.value[5], r.param != 0, false);
            break;
        case kCodeDwell:
            duration_sec += r.value[0];
            break;
        case kCodeSelectTool:
            ++ToolChanges;
            break;
        case kCodeSetFeedRate:
            SetFeedProfile(r.value[0]);
            break;
        case kCodeSetPenetrationDepth:
            fLimiter = IsDepthLimiter();
            LimiterDepth = r.value[0];
            break;
        default:
            break;
        }
    }
    fTimeValid = true;
    Records->UnLock();
    ErrorPrintf("Total: path_traverse=%f, path_feed=%f, duration_sec=%f ToolChanges=%i "
                "path_plunge=%f\n",
                path_traverse, path_feed, duration_sec, ToolChanges, path_plunge);
    ErrorPrintf("Time: %ims\n", static_cast<int>((__GetTime() - start) * 2));
    return true;
}

void TGCode::CalcTraverse(double x, double y, double z) {
    const double dx = x - PosX;
    const double dy = y - PosY;
    double dz = z - PosZ;
    const bool zOnly = dx == 0.0 && dy == 0.0;
    if (fLimiter && zOnly && dz > 0.0)
        dz = z - LimiterDepth; // the retract starts at the limiter depth
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    path_traverse += length;
    const double t = zOnly ? RampTime(length, RapidRampZ, RapidMinTime, AccelZ, VMax)
                           : RampTime(length, RapidRamp, RapidMinTime, Accel, VMax);
    duration_sec += t + MoveOverhead;
    PosX = x, PosY = y, PosZ = z;
}

void TGCode::CalcFeed(double x, double y, double z) {
    const double dx = x - PosX;
    const double dy = y - PosY;
    double dz = z - PosZ;
    const bool zOnly = dx == 0.0 && dy == 0.0;
    // Decided from the programmed dz, because the block below replaces dz and could change its
    // sign.
    const bool limitedPlunge = fLimiter && zOnly && dz < 0.0;
    // Under the limiter a plunge ends at LimiterDepth, whatever Z the program gives: from 0.1
    // towards -0.08 with a depth of -0.062 it covers 0.162 inch, and PosZ becomes -0.062. A
    // sloping move down counts only its X/Y length, yet PosZ takes the programmed Z.
    if (fLimiter && dz < 0.0) {
        if (zOnly) {
            z = LimiterDepth;
            dz = LimiterDepth - PosZ;
        } else {
            dz = 0.0;
        }
    }
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    double t = 0.0;
    if (!zOnly) {
        path_feed += length;
        t = RampTime(length, FeedRamp, FeedMinTime, Accel, FeedVelocity);
    } else if (limitedPlunge) {
        const double p = std::fabs(LimiterDepth - PosZ);
        path_plunge += p;
        ++PlungeCount;
        t = p > PlungeRamp
                ? (p - PlungeRamp) / FeedVelocity + PlungeMinTime
                : 2 * (std::sqrt(VStart * VStart + 2 * AccelZ * p / 2) - VStart) / AccelZ;
    } else {
        if (dz < 0.0) {
            path_plunge += length;
            ++PlungeCount;
        }
        // The ramp of 1e300 keeps RampTime out of its cruising form, so the 0.0 and FeedVelocity
        // passed with it play no part.
        if (length > FeedRamp)
            t = (length - PlungeRamp) / FeedVelocity + PlungeMinTime;
        else
            t = RampTime(length, 1e300, 0.0, AccelZ, FeedVelocity);
    }
    duration_sec += t + MoveOverhead;
    PosX = x, PosY = y, PosZ = z;
}

// Adds one arc in the X/Y plane and leaves PosZ alone. The length is the same in either order of
// the points, so secondIsEnd only settles where the position ends up.
void TGCode::CalcFeed_Arc_Ex(double x1, double y1, double x2, double y2, double cx, double cy,
                             bool halfTurn, bool secondIsEnd) {
    const double endX = secondIsEnd ? x2 : x1;
    const double endY = secondIsEnd ? y2 : y1;
    const double startX = secondIsEnd ? x1 : x2;
    const double startY = secondIsEnd ? y1 : y2;
    double length = 0.0;
    // Equal points mean a full circle, whatever halfTurn says: radius 0.5 gives 3.1416 inches.
    // Without a radius only the position is set, and not even MoveOverhead is added.
    if (x1 == x2 && y1 == y2) {
        const double r = Distance(x1 - cx, y1 - cy);
        if (r < 0.00001) {
            PosX = endX, PosY = endY;
            return;
        }
        length = 2 * std::numbers::pi * r;
    } else {
        const double r = 0.5 * (Distance(x1 - cx, y1 - cy) + Distance(x2 - cx, y2 - cy));
        if (r <= 0.00001) {
            PosX = startX, PosY = startY;
            CalcFeed(endX, endY, PosZ);
            return;
        }
        const double c = Distance(x2 - x1, y2 - y1);
        // Angle from the chord by the law of cosines: radius 1 from (1, 0) to (0, 1) gives c * c =
        // 2, cosA 0 and a length of 1.5708, or 4.7124 with halfTurn.
        const double cosA = 1.0 - c * c / (2 * r * r);
        // Rounding or unequal radii can push cosA outside -1 to 1, where acos gives NaN; the two
        // limits catch that.
        double a = 0.0;
        if (cosA > 0.9999999999999)
            a = 0.0;
        else if (cosA < -0.999999999999)
            a = std::numbers::pi;
        else
            a = std::acos(cosA);
        // Only the half-turn flag makes a full turn of two nearly equal
        // points; without it the arc is tiny and stays 0.
        if (halfTurn)
            a = 2 * std::numbers::pi - a;
        length = a * r;
    }
    path_feed += length;
    duration_sec += length / ArcVelocity + MoveOverhead;
    PosX = endX, PosY = endY;
}

namespace {

// Mirrors the record's Y values about v; false for a record without any.
bool MirrorRecordY(CMD_MERID_PARAMS_STRUCT& r, double v) {
    switch (r.code) {
    case kCodeStraightTraverse:
    case kCodeStraightFeed:
        r.value[1] = v - r.value[1];
        return true;
    case kCodeArcFeedLine:
        r.value[1] = v - r.value[1];
        r.value[3] = v - r.value[3];
        return true;
    case kCodeArcFeed:
        r.value[1] = v - r.value[1];
        r.value[3] = v - r.value[3];
        r.value[5] = v - r.value[5];
        // The arc's span is unchanged by mirroring, so the half-turn flag in param stays as it is.
        r.direction = -r.direction;
        return true;
    default:
        return false;
    }
}

} // namespace

void TGCode::MirrorY(double v) {
    if (!Records)
        return;
    // Packed records are mirrored into a new packed array in order: a packed
    // item changed in place is stored again beside the old one and its
    // records written out, so that the program took twice its memory and
    // reads in order jumped between old and new items.
    Tarray* mirrored = nullptr;
    if (Records->IsPacked()) {
        mirrored = NewGCodeArray(Records->growStep);
        if (mirrored && !mirrored->Pack()) {
            delete mirrored;
            mirrored = nullptr;
        }
    }
    // The originals are only read here, so if the copy fails halfway, the loop further down still
    // starts from unmirrored records.
    for (int32_t i = 0; mirrored && i < Records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        const bool read = Records->GetFromIndex(i, &r) != 0;
        if (read)
            MirrorRecordY(r, v);
        if (!read || !mirrored->InsertAppend(Records->GetKey2(i), &r)) {
            // Without memory for the copy, the records change in place.
            delete mirrored;
            mirrored = nullptr;
        }
    }
    if (mirrored) {
        delete Records;
        Records = mirrored;
    } else {
        for (int32_t i = 0; i < Records->count; ++i) {
            CMD_MERID_PARAMS_STRUCT r;
            if (!Records->GetFromIndex(i, &r))
                break;
            if (MirrorRecordY(r, v))
                Records->SetFromIndex(i, &r);
        }
    }
    const double oldMinY = MinY;
    // Mirroring swaps the ends of the box: with v 4, Y from 1 to 3.5 becomes 0.5 to 3. MinPointY
    // keeps its distance from MinY, so 1.2 becomes 0.7.
    MinY = v - MaxY;
    MaxY = v - oldMinY;
    MinPointY = MinPointY - oldMinY + MinY;
}
