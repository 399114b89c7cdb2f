// The class layer: normalising constructors, the shared index fallbacks and
// the operators that differ from their record functions.

#include <cmath>

#include <gtest/gtest.h>

#include "motionlib/PoseClasses.h"

namespace {

// Exact EXPECT_EQ checks show what each constructor stores: a plain quaternion is scaled and
// sign-turned, and a pose built from seven numbers is kept as given.
TEST(PoseClasses, Constructors) {
    const PM_QUATERNION id(1, 0, 0, 0);
    EXPECT_EQ(id.s, 1.0);
    EXPECT_EQ(id.x, 0.0);
    // 0.0 equals -0.0 under EXPECT_EQ, so the sign bit is needed to rule out a negative zero.
    EXPECT_EQ(std::signbit(id.x), false);
    const PM_QUATERNION z(0, 0, 0, 3);
    EXPECT_EQ(z.z, 1.0);
    EXPECT_EQ(PM_QUATERNION(-1, 0, 0, 0).s, 1.0);
    // Cleared first, so the -3 below can only come from normalising the zero quaternion, which
    // still yields the identity.
    pmErrno = 0;
    EXPECT_EQ(PM_QUATERNION(0, 0, 0, 0).s, 1.0);
    EXPECT_EQ(pmErrno.load(), -3);

    // The angle 0.5 is kept and only the axis is scaled, from (0, 0, 2) to (0, 0, 1).
    const PM_ROTATION_VECTOR r(0.5, 0, 0, 2);
    EXPECT_EQ(r.s, 0.5);
    EXPECT_EQ(r.z, 1.0);

    const PM_POSE kept(1, 2, 3, 2, 0, 0, 0); // not normalised
    EXPECT_EQ(kept.rotation.s, 2.0);

    // 7 names no axis; the object must then hold the identity rather than a half-filled
    // quaternion.
    const PM_QUATERNION bad(static_cast<PM_AXIS>(7), 1.0);
    EXPECT_EQ(bad.s, 1.0);
    EXPECT_EQ(bad.x, 0.0);

    const PM_QUATERNION quarter(PM_Z, M_PI / 2);
    const PM_ROTATION_MATRIX m(quarter);
    const PM_QUATERNION back(m);
    EXPECT_TRUE(back == quarter);
    const PM_RPY rpy(quarter);
    EXPECT_NEAR(rpy.yaw, M_PI / 2, 1e-12);
    const PM_HOMOGENEOUS h(PM_POSE(PM_CARTESIAN(1, 2, 3), quarter));
    const PM_POSE p(h);
    EXPECT_TRUE(p == PM_POSE(PM_CARTESIAN(1, 2, 3), quarter));
}

// An index outside an object yields a reference to storage shared by all these classes, so a write
// through one object shows up in another. The order of the lines matters.
TEST(PoseClasses, SharedIndexFallbacks) {
    PM_CARTESIAN a(1, 2, 3);
    EXPECT_EQ(a[2], 3.0);
    a[3] = 5.0;
    PM_QUATERNION q;
    EXPECT_EQ(q[-1], 5.0);

    PM_HOMOGENEOUS h(PM_CARTESIAN(7, 8, 9), PM_ROTATION_MATRIX());
    EXPECT_EQ(h[3].y, 8.0);
    // Reading h[3] left 1 in the shared scalar and h[0] leaves 0, the bottom-row entries of a
    // homogeneous matrix, so each a[4] must directly follow its h access.
    EXPECT_EQ(a[4], 1.0);
    EXPECT_EQ(h[0].x, 1.0);
    EXPECT_EQ(a[4], 0.0);

    PM_ROTATION_MATRIX m;
    EXPECT_EQ(m[5].x, 0.0);
    m[5].x = 4.0;
    EXPECT_EQ(h[9].x, 4.0); // the same shared zero vector, now changed
    // Puts the shared vector back to zero, since it outlives this test.
    h[9].x = 0.0;

    PM_POSE p(1, 2, 3, 1, 0, 0, 0);
    // Indices 0 to 2 reach the translation and 3 onwards the rotation, so p[3] is its s.
    EXPECT_EQ(p[2], 3.0);
    EXPECT_EQ(p[3], 1.0);
}

TEST(PoseClasses, Operators) {
    // Primed with a nonzero value to show that the operator ends with 0, where pmQuatScalDiv
    // reports -3.
    pmErrno = 9;
    const PM_QUATERNION q(PM_Z, 1.0);
    const PM_QUATERNION d = q / 0.0;
    EXPECT_EQ(pmErrno.load(), 0);
    (void)d;

    // Plain IEEE division by component: 1/0 is infinite and 0/0 is not-a-number, while
    // pmCartScalDiv fills in the largest double.
    const PM_CARTESIAN a = PM_CARTESIAN(1, 0, 0) / 0.0;
    EXPECT_TRUE(std::isinf(a.x));
    EXPECT_TRUE(std::isnan(a.y));
    EXPECT_TRUE(std::isnan(a.z));

    const PM_QUATERNION quarter(PM_Z, M_PI / 2);
    const PM_CARTESIAN turned = quarter * PM_CARTESIAN(1, 0, 0);
    EXPECT_TRUE(turned == PM_CARTESIAN(0, 1, 0));
    // Scaling a quaternion scales its angle, so twice a quarter turn is a half turn; the unary
    // minus below gives the inverse.
    EXPECT_TRUE((quarter * 2.0) == PM_QUATERNION(0, 0, 0, 1));
    EXPECT_TRUE((-quarter) * quarter == PM_QUATERNION(1, 0, 0, 0));
    const PM_POSE p(PM_CARTESIAN(1, 2, 3), quarter);
    EXPECT_TRUE(p * -p == PM_POSE(PM_CARTESIAN(0, 0, 0), PM_QUATERNION(1, 0, 0, 0)));
    // The rotation comes first: (1, 0, 0) turns to (0, 1, 0), then adding (1, 2, 3) gives (1, 3,
    // 3).
    EXPECT_TRUE(p * PM_CARTESIAN(1, 0, 0) == PM_CARTESIAN(1, 3, 3));
    EXPECT_TRUE(PM_CARTESIAN(1, 2, 3) != PM_CARTESIAN(1, 2, 4));
    EXPECT_EQ(dot(PM_CARTESIAN(1, 2, 3), PM_CARTESIAN(4, 5, 6)), 32.0);
    EXPECT_TRUE(cross(PM_CARTESIAN(1, 0, 0), PM_CARTESIAN(0, 1, 0)) == PM_CARTESIAN(0, 0, 1));
    EXPECT_EQ(unit(PM_CARTESIAN(0, 0, 0)).x, 1.7976931348623157e308);
    EXPECT_EQ(isNorm(PM_CARTESIAN(0, 0, 0)), 0);
    EXPECT_EQ(mag(PM_CARTESIAN(3, 4, 0)), 5.0);
}

// The same poses go through the class and the record functions, and the resulting points must
// agree.
TEST(PoseClasses, LineAndCircleMatchTheRecordFunctions) {
    const PM_POSE start(PM_CARTESIAN(0, 0, 0), PM_QUATERNION(1, 0, 0, 0));
    const PM_POSE end(PM_CARTESIAN(3, 4, 0), PM_QUATERNION(PM_Z, 1.0));
    PM_LINE line;
    EXPECT_EQ(line.init(start, end), 0);
    // The move (3, 4, 0) has length 5, so x is 3/5.
    EXPECT_NEAR(line.direction.x, 0.6, 1e-15);
    PM_POSE out;
    EXPECT_EQ(line.point(2.5, &out), 0);
    PmLine rec;
    pmLineInit(&rec, start, end);
    PmPose expected;
    pmLinePoint(&rec, 2.5, &expected);
    EXPECT_TRUE(out == PM_POSE(expected));

    PM_CIRCLE circle;
    EXPECT_EQ(circle.init(PM_POSE(1, 0, 0, 1, 0, 0, 0), PM_POSE(0, 1, 0, 1, 0, 0, 0),
                          PM_CARTESIAN(0, 0, 0), PM_CARTESIAN(0, 0, 1), 0),
              0);
    EXPECT_NEAR(circle.angle, M_PI / 2, 1e-15);
    // The rotation is preset because point() writes only the translation; the 0.5 must survive.
    PM_POSE pt(9, 9, 9, 0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(circle.point(circle.angle, &pt), 0);
    EXPECT_TRUE(pt.translation == PM_CARTESIAN(0, 1, 0));
    EXPECT_EQ(pt.rotation.s, 0.5);
}

} // namespace
