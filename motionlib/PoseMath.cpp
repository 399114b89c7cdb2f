// Scalars, Cartesian vectors and quaternions.

#include "motionlib/PoseMath.h"
#include "motionlib/PoseMathInternal.h"

#include <cmath>

// Holds the latest status passed to Store. A later success replaces an earlier error with 0, so
// read it directly after the call in question.
std::atomic<int32_t> pmErrno{0};

namespace {

using meridal::pm::Canonical;
using meridal::pm::Store;

// Hamilton product, where order matters: before Canonical, (0, 1, 0, 0) times (0, 0, 1, 0) gives z
// = 1, and the swapped order gives z = -1.
PmQuaternion Product(const PmQuaternion& a, const PmQuaternion& b) {
    PmQuaternion r;
    r.s = a.s * b.s - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.s * b.x + a.x * b.s + a.y * b.z - a.z * b.y;
    r.y = a.s * b.y - a.x * b.z + a.y * b.s + a.z * b.x;
    r.z = a.s * b.z + a.x * b.y - a.y * b.x + a.z * b.s;
    // Both callers pass r on unchanged, so this is where a product gets its final form.
    Canonical(&r);
    return r;
}

// Angle and unit axis of q; a vector part not longer than PM_TOLERANCE is no
// rotation at all.
void AngleAxis(const PmQuaternion& q, double* angle, PmCartesian* axis) {
    // Taking atan2 of the vector length and s needs no unit input, as a common factor cancels, and
    // has no domain limit as acos would. For (0.7071, 0, 0, 0.7071) the half angle is pi/4, so the
    // angle is pi/2 and the axis (0, 0, 1).
    const double len = pmSqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len > PM_TOLERANCE) {
        *angle = 2.0 * std::atan2(len, q.s);
        *axis = {q.x / len, q.y / len, q.z / len};
    } else {
        *angle = 0.0;
        *axis = {0.0, 0.0, 0.0};
    }
}

// Reverses AngleAxis and expects a unit axis, or the zero axis that comes with angle 0. Angles
// below PM_TOLERANCE in size give the exact identity.
PmQuaternion FromAngleAxis(double a, const PmCartesian& axis) {
    if (std::fabs(a) < PM_TOLERANCE)
        return {1.0, 0.0, 0.0, 0.0};
    const double h = a / 2.0;
    const double sh = std::sin(h);
    PmQuaternion r{std::cos(h), axis.x * sh, axis.y * sh, axis.z * sh};
    Canonical(&r);
    return r;
}

} // namespace

// Each axis is tested separately and strictly, so the accepted region is a cube around w, and a
// difference of exactly PM_TOLERANCE counts as unequal.
int pmCartCartCompare(PmCartesian v, PmCartesian w) {
    return std::fabs(v.x - w.x) < PM_TOLERANCE && std::fabs(v.y - w.y) < PM_TOLERANCE &&
                   std::fabs(v.z - w.z) < PM_TOLERANCE
               ? 1
               : 0;
}

int pmCartCartDot(PmCartesian v, PmCartesian w, double* out) {
    *out = v.x * w.x + v.y * w.y + v.z * w.z;
    return Store(0);
}

// The inputs are copies, so out may point to the caller's own v or w. The same holds for the other
// functions here that take records by value.
int pmCartCartCross(PmCartesian v, PmCartesian w, PmCartesian* out) {
    *out = {v.y * w.z - v.z * w.y, v.z * w.x - v.x * w.z, v.x * w.y - v.y * w.x};
    return Store(0);
}

int pmCartMag(PmCartesian v, double* out) {
    *out = pmSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Store(0);
}

int pmCartCartDisp(PmCartesian v, PmCartesian w, double* out) {
    const double dx = w.x - v.x, dy = w.y - v.y, dz = w.z - v.z;
    *out = pmSqrt(dx * dx + dy * dy + dz * dz);
    return Store(0);
}

int pmCartCartAdd(PmCartesian v, PmCartesian w, PmCartesian* out) {
    *out = {v.x + w.x, v.y + w.y, v.z + w.z};
    return Store(0);
}

int pmCartCartSub(PmCartesian v, PmCartesian w, PmCartesian* out) {
    *out = {v.x - w.x, v.y - w.y, v.z - w.z};
    return Store(0);
}

int pmCartScalMult(PmCartesian v, double s, PmCartesian* out) {
    *out = {v.x * s, v.y * s, v.z * s};
    return Store(0);
}

int pmCartScalDiv(PmCartesian v, double s, PmCartesian* out) {
    // An exact test: a tiny non-zero s passes and may overflow to infinity. On zero the output is
    // filled with DBL_MAX_PM, so old contents do not pass for a result.
    if (s == 0.0) {
        *out = {DBL_MAX_PM, DBL_MAX_PM, DBL_MAX_PM};
        return Store(PM_ERR_DIV);
    }
    *out = {v.x / s, v.y / s, v.z / s};
    return Store(0);
}

int pmCartNeg(PmCartesian v, PmCartesian* out) {
    *out = {-v.x, -v.y, -v.z};
    return Store(0);
}

int pmCartInv(PmCartesian v, PmCartesian* out) {
    const double sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (sq == 0.0) {
        *out = {DBL_MAX_PM, DBL_MAX_PM, DBL_MAX_PM};
        return Store(PM_ERR_NORM);
    }
    *out = {v.x / sq, v.y / sq, v.z / sq};
    return Store(0);
}

int pmCartUnit(PmCartesian v, PmCartesian* out) {
    const double size = pmSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (size == 0.0) {
        *out = {DBL_MAX_PM, DBL_MAX_PM, DBL_MAX_PM};
        return Store(PM_ERR_NORM);
    }
    *out = {v.x / size, v.y / size, v.z / size};
    return Store(0);
}

int pmCartIsNorm(PmCartesian v) {
    // Two-sided, like pmQuatIsNorm: a zero vector does not have unit length.
    return std::fabs(pmSqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0) < PM_TOLERANCE ? 1 : 0;
}

int pmCartCartProj(PmCartesian v, PmCartesian w, PmCartesian* out) {
    PmCartesian u;
    // The status is held until the end while the output is still computed. With a zero w it is
    // built from DBL_MAX_PM components and is no projection, so check the status first.
    const int status = pmCartUnit(w, &u);
    const double d = v.x * u.x + v.y * u.y + v.z * u.z;
    *out = {u.x * d, u.y * d, u.z * d};
    return Store(status);
}

// Removes the part of v along the normal, for a plane through the origin. With v = (1, 2, 3) and
// normal (0, 0, 5), u is (0, 0, 1), d is 3 and the result is (1, 2, 0).
int pmCartPlaneProj(PmCartesian v, PmCartesian normal, PmCartesian* out) {
    PmCartesian u;
    const int status = pmCartUnit(normal, &u);
    const double d = v.x * u.x + v.y * u.y + v.z * u.z;
    *out = {v.x - u.x * d, v.y - u.y * d, v.z - u.z * d};
    return Store(status);
}

// Compares components, so both inputs should follow the same sign convention; outside a half turn,
// q and its negative count as different.
int pmQuatQuatCompare(PmQuaternion q1, PmQuaternion q2) {
    if (std::fabs(q1.s - q2.s) < PM_TOLERANCE && std::fabs(q1.x - q2.x) < PM_TOLERANCE &&
        std::fabs(q1.y - q2.y) < PM_TOLERANCE && std::fabs(q1.z - q2.z) < PM_TOLERANCE)
        return 1;
    // A half turn written with opposite vector parts is the same rotation.
    if (std::fabs(q1.s) < PM_TOLERANCE && std::fabs(q1.x + q2.x) < PM_TOLERANCE &&
        std::fabs(q1.y + q2.y) < PM_TOLERANCE && std::fabs(q1.z + q2.z) < PM_TOLERANCE)
        return 1;
    return 0;
}

// Gives the rotation angle in radians, not the four-component length; the axis is discarded.
int pmQuatMag(PmQuaternion q, double* out) {
    if (!out)
        return Store(PM_ERR_ARG);
    PmCartesian axis;
    AngleAxis(q, out, &axis);
    return Store(0);
}

// Flipping the vector part inverts the rotation for a unit quaternion; no division by the length
// is made for others.
int pmQuatInv(PmQuaternion q, PmQuaternion* out) {
    if (!out)
        return Store(PM_ERR_ARG);
    *out = {q.s, -q.x, -q.y, -q.z};
    return Store(0);
}

int pmQuatIsNorm(PmQuaternion q) {
    // Tests the squared length, so a small error in length counts about twice here compared with
    // pmCartIsNorm.
    return std::fabs(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z - 1.0) < PM_TOLERANCE ? 1 : 0;
}

int pmQuatNorm(PmQuaternion q, PmQuaternion* out) {
    const double size = pmSqrt(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z);
    if (size == 0.0) {
        *out = {1.0, 0.0, 0.0, 0.0};
        return Store(PM_ERR_NORM);
    }
    // The sign of k makes the resulting s non-negative, picking one of the two quaternions that
    // describe the rotation.
    const double k = q.s >= 0.0 ? 1.0 / size : -1.0 / size;
    *out = {q.s * k, q.x * k, q.y * k, q.z * k};
    return Store(0);
}

// A factor of 0 gives the identity, and a negative one turns the other way about the same axis.
int pmQuatScalMult(PmQuaternion q, double s, PmQuaternion* out) {
    double angle;
    PmCartesian axis;
    AngleAxis(q, &angle, &axis);
    *out = FromAngleAxis(angle * s, axis);
    return Store(0);
}

int pmQuatScalDiv(PmQuaternion q, double s, PmQuaternion* out) {
    double angle;
    PmCartesian axis;
    AngleAxis(q, &angle, &axis);
    // A zero divisor is reported as PM_ERR_NORM here, whereas pmCartScalDiv uses PM_ERR_DIV.
    if (s == 0.0) {
        *out = FromAngleAxis(DBL_MAX_PM, axis);
        return Store(PM_ERR_NORM);
    }
    *out = FromAngleAxis(angle / s, axis);
    return Store(0);
}

int pmQuatQuatMult(PmQuaternion q1, PmQuaternion q2, PmQuaternion* out) {
    if (!out)
        return Store(PM_ERR_ARG);
    *out = Product(q1, q2);
    return Store(0);
}

// Rotates v without building a matrix: c is the cross product of the vector part with v, d that of
// the vector part with c, and the result is v + 2(s c + d). This holds for unit q. A quarter turn
// about Z on (1, 0, 0) gives c = (0, 0.7071, 0) and d = (-0.5, 0, 0), hence (0, 1, 0).
int pmQuatCartMult(PmQuaternion q, PmCartesian v, PmCartesian* out) {
    const PmCartesian c{q.y * v.z - q.z * v.y, q.z * v.x - q.x * v.z, q.x * v.y - q.y * v.x};
    const PmCartesian d{q.y * c.z - q.z * c.y, q.z * c.x - q.x * c.z, q.x * c.y - q.y * c.x};
    *out = {v.x + 2.0 * (q.s * c.x + d.x), v.y + 2.0 * (q.s * c.y + d.y),
            v.z + 2.0 * (q.s * c.z + d.z)};
    return Store(0);
}

int pmQuatAxisAngleMult(PmQuaternion q, PM_AXIS axis, double angle, PmQuaternion* out) {
    const double h = angle / 2.0;
    const double sh = std::sin(h), ch = std::cos(h);
    PmQuaternion r;
    switch (axis) {
    case PM_X:
        r = {ch, sh, 0.0, 0.0};
        break;
    case PM_Y:
        r = {ch, 0.0, sh, 0.0};
        break;
    case PM_Z:
        r = {ch, 0.0, 0.0, sh};
        break;
    default:
        // Leaves before out is written, which PM_QUATERNION::axisAngleMult relies on to keep its
        // old value. Both exits return the status directly, without Store, so callers must test
        // the return value.
        return PM_ERR_ARG;
    }
    *out = Product(q, r);
    return 0;
}
