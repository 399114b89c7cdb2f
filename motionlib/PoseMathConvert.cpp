// Conversions between coordinate forms and between rotation forms, one
// function per pair. Most rotation pairs go through the matrix or the
// quaternion; a few pairs are declared but not provided and say so.

#include "motionlib/PoseMath.h"
#include "motionlib/PoseMathInternal.h"

#include <cmath>

namespace {

using meridal::pm::Canonical;
using meridal::pm::Store;

// Builds each conversion from a few direct formulas and chains the rest through them. Rz, Ry and
// Rx give elementary matrices column by column, Mult combines them for the Euler and
// roll-pitch-yaw forms, and pmMatQuatConvert carries matrices on to quaternions and rotation
// vectors. The reverse path turns a quaternion into a matrix and reads the angles off its
// elements. Inner calls may set pmErrno too, so a chained function stores its own status last.
PmRotationMatrix Rz(double a) {
    const double c = std::cos(a), n = std::sin(a);
    return {{c, n, 0.0}, {-n, c, 0.0}, {0.0, 0.0, 1.0}};
}

// A positive angle turns +Z towards +X, which is why the minus sign sits in the first column here
// and not in the second as in Rz.
PmRotationMatrix Ry(double a) {
    const double c = std::cos(a), n = std::sin(a);
    return {{c, 0.0, -n}, {0.0, 1.0, 0.0}, {n, 0.0, c}};
}

PmRotationMatrix Rx(double a) {
    const double c = std::cos(a), n = std::sin(a);
    return {{1.0, 0.0, 0.0}, {0.0, c, n}, {0.0, -n, c}};
}

// Adds the columns of m weighted by the components of v, since the matrix is held by columns.
PmCartesian Apply(const PmRotationMatrix& m, const PmCartesian& v) {
    return {m.x.x * v.x + m.y.x * v.y + m.z.x * v.z, m.x.y * v.x + m.y.y * v.y + m.z.y * v.z,
            m.x.z * v.x + m.y.z * v.y + m.z.z * v.z};
}

// Transforms each column of b by a, so the product applied to a vector performs b first and a
// second.
PmRotationMatrix Mult(const PmRotationMatrix& a, const PmRotationMatrix& b) {
    return {Apply(a, b.x), Apply(a, b.y), Apply(a, b.z)};
}

} // namespace

int pmCartSphConvert(PmCartesian v, PmSpherical* out) {
    out->theta = std::atan2(v.y, v.x);
    out->r = pmSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    out->phi = std::atan2(pmSqrt(v.x * v.x + v.y * v.y), v.z);
    return Store(0);
}

int pmSphCartConvert(PmSpherical s, PmCartesian* out) {
    const double h = s.r * std::sin(s.phi);
    *out = {h * std::cos(s.theta), h * std::sin(s.theta), s.r * std::cos(s.phi)};
    return Store(0);
}

int pmCartCylConvert(PmCartesian v, PmCylindrical* out) {
    *out = {std::atan2(v.y, v.x), pmSqrt(v.x * v.x + v.y * v.y), v.z};
    return Store(0);
}

int pmCylCartConvert(PmCylindrical c, PmCartesian* out) {
    *out = {c.r * std::cos(c.theta), c.r * std::sin(c.theta), c.z};
    return Store(0);
}

// Pairs with pmCylSphConvert, not with pmCartSphConvert, whose phi starts at +Z. Cylindrical r 3,
// z 4 becomes spherical r 5, phi 0.927 there, and this function turns it back into 3 and 4.
int pmSphCylConvert(PmSpherical s, PmCylindrical* out) {
    // Here phi is the elevation above the XY plane.
    *out = {s.theta, s.r * std::cos(s.phi), s.r * std::sin(s.phi)};
    return Store(0);
}

int pmCylSphConvert(PmCylindrical c, PmSpherical* out) {
    out->theta = c.theta;
    out->r = pmSqrt(c.r * c.r + c.z * c.z);
    out->phi = std::atan2(c.z, c.r);
    return Store(0);
}

// Puts half the angle on one axis. The status is only returned, pmErrno is not touched, and an
// unknown axis leaves s already written.
int pmAxisAngleQuatConvert(PM_AXIS axis, double a, PmQuaternion* out) {
    const double h = a / 2.0;
    out->s = std::cos(h);
    const double n = std::sin(h);
    switch (axis) {
    case PM_X:
        out->x = n, out->y = 0.0, out->z = 0.0;
        break;
    case PM_Y:
        out->x = 0.0, out->y = n, out->z = 0.0;
        break;
    case PM_Z:
        out->x = 0.0, out->y = 0.0, out->z = n;
        break;
    default:
        return PM_ERR_ARG;
    }
    // An angle above pi makes the cosine negative; the flip then yields the same rotation the
    // short way. 3 pi / 2 about Z gives s -0.707, z 0.707, delivered as 0.707, -0.707, a quarter
    // turn backwards.
    Canonical(out);
    return 0;
}

// Angles below the tolerance give the exact identity whatever the axis. Otherwise the axis is used
// as given, so its length must be 1 for the result to be a unit quaternion.
int pmRotQuatConvert(PmRotationVector r, PmQuaternion* out) {
    if (std::fabs(r.s) < PM_TOLERANCE) {
        *out = {1.0, 0.0, 0.0, 0.0};
        return Store(0);
    }
    const double h = r.s / 2.0, n = std::sin(h);
    *out = {std::cos(h), n * r.x, n * r.y, n * r.z};
    Canonical(out);
    return Store(0);
}

// The axis-angle formula written out by columns, with no small-angle case: at angle 0, t and n
// vanish and the identity remains. It needs a unit axis. For Z and a quarter turn the first column
// is (0, 1, 0), as from Rz.
int pmRotMatConvert(PmRotationVector r, PmRotationMatrix* m) {
    const double c = std::cos(r.s), n = std::sin(r.s), t = 1.0 - c;
    const double x = r.x, y = r.y, z = r.z;
    m->x = {x * x * t + c, x * y * t + z * n, x * z * t - y * n};
    m->y = {x * y * t - z * n, y * y * t + c, y * z * t + x * n};
    m->z = {x * z * t + y * n, y * z * t - x * n, z * z * t + c};
    return Store(0);
}

// Only the return value tells of the refusal: neither the output nor pmErrno is written.
int pmRotZyzConvert(PmRotationVector, PmEulerZyz*) {
    return PM_ERR_IMPL;
}

int pmRotZyxConvert(PmRotationVector r, PmEulerZyx* out) {
    PmRotationMatrix m;
    pmRotMatConvert(r, &m);
    pmMatZyxConvert(m, out);
    return Store(0);
}

// Goes through the quaternion, so an angle below PM_TOLERANCE becomes exactly zero before the
// angles are read.
int pmRotRpyConvert(PmRotationVector r, PmRpy* out) {
    PmQuaternion q;
    PmRotationMatrix m;
    pmRotQuatConvert(r, &q);
    pmQuatMatConvert(q, &m);
    pmMatRpyConvert(m, out);
    return Store(0);
}

// Takes the angle from atan2 of vector length and scalar part, which stays accurate near 0 and pi
// and does not depend on the quaternion's overall scale. A negligible vector part gives all zeros,
// axis included, because there is no direction to divide out. With s and z both 0.707 the result
// is pi / 2 about (0, 0, 1).
int pmQuatRotConvert(PmQuaternion q, PmRotationVector* out) {
    if (!out)
        return Store(PM_ERR_ARG);
    const double len = pmSqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(len > PM_TOLERANCE)) {
        *out = {0.0, 0.0, 0.0, 0.0};
        return Store(0);
    }
    *out = {2.0 * std::atan2(len, q.s), q.x / len, q.y / len, q.z / len};
    return Store(0);
}

// Expects a unit quaternion; another length gives a matrix that is not a rotation. Every term is a
// product of two components, so q and its negation give the same matrix.
int pmQuatMatConvert(PmQuaternion q, PmRotationMatrix* m) {
    const double s = q.s, x = q.x, y = q.y, z = q.z;
    m->x = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * s), 2.0 * (z * x - y * s)};
    m->y = {2.0 * (x * y - z * s), 1.0 - 2.0 * (z * z + x * x), 2.0 * (y * z + x * s)};
    m->z = {2.0 * (z * x + y * s), 2.0 * (y * z - x * s), 1.0 - 2.0 * (x * x + y * y)};
    return Store(0);
}

int pmQuatZyzConvert(PmQuaternion q, PmEulerZyz* out) {
    PmRotationMatrix m;
    pmQuatMatConvert(q, &m);
    pmMatZyzConvert(m, out);
    return Store(0);
}

int pmQuatZyxConvert(PmQuaternion q, PmEulerZyx* out) {
    PmRotationMatrix m;
    pmQuatMatConvert(q, &m);
    pmMatZyxConvert(m, out);
    return Store(0);
}

int pmQuatRpyConvert(PmQuaternion q, PmRpy* out) {
    PmRotationMatrix m;
    pmQuatMatConvert(q, &m);
    pmMatRpyConvert(m, out);
    return Store(0);
}

// Reports a failure of either step as PM_ERR_NORM, so a null output also comes back as that and
// not as PM_ERR_ARG.
int pmMatRotConvert(PmRotationMatrix m, PmRotationVector* out) {
    PmQuaternion q;
    if (pmMatQuatConvert(m, &q) != 0)
        return Store(PM_ERR_NORM);
    if (pmQuatRotConvert(q, out) != 0)
        return Store(PM_ERR_NORM);
    return Store(0);
}

int pmMatQuatConvert(PmRotationMatrix m, PmQuaternion* q) {
    // The trace of a rotation matrix is 4 s * s - 1, so the identity, with trace 3, gives s = 1.
    // pmSqrt turns a slightly negative sum from rounding into 0.
    q->s = 0.5 * pmSqrt(1.0 + m.x.x + m.y.y + m.z.z);
    if (std::fabs(q->s) > PM_TOLERANCE) {
        // Opposite off-diagonal elements differ by 4 s times one component, hence the divisor; it
        // is too small to use near a half turn.
        const double k = 4.0 * q->s;
        q->x = (m.y.z - m.z.y) / k;
        q->y = (m.z.x - m.x.z) / k;
        q->z = (m.x.y - m.y.x) / k;
    } else {
        // Near a half turn the scalar part carries no sign information: take
        // the magnitudes from the diagonal and the signs from the largest one.
        q->s = 0.0;
        q->x = 0.5 * pmSqrt(1.0 + m.x.x - m.y.y - m.z.z);
        q->y = 0.5 * pmSqrt(1.0 + m.y.y - m.x.x - m.z.z);
        q->z = 0.5 * pmSqrt(1.0 + m.z.z - m.y.y - m.x.x);
        // At a half turn m.x.y is 2 x y, and likewise for the other pairs, so an element's sign
        // tells whether two components agree. The largest stays positive and the others follow it;
        // the axis and its opposite describe the same half turn.
        if (q->x > q->y && q->x > q->z) {
            if (m.x.y < 0.0)
                q->y = -q->y;
            if (m.x.z < 0.0)
                q->z = -q->z;
        } else if (q->y > q->z) {
            if (m.x.y < 0.0)
                q->x = -q->x;
            if (m.y.z < 0.0)
                q->z = -q->z;
        } else {
            if (m.x.z < 0.0)
                q->x = -q->x;
            if (m.y.z < 0.0)
                q->y = -q->y;
        }
    }
    // Removes the rounding left in the matrix; its status is the status of the whole conversion.
    return pmQuatNorm(*q, q);
}

// Reads y from the third row, in 0..pi. At either end the two Z turns share one axis and only
// their combination is defined, so z1 is set to 0 and z2 carries it: 0.3, 0, 0.4 comes back as 0,
// 0, 0.7.
int pmMatZyzConvert(PmRotationMatrix m, PmEulerZyz* out) {
    out->y = std::atan2(pmSqrt(m.x.z * m.x.z + m.y.z * m.y.z), m.z.z);
    if (std::fabs(out->y) < PM_TOLERANCE) {
        out->z1 = 0.0;
        out->y = 0.0;
        out->z2 = std::atan2(-m.y.x, m.x.x);
    } else if (std::fabs(out->y - PM_PI) < PM_TOLERANCE) {
        out->z1 = 0.0;
        out->y = PM_PI;
        out->z2 = std::atan2(m.y.x, -m.x.x);
    } else {
        out->z1 = std::atan2(m.z.y, m.z.x);
        out->z2 = std::atan2(m.y.z, -m.x.z);
    }
    return Store(0);
}

// The first column gives z and y, the third row x; y lies within -pi/2..pi/2 because the second
// atan2 argument is never negative.
int pmMatZyxConvert(PmRotationMatrix m, PmEulerZyx* out) {
    out->y = std::atan2(-m.x.z, pmSqrt(m.x.x * m.x.x + m.x.y * m.x.y));
    // Here the Z and X turns act about one line and only x - z is defined. With z fixed at 0,
    // input angles z 0.2 and x 0.5 come back as 0 and 0.3.
    if (std::fabs(out->y - PM_PI_2) < PM_TOLERANCE) {
        out->z = 0.0;
        out->y = PM_PI_2;
        out->x = std::atan2(m.y.x, m.y.y);
    } else if (std::fabs(out->y + PM_PI_2) < PM_TOLERANCE) {
        out->z = 0.0;
        out->y = -PM_PI_2;
        out->x = -std::atan2(m.y.z, m.y.y);
    } else {
        out->z = std::atan2(m.x.y, m.x.x);
        out->x = std::atan2(m.y.z, m.z.z);
    }
    return Store(0);
}

// Same reading as pmMatZyxConvert, with yaw for z, pitch for y and roll for x.
int pmMatRpyConvert(PmRotationMatrix m, PmRpy* out) {
    out->pitch = std::atan2(-m.x.z, pmSqrt(m.x.x * m.x.x + m.x.y * m.x.y));
    if (std::fabs(out->pitch - PM_PI_2) < PM_TOLERANCE) {
        out->roll = std::atan2(m.y.x, m.y.y);
        out->pitch = PM_PI_2;
        out->yaw = 0.0;
    } else if (std::fabs(out->pitch + PM_PI_2) < PM_TOLERANCE) {
        out->roll = -std::atan2(m.y.z, m.y.y);
        out->pitch = -PM_PI_2;
        out->yaw = 0.0;
    } else {
        out->roll = std::atan2(m.y.z, m.z.z);
        out->yaw = std::atan2(m.x.y, m.x.x);
    }
    return Store(0);
}

int pmZyzRotConvert(PmEulerZyz, PmRotationVector*) {
    return Store(PM_ERR_IMPL);
}

int pmZyzQuatConvert(PmEulerZyz zyz, PmQuaternion* out) {
    PmRotationMatrix m;
    pmZyzMatConvert(zyz, &m);
    return Store(pmMatQuatConvert(m, out) != 0 ? PM_ERR_NORM : 0);
}

// The factors stand in the order of the name, so z2 acts on a vector first and z1 last, all about
// fixed axes.
int pmZyzMatConvert(PmEulerZyz zyz, PmRotationMatrix* out) {
    *out = Mult(Mult(Rz(zyz.z1), Ry(zyz.y)), Rz(zyz.z2));
    return Store(0);
}

int pmZyzRpyConvert(PmEulerZyz, PmRpy*) {
    return Store(PM_ERR_IMPL);
}

int pmZyxRotConvert(PmEulerZyx zyx, PmRotationVector* out) {
    PmRotationMatrix m;
    pmZyxMatConvert(zyx, &m);
    return Store(pmMatRotConvert(m, out) != 0 ? PM_ERR_NORM : 0);
}

int pmZyxQuatConvert(PmEulerZyx zyx, PmQuaternion* out) {
    PmRotationMatrix m;
    pmZyxMatConvert(zyx, &m);
    return Store(pmMatQuatConvert(m, out) != 0 ? PM_ERR_NORM : 0);
}

int pmZyxMatConvert(PmEulerZyx zyx, PmRotationMatrix* out) {
    *out = Mult(Mult(Rz(zyx.z), Ry(zyx.y)), Rx(zyx.x));
    return Store(0);
}

int pmZyxZyzConvert(PmEulerZyx, PmEulerZyz*) {
    return Store(PM_ERR_IMPL);
}

int pmZyxRpyConvert(PmEulerZyx, PmRpy*) {
    return Store(PM_ERR_IMPL);
}

// The output is cleared first, so a failed conversion leaves a zero rotation and not old values.
int pmRpyRotConvert(PmRpy rpy, PmRotationVector* out) {
    *out = {0.0, 0.0, 0.0, 0.0};
    PmRotationMatrix m;
    PmQuaternion q;
    pmRpyMatConvert(rpy, &m);
    if (pmMatQuatConvert(m, &q) != 0)
        return Store(PM_ERR_NORM);
    pmQuatRotConvert(q, out);
    return Store(0);
}

int pmRpyQuatConvert(PmRpy rpy, PmQuaternion* out) {
    PmRotationMatrix m;
    pmRpyMatConvert(rpy, &m);
    return Store(pmMatQuatConvert(m, out) != 0 ? PM_ERR_NORM : 0);
}

// Roll acts first, then pitch, then yaw, about fixed axes. This is the same product as
// pmZyxMatConvert, and pmMatRpyConvert relies on this order.
int pmRpyMatConvert(PmRpy rpy, PmRotationMatrix* out) {
    *out = Mult(Mult(Rz(rpy.yaw), Ry(rpy.pitch)), Rx(rpy.roll));
    return Store(0);
}

int pmRpyZyzConvert(PmRpy, PmEulerZyz*) {
    return Store(PM_ERR_IMPL);
}

int pmRpyZyxConvert(PmRpy, PmEulerZyx*) {
    return Store(PM_ERR_IMPL);
}

int pmPoseHomConvert(PmPose p, PmHomogeneous* out) {
    out->translation = p.translation;
    pmQuatMatConvert(p.rotation, &out->rotation);
    return Store(0);
}

// The translation is written even when the rotation cannot be normalised; that status is passed on
// unchanged.
int pmHomPoseConvert(PmHomogeneous h, PmPose* out) {
    out->translation = h.translation;
    return Store(pmMatQuatConvert(h.rotation, &out->rotation));
}
