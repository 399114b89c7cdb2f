// Rotation vectors, rotation matrices, poses and homogeneous transforms.
// Nothing here normalises its inputs: inverses are exact only for unit
// quaternions and orthonormal matrices.

#include "motionlib/PoseMath.h"
#include "motionlib/PoseMathInternal.h"

#include <cmath>

namespace {

using meridal::pm::Store;

// Applies, combines and inverts rotations and rigid transforms. Matrices work through Apply, which
// adds up weighted columns, while poses rotate through the quaternion products and then add the
// translation. In a product the second operand acts first. Inputs are copies, so an output may be
// one of the operands.
PmCartesian Apply(const PmRotationMatrix& m, const PmCartesian& v) {
    return {m.x.x * v.x + m.y.x * v.y + m.z.x * v.z, m.x.y * v.x + m.y.y * v.y + m.z.y * v.z,
            m.x.z * v.x + m.y.z * v.y + m.z.z * v.z};
}

double Length(const PmCartesian& v) {
    return pmSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// Scales the angle alone and keeps the axis; the angle is not wrapped, and a negative factor makes
// it negative.
int pmRotScalMult(PmRotationVector r, double s, PmRotationVector* out) {
    *out = {r.s * s, r.x, r.y, r.z};
    return Store(0);
}

// A zero divisor still writes the output, with the largest double as angle, and reports
// PM_ERR_NORM.
int pmRotScalDiv(PmRotationVector r, double s, PmRotationVector* out) {
    if (s == 0.0) {
        *out = {DBL_MAX_PM, r.x, r.y, r.z};
        return Store(PM_ERR_NORM);
    }
    *out = {r.s / s, r.x, r.y, r.z};
    return Store(0);
}

// Returns yes or no, not a status, and leaves pmErrno alone. A negligible angle passes with any
// axis, since the axis then has no effect.
int pmRotIsNorm(PmRotationVector r) {
    if (std::fabs(r.s) < PM_TOLERANCE)
        return 1;
    // Two-sided: an axis of length 0 is not a unit axis.
    return std::fabs(Length({r.x, r.y, r.z}) - 1.0) < PM_TOLERANCE ? 1 : 0;
}

int pmRotNorm(PmRotationVector r, PmRotationVector* out) {
    if (std::fabs(r.s) < PM_TOLERANCE) {
        *out = {0.0, 0.0, 0.0, 0.0};
        return Store(0);
    }
    const double size = Length({r.x, r.y, r.z});
    // A real angle about an axis of no length has no meaning, unlike the negligible angle above,
    // which succeeds with the same zero output.
    if (size == 0.0) {
        *out = {0.0, 0.0, 0.0, 0.0};
        return Store(PM_ERR_NORM);
    }
    *out = {r.s, r.x / size, r.y / size, r.z / size};
    return Store(0);
}

// Hands the matrix back unchanged along with PM_ERR_IMPL.
int pmMatNorm(PmRotationMatrix m, PmRotationMatrix* out) {
    *out = m;
    return Store(PM_ERR_IMPL);
}

int pmMatIsNorm(PmRotationMatrix m) {
    // The cross product of the first two columns must equal the third. With unit columns this
    // proves them perpendicular and also rejects a mirrored frame: X, Y and -Z fail.
    const PmCartesian c{m.x.y * m.y.z - m.x.z * m.y.y, m.x.z * m.y.x - m.x.x * m.y.z,
                        m.x.x * m.y.y - m.x.y * m.y.x};
    // Two-sided column test: a zero column is not a unit column.
    const bool unit = std::fabs(Length(m.x) - 1.0) < PM_TOLERANCE &&
                      std::fabs(Length(m.y) - 1.0) < PM_TOLERANCE &&
                      std::fabs(Length(m.z) - 1.0) < PM_TOLERANCE;
    Store(0);
    return unit && pmCartCartCompare(c, m.z) ? 1 : 0;
}

// The transpose, which is the inverse only while the columns are orthonormal.
int pmMatInv(PmRotationMatrix m, PmRotationMatrix* out) {
    *out = {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
    return Store(0);
}

int pmMatCartMult(PmRotationMatrix m, PmCartesian v, PmCartesian* out) {
    *out = Apply(m, v);
    return Store(0);
}

int pmMatMatMult(PmRotationMatrix m1, PmRotationMatrix m2, PmRotationMatrix* out) {
    *out = {Apply(m1, m2.x), Apply(m1, m2.y), Apply(m1, m2.z)};
    return Store(0);
}

int pmPosePoseCompare(PmPose p1, PmPose p2) {
    const int same = pmQuatQuatCompare(p1.rotation, p2.rotation) &&
                             pmCartCartCompare(p1.translation, p2.translation)
                         ? 1
                         : 0;
    // The result doubles as the stored status, so a 1 in pmErrno after this call means equal
    // poses.
    return Store(same);
}

// Undoing v -> R v + t gives R' v - R' t, so the translation is turned back before it is negated.
// A quarter turn about Z with translation (1, 0, 0) inverts to translation (0, 1, 0).
int pmPoseInv(PmPose p, PmPose* out) {
    const PmQuaternion inv{p.rotation.s, -p.rotation.x, -p.rotation.y, -p.rotation.z};
    PmCartesian t;
    pmQuatCartMult(inv, p.translation, &t);
    out->rotation = inv;
    out->translation = {-t.x, -t.y, -t.z};
    return Store(0);
}

int pmPoseCartMult(PmPose p, PmCartesian v, PmCartesian* out) {
    PmCartesian r;
    pmQuatCartMult(p.rotation, v, &r);
    *out = {r.x + p.translation.x, r.y + p.translation.y, r.z + p.translation.z};
    return Store(0);
}

// Applies p2 first, then p1. The translation is already written if the rotation product fails.
int pmPosePoseMult(PmPose p1, PmPose p2, PmPose* out) {
    PmCartesian r;
    pmQuatCartMult(p1.rotation, p2.translation, &r);
    out->translation = {r.x + p1.translation.x, r.y + p1.translation.y, r.z + p1.translation.z};
    if (pmQuatQuatMult(p1.rotation, p2.rotation, &out->rotation) != 0)
        return Store(PM_ERR_NORM);
    return Store(0);
}

// The matrix counterpart of pmPoseInv: transpose, then the translation turned back and negated.
int pmHomInv(PmHomogeneous h, PmHomogeneous* out) {
    const PmRotationMatrix& m = h.rotation;
    const PmRotationMatrix t{{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
    const PmCartesian v = Apply(t, h.translation);
    out->rotation = t;
    out->translation = {-v.x, -v.y, -v.z};
    return Store(0);
}
