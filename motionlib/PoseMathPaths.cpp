// Straight and circular paths between two poses: described once, then sampled
// at every cycle of a move, so the sampling functions allocate nothing and do
// a fixed amount of arithmetic.

#include "motionlib/PoseMath.h"
#include "motionlib/PoseMathInternal.h"

#include <cmath>

namespace {

using meridal::pm::Store;

} // namespace

// Reduces a move to constants that the samplers combine with a distance or an angle. pmLineInit
// stores a direction and a relative rotation of one radian, from which pmLinePoint and
// pmLinePointRotation scale; pmCircleInit stores two perpendicular radii, rise and radius change
// for pmCirclePoint. An init must return 0 before its record is sampled.
int pmLineInit(PmLine* line, PmPose start, PmPose end) {
    if (!line)
        return Store(PM_ERR_ARG);
    const PmQuaternion startInv{start.rotation.s, -start.rotation.x, -start.rotation.y,
                                -start.rotation.z};
    PmQuaternion q;
    // The inverse start stands on the left, so q is the turn seen from the start frame; sampling
    // must therefore multiply it on the right of the start.
    int status = pmQuatQuatMult(startInv, end.rotation, &q);
    if (status != 0)
        return Store(status);
    line->unitRotation = q;
    const double len = pmSqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    line->rotationAngle = len > PM_TOLERANCE ? 2.0 * std::atan2(len, q.s) : 0.0;
    if (line->rotationAngle > PM_TOLERANCE) {
        // Scaling by the inverse angle leaves one radian, so a sampler's factor is simply the
        // angle wanted.
        status = pmQuatScalMult(q, 1.0 / line->rotationAngle, &line->unitRotation);
        if (status != 0)
            return Store(status);
    }
    line->start = start;
    line->end = end;
    const PmCartesian d{end.translation.x - start.translation.x,
                        end.translation.y - start.translation.y,
                        end.translation.z - start.translation.z};
    line->length = pmSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    int unitStatus = 0;
    // Coinciding positions get a fixed direction, as there is nothing to normalise.
    if (std::fabs(line->length) < PM_TOLERANCE)
        line->direction = {1.0, 0.0, 0.0};
    else
        unitStatus = pmCartUnit(d, &line->direction);
    line->lengthIsZero = line->length <= PM_TOLERANCE ? 1 : 0;
    line->rotationIsZero = line->rotationAngle <= PM_TOLERANCE ? 1 : 0;
    return Store(unitStatus != 0 ? PM_ERR_NORM : 0);
}

int pmLinePointRotation(const PmLine* line, double len, PmPose* point) {
    const double k = line->lengthIsZero ? len : len * line->rotationAngle / line->length;
    PmQuaternion r;
    const int s1 = pmQuatScalMult(line->unitRotation, k, &r);
    const int s2 = pmQuatQuatMult(line->start.rotation, r, &point->rotation);
    return Store(s1 != 0 || s2 != 0 ? PM_ERR_NORM : 0);
}

int pmCircleInit(PmCircle* circle, PmPose start, PmPose end, PmCartesian center, PmCartesian normal,
                 int32_t turn) {
    PmCartesian n;
    if (pmCartUnit(normal, &n) != 0) {
        // The circle is left untouched; the planner must not use it.
        pmErrno.store(PM_ERR_NORM, std::memory_order_relaxed);
        return PM_ERR_ARG;
    }
    const PmCartesian& s = start.translation;
    // Height of the start above the given centre along the normal. Moving the centre by it makes
    // the start radius perpendicular to the normal: centre (0, 0, 0), normal Z and start (1, 0, 5)
    // give (0, 0, 5).
    const double d = (s.x - center.x) * n.x + (s.y - center.y) * n.y + (s.z - center.z) * n.z;
    const PmCartesian c{center.x + n.x * d, center.y + n.y * d, center.z + n.z * d};
    PmCartesian cn = n;
    // A negative turn reverses the motion by flipping the normal: -1 means no extra turn, -3 means
    // two. Written as -1 - turn, even the smallest int32_t does not overflow.
    if (turn < 0) {
        cn = {-n.x, -n.y, -n.z};
        turn = -1 - turn;
    }
    const PmCartesian rs{s.x - c.x, s.y - c.y, s.z - c.z};
    const double radius = pmSqrt(rs.x * rs.x + rs.y * rs.y + rs.z * rs.z);

    const PmCartesian& e0 = end.translation;
    const PmCartesian h{e0.x - c.x, e0.y - c.y, e0.z - c.z};
    // Splits the way to the end into a rise along the normal and a part in the circle's plane.
    const double hn = h.x * cn.x + h.y * cn.y + h.z * cn.z;
    const PmCartesian helix{cn.x * hn, cn.y * hn, cn.z * hn};
    PmCartesian e{h.x - helix.x, h.y - helix.y, h.z - helix.z};
    const double eLen = pmSqrt(e.x * e.x + e.y * e.y + e.z * e.z);

    // A start on the axis has no start direction and an end on the axis no end
    // direction: either would give not-a-number points, so the circle is
    // refused here instead of failing silently in every sample.
    if (!(radius > PM_TOLERANCE) || eLen == 0.0) {
        pmErrno.store(PM_ERR_NORM, std::memory_order_relaxed);
        return PM_ERR_NORM;
    }
    // Positive when the end lies farther out than the start. The end is then pulled to the start
    // radius, so that the dot product over radius squared is a cosine.
    const double spiral = eLen - radius;
    e = {e.x / eLen * radius, e.y / eLen * radius, e.z / eLen * radius};

    const double ca = (rs.x * e.x + rs.y * e.y + rs.z * e.z) / (radius * radius);
    double angle;
    // Rounding can push the cosine just past 1, where acos would give not-a-number.
    if (ca > 1.0)
        angle = 0.0;
    else if (ca < -1.0)
        angle = PM_PI;
    else
        angle = std::acos(ca);
    // acos only covers 0..pi; a cross product against the normal means the end lies the long way
    // round. From +X to -Y about +Z, pi / 2 becomes 3 pi / 2.
    const PmCartesian x{rs.y * e.z - rs.z * e.y, rs.z * e.x - rs.x * e.z, rs.x * e.y - rs.y * e.x};
    if (x.x * cn.x + x.y * cn.y + x.z * cn.z < 0.0)
        angle = PM_2_PI - angle;
    // An end in the start's direction means a full circle, which also keeps the angle nonzero for
    // the division in pmCirclePoint.
    if (angle > -PM_TOLERANCE && angle < PM_TOLERANCE)
        angle = PM_2_PI;
    if (turn > 0)
        angle += turn * PM_2_PI;

    // Written only after all checks, so a refused circle keeps its former contents.
    circle->center = c;
    circle->normal = cn;
    circle->radialStart = rs;
    circle->radialPerp = {cn.y * rs.z - cn.z * rs.y, cn.z * rs.x - cn.x * rs.z,
                          cn.x * rs.y - cn.y * rs.x};
    circle->helix = helix;
    circle->radius = radius;
    circle->angle = angle;
    circle->spiral = spiral;
    return Store(0);
}
