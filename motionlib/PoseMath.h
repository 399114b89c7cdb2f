#pragma once
// Pose mathematics of the motion side: vectors, rotations, poses and the
// straight and circular paths between poses, as plain records and free
// functions.
//
// Calling convention: inputs by value (an output may alias an input), results
// through an output pointer, a status returned (0 ok, PM_ERR_ARG, PM_ERR_IMPL,
// PM_ERR_NORM, PM_ERR_DIV) and, for most operations, also stored in pmErrno.
// Outputs are written even on failure where the function says so.
//
// Threads: every function is reentrant; pmErrno is shared by all threads and
// only meaningful on the calling thread until its next call. The trajectory
// planner and the canonical layer use it from one interpreting thread at a
// time.

#include <atomic>
#include <cmath>
#include <cstdint>

// Lengths are in the caller's unit throughout; angles in radians.
struct PmCartesian {
    double x, y, z;
};

struct PmSpherical {
    double theta; // radians, projection on XY from +X towards +Y
    double phi;   // radians, from +Z (elevation in the cylindrical conversions)
    double r;
};

struct PmCylindrical {
    double theta; // radians
    double r;
    double z;
};

struct PmQuaternion {
    double s, x, y, z;
};

// s is the angle in radians; x, y, z the axis, expected of unit length.
struct PmRotationVector {
    double s, x, y, z;
};

// Columns: element (row i, column j) is component i of column j.
struct PmRotationMatrix {
    PmCartesian x, y, z;
};

struct PmEulerZyz {
    double z1, y, z2; // radians
};

struct PmEulerZyx {
    double z, y, x; // radians
};

struct PmRpy {
    double roll, pitch, yaw; // radians
};

struct PmPose {
    PmCartesian translation;
    PmQuaternion rotation;
};

struct PmHomogeneous {
    PmCartesian translation;
    PmRotationMatrix rotation;
};

// A straight move between two poses.
struct PmLine {
    PmPose start;
    PmPose end;
    PmCartesian direction;     // unit; (1, 0, 0) for coinciding positions
    PmQuaternion unitRotation; // relative rotation reduced to one radian
    double length;             // of the move
    double rotationAngle;      // relative rotation, radians, 0..pi
    int32_t lengthIsZero;      // 1 when length is not above PM_TOLERANCE
    int32_t rotationIsZero;    // 1 when rotationAngle is not above PM_TOLERANCE
};

// A circular, helical or spiral move between two poses.
struct PmCircle {
    PmCartesian center;      // moved along the normal into the start plane
    PmCartesian normal;      // unit; motion is counter-clockwise seen from its tip
    PmCartesian radialStart; // centre to start; its length is the radius
    PmCartesian radialPerp;  // normal x radialStart
    PmCartesian helix;       // total rise along the normal
    double radius;
    double angle;  // radians swept, > 0, plus two pi per extra turn
    double spiral; // total change of radius
};

// A position of the motion side: X, Y, Z in external length units.
struct _EmcPose {
    double x, y, z;
};

enum PM_AXIS : int32_t { PM_X = 0, PM_Y = 1, PM_Z = 2 };

inline constexpr int32_t PM_ERR_ARG = -1;
inline constexpr int32_t PM_ERR_IMPL = -2;
inline constexpr int32_t PM_ERR_NORM = -3;
inline constexpr int32_t PM_ERR_DIV = -4;

inline constexpr double PM_TOLERANCE = 0.000001;
inline constexpr double PM_PI = 3.141592653589793;
inline constexpr double PM_2_PI = 6.283185307179586;
inline constexpr double PM_PI_2 = 1.5707963267948966;
inline constexpr double DBL_MAX_PM = 1.7976931348623157e308;

// The status of the last operation that stores one; never reset otherwise.
extern std::atomic<int32_t> pmErrno;

// Scalars.
// The square root for x > 0; 0 for zero, negative and not-a-number x.
// The comparison is written so that a not-a-number argument also gives 0.
inline double pmSqrt(double x) {
    return x > 0.0 ? std::sqrt(x) : 0.0;
}
// sincos(angle, &sine, &cosine) is the C library's own, with the same contract.

// Cartesian vectors.
int pmCartCartCompare(PmCartesian v, PmCartesian w);
int pmCartCartDot(PmCartesian v, PmCartesian w, double* out);
int pmCartCartCross(PmCartesian v, PmCartesian w, PmCartesian* out);
int pmCartMag(PmCartesian v, double* out);
int pmCartCartDisp(PmCartesian v, PmCartesian w, double* out);
int pmCartCartAdd(PmCartesian v, PmCartesian w, PmCartesian* out);
int pmCartCartSub(PmCartesian v, PmCartesian w, PmCartesian* out);
int pmCartScalMult(PmCartesian v, double s, PmCartesian* out);
int pmCartScalDiv(PmCartesian v, double s, PmCartesian* out);
int pmCartNeg(PmCartesian v, PmCartesian* out);
int pmCartInv(PmCartesian v, PmCartesian* out);
int pmCartUnit(PmCartesian v, PmCartesian* out);
int pmCartIsNorm(PmCartesian v);
int pmCartCartProj(PmCartesian v, PmCartesian w, PmCartesian* out);
int pmCartPlaneProj(PmCartesian v, PmCartesian normal, PmCartesian* out);

// Quaternions.
int pmQuatQuatCompare(PmQuaternion q1, PmQuaternion q2);
int pmQuatMag(PmQuaternion q, double* out);
int pmQuatInv(PmQuaternion q, PmQuaternion* out);
int pmQuatIsNorm(PmQuaternion q);
int pmQuatNorm(PmQuaternion q, PmQuaternion* out);
int pmQuatScalMult(PmQuaternion q, double s, PmQuaternion* out);
int pmQuatScalDiv(PmQuaternion q, double s, PmQuaternion* out);
int pmQuatQuatMult(PmQuaternion q1, PmQuaternion q2, PmQuaternion* out);
int pmQuatCartMult(PmQuaternion q, PmCartesian v, PmCartesian* out);
int pmQuatAxisAngleMult(PmQuaternion q, PM_AXIS axis, double angle, PmQuaternion* out);

// Lines and circles.
int pmLineInit(PmLine* line, PmPose start, PmPose end);
// The pose at distance len from the start (the angle turned, for a pure
// rotation); len outside 0..length extrapolates. Defined below: the planner
// samples at every cycle.
inline int pmLinePoint(const PmLine* line, double len, PmPose* point);
int pmCircleInit(PmCircle* circle, PmPose start, PmPose end, PmCartesian center, PmCartesian normal,
                 int32_t turn);
// The translation at the given angle swept from the start; point->rotation
// is left as it was. -4 for a circle whose angle is 0.
inline int pmCirclePoint(const PmCircle* circle, double angle, PmPose* point);
// The rotation part of pmLinePoint for a line that turns.
int pmLinePointRotation(const PmLine* line, double len, PmPose* point);

// Coordinate forms.
int pmCartSphConvert(PmCartesian v, PmSpherical* out);
int pmSphCartConvert(PmSpherical s, PmCartesian* out);
int pmCartCylConvert(PmCartesian v, PmCylindrical* out);
int pmCylCartConvert(PmCylindrical c, PmCartesian* out);
int pmSphCylConvert(PmSpherical s, PmCylindrical* out);
int pmCylSphConvert(PmCylindrical c, PmSpherical* out);

// Rotation forms.
int pmAxisAngleQuatConvert(PM_AXIS axis, double a, PmQuaternion* out);
int pmRotQuatConvert(PmRotationVector r, PmQuaternion* out);
int pmRotMatConvert(PmRotationVector r, PmRotationMatrix* out);
int pmRotZyzConvert(PmRotationVector r, PmEulerZyz* out);
int pmRotZyxConvert(PmRotationVector r, PmEulerZyx* out);
int pmRotRpyConvert(PmRotationVector r, PmRpy* out);
int pmQuatRotConvert(PmQuaternion q, PmRotationVector* out);
int pmQuatMatConvert(PmQuaternion q, PmRotationMatrix* out);
int pmQuatZyzConvert(PmQuaternion q, PmEulerZyz* out);
int pmQuatZyxConvert(PmQuaternion q, PmEulerZyx* out);
int pmQuatRpyConvert(PmQuaternion q, PmRpy* out);
int pmMatRotConvert(PmRotationMatrix m, PmRotationVector* out);
int pmMatQuatConvert(PmRotationMatrix m, PmQuaternion* out);
int pmMatZyzConvert(PmRotationMatrix m, PmEulerZyz* out);
int pmMatZyxConvert(PmRotationMatrix m, PmEulerZyx* out);
int pmMatRpyConvert(PmRotationMatrix m, PmRpy* out);
int pmZyzRotConvert(PmEulerZyz zyz, PmRotationVector* out);
int pmZyzQuatConvert(PmEulerZyz zyz, PmQuaternion* out);
int pmZyzMatConvert(PmEulerZyz zyz, PmRotationMatrix* out);
int pmZyzRpyConvert(PmEulerZyz zyz, PmRpy* out);
int pmZyxRotConvert(PmEulerZyx zyx, PmRotationVector* out);
int pmZyxQuatConvert(PmEulerZyx zyx, PmQuaternion* out);
int pmZyxMatConvert(PmEulerZyx zyx, PmRotationMatrix* out);
int pmZyxZyzConvert(PmEulerZyx zyx, PmEulerZyz* out);
int pmZyxRpyConvert(PmEulerZyx zyx, PmRpy* out);
int pmRpyRotConvert(PmRpy rpy, PmRotationVector* out);
int pmRpyQuatConvert(PmRpy rpy, PmQuaternion* out);
int pmRpyMatConvert(PmRpy rpy, PmRotationMatrix* out);
int pmRpyZyzConvert(PmRpy rpy, PmEulerZyz* out);
int pmRpyZyxConvert(PmRpy rpy, PmEulerZyx* out);
int pmPoseHomConvert(PmPose p, PmHomogeneous* out);
int pmHomPoseConvert(PmHomogeneous h, PmPose* out);

// Rotation vectors, matrices, poses, homogeneous transforms.
int pmRotScalMult(PmRotationVector r, double s, PmRotationVector* out);
int pmRotScalDiv(PmRotationVector r, double s, PmRotationVector* out);
int pmRotIsNorm(PmRotationVector r);
int pmRotNorm(PmRotationVector r, PmRotationVector* out);
int pmMatNorm(PmRotationMatrix m, PmRotationMatrix* out);
int pmMatIsNorm(PmRotationMatrix m);
int pmMatInv(PmRotationMatrix m, PmRotationMatrix* out);
int pmMatCartMult(PmRotationMatrix m, PmCartesian v, PmCartesian* out);
int pmMatMatMult(PmRotationMatrix m1, PmRotationMatrix m2, PmRotationMatrix* out);
int pmPosePoseCompare(PmPose p1, PmPose p2);
int pmPoseInv(PmPose p, PmPose* out);
int pmPoseCartMult(PmPose p, PmCartesian v, PmCartesian* out);
int pmPosePoseMult(PmPose p1, PmPose p2, PmPose* out);
int pmHomInv(PmHomogeneous h, PmHomogeneous* out);

// ---- sampling, inline ---------------------------------------------------

inline int pmLinePoint(const PmLine* line, double len, PmPose* point) {
    if (line->lengthIsZero)
        point->translation = line->end.translation;
    else
        point->translation = {line->start.translation.x + line->direction.x * len,
                              line->start.translation.y + line->direction.y * len,
                              line->start.translation.z + line->direction.z * len};
    if (!line->rotationIsZero)
        return pmLinePointRotation(line, len, point);
    point->rotation = line->end.rotation;
    pmErrno.store(0, std::memory_order_relaxed);
    return 0;
}

inline int pmCirclePoint(const PmCircle* circle, double angle, PmPose* point) {
    double sn, cs;
    sincos(angle, &sn, &cs);
    const PmCartesian p{circle->radialStart.x * cs + circle->radialPerp.x * sn,
                        circle->radialStart.y * cs + circle->radialPerp.y * sn,
                        circle->radialStart.z * cs + circle->radialPerp.z * sn};
    point->translation = p;
    if (circle->angle == 0.0) {
        pmErrno.store(PM_ERR_DIV, std::memory_order_relaxed);
        return PM_ERR_DIV;
    }
    const double f = angle / circle->angle;
    // p as a unit vector, with the unit step's failure value for a zero p.
    const double size = pmSqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const PmCartesian u = size == 0.0 ? PmCartesian{DBL_MAX_PM, DBL_MAX_PM, DBL_MAX_PM}
                                      : PmCartesian{p.x / size, p.y / size, p.z / size};
    const double sp = circle->spiral * f;
    point->translation = {p.x + u.x * sp + circle->helix.x * f + circle->center.x,
                          p.y + u.y * sp + circle->helix.y * f + circle->center.y,
                          p.z + u.z * sp + circle->helix.z * f + circle->center.z};
    pmErrno.store(0, std::memory_order_relaxed);
    return 0;
}
