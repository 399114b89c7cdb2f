// Vectors, quaternions, paths, conversions and the matrix and pose operations:
// edge cases as tables, then invariants over seeded random rotations.

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/PoseMath.h"

namespace {

// Default tolerance of ExpectCart and ExpectQuat. Calls that pass 0 instead demand the exact
// value.
constexpr double kEps = 1e-12;
// The largest finite double, which several functions store in their output when they would divide
// by zero.
constexpr double kBig = 1.7976931348623157e308;

// The EXPECT checks do not stop the test, so a failure in x still lets y and z be reported.
void ExpectCart(const PmCartesian& v, double x, double y, double z, double eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectQuat(const PmQuaternion& q, double s, double x, double y, double z, double eps = kEps) {
    EXPECT_NEAR(q.s, s, eps);
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
}

// The rotation defaults to the identity, so tests about positions can leave it out.
PmPose Pose(double x, double y, double z, PmQuaternion q = {1, 0, 0, 0}) {
    return {{x, y, z}, q};
}

// One row: what is done, and the status/pmErrno it must leave.
struct StatusCase {
    std::string name;
    // Run later, inside RunStatusTable. Lambdas that capture by reference write to locals of the
    // test, which can be read once the table has finished.
    std::function<int()> call;
    int status;
    int errnoAfter; // pmErrno after the call; 99 = must be left as it was
};

// Checks return value and pmErrno separately, since some functions return an error without
// recording it.
void RunStatusTable(const std::vector<StatusCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 77 is none of the expected codes, so an untouched pmErrno can be told from one set to 0.
        // An errnoAfter of 99 is turned back into this 77.
        pmErrno = 77;
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(pmErrno.load(), c.errnoAfter == 99 ? 77 : c.errnoAfter);
    }
}

// Statuses are checked in the table; the outputs are checked by calling again afterwards, because
// every row reuses the same out.
TEST(PoseMathVectors, ScalarsAndVectorEdges) {
    EXPECT_EQ(pmSqrt(-4), 0.0);
    EXPECT_EQ(pmSqrt(0), 0.0);
    // Negative and not-a-number input both give exactly 0 instead of passing not-a-number on.
    EXPECT_EQ(pmSqrt(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(pmSqrt(4), 2.0);

    PmCartesian out;
    RunStatusTable({
        {"unit of zero",
         [&] {
             return pmCartUnit({0, 0, 0}, &out);
         },
         -3, -3},
        {"unit of (3,0,4)",
         [&] {
             return pmCartUnit({3, 0, 4}, &out);
         },
         0, 0},
        {"scalar division by 0",
         [&] {
             // Division by a zero scalar has its own code, -4, while a zero vector gives -3.
             return pmCartScalDiv({1, 2, 3}, 0.0, &out);
         },
         -4, -4},
        {"inverse of zero",
         [&] {
             return pmCartInv({0, 0, 0}, &out);
         },
         -3, -3},
        {"projection on zero",
         [&] {
             return pmCartCartProj({1, 0, 0}, {0, 0, 0}, &out);
         },
         -3, -3},
        {"plane projection, zero normal",
         [&] {
             return pmCartPlaneProj({1, 0, 0}, {0, 0, 0}, &out);
         },
         -3, -3},
        {"compare leaves pmErrno",
         [] {
             return pmCartCartCompare({1, 2, 3}, {1, 2, 3});
         },
         1, 99},
        // The unit-length tests are two-sided: a zero vector is not of unit length.
        {"isNorm zero vector",
         [] {
             return pmCartIsNorm({0, 0, 0});
         },
         0, 99},
        {"isNorm (2,0,0)",
         [] {
             return pmCartIsNorm({2, 0, 0});
         },
         0, 99},
        {"isNorm (0,1,0)",
         [] {
             return pmCartIsNorm({0, 1, 0});
         },
         1, 99},
    });

    // A zero vector has no direction, so every component is set to kBig; the tolerance 0 asks for
    // exactly that.
    pmCartUnit({0, 0, 0}, &out);
    ExpectCart(out, kBig, kBig, kBig, 0);
    pmCartUnit({3, 0, 4}, &out);
    ExpectCart(out, 0.6, 0, 0.8);
    // The square, 1e-300, is still a normal double, so the length does not underflow to zero.
    pmCartUnit({1e-150, 0, 0}, &out); // no tolerance in normalising
    ExpectCart(out, 1, 0, 0);
    pmCartScalDiv({1, 2, 3}, 0.0, &out);
    ExpectCart(out, kBig, kBig, kBig, 0);
    // On failure x is infinite here, not kBig as in pmCartUnit, so the output alone does not mark
    // errors in a uniform way.
    pmCartCartProj({1, 0, 0}, {0, 0, 0}, &out);
    EXPECT_TRUE(std::isinf(out.x));
    // Only the direction of the second vector counts: its length 5 drops out and the y part, 3,
    // remains.
    pmCartCartProj({2, 3, 0}, {0, 5, 0}, &out);
    ExpectCart(out, 0, 3, 0);
    // The part along the normal is removed, so z goes to 0; the normal need not have unit length.
    pmCartPlaneProj({2, 3, 4}, {0, 0, 7}, &out);
    ExpectCart(out, 2, 3, 0);
    // The inverse is the vector divided by its squared length: 2/4 = 0.5, so its dot product with
    // the input is 1.
    pmCartInv({0, 2, 0}, &out);
    ExpectCart(out, 0, 0.5, 0);
    double d;
    // The difference is (3, 4, 0), hence a distance of 5.
    pmCartCartDisp({1, 1, 1}, {4, 5, 1}, &d);
    EXPECT_EQ(d, 5.0);
    pmCartCartCross({1, 0, 0}, {0, 1, 0}, &out);
    ExpectCart(out, 0, 0, 1);
}

TEST(PoseMathQuaternions, EdgeCases) {
    // Sine and cosine of 45 degrees. A quaternion holds the half angle, so {h, 0, 0, h} is a
    // quarter turn about z.
    const double h = std::sqrt(0.5);
    PmQuaternion q;
    double mag;
    RunStatusTable({
        {"compare opposite half turns",
         [] {
             // Both describe the same half turn about x. With a zero scalar part the overall sign
             // must not matter.
             return pmQuatQuatCompare({0, 1, 0, 0}, {0, -1, 0, 0});
         },
         1, 99},
        {"compare q and -q identity",
         [] {
             // Here the scalar part is not zero, and the sign does count: the two compare as
             // different although both turn nothing.
             return pmQuatQuatCompare({1, 0, 0, 0}, {-1, 0, 0, 0});
         },
         0, 99},
        {"norm of zero",
         [&] {
             return pmQuatNorm({0, 0, 0, 0}, &q);
         },
         -3, -3},
        {"mag null output",
         [] {
             return pmQuatMag({1, 0, 0, 0}, nullptr);
         },
         -1, -1},
        {"inv null output",
         [] {
             return pmQuatInv({1, 0, 0, 0}, nullptr);
         },
         -1, -1},
        {"mult null output",
         [] {
             return pmQuatQuatMult({1, 0, 0, 0}, {1, 0, 0, 0}, nullptr);
         },
         -1, -1},
        {"scalar division by 0",
         [&] {
             // Reported as -3, not the -4 that pmCartScalDiv gives for the same mistake.
             return pmQuatScalDiv({h, 0, 0, h}, 0.0, &q);
         },
         -3, -3},
        {"axis-angle mult, bad axis",
         [&] {
             // 3 lies outside the axis values. The error is only returned, unlike the null-output
             // rows above, which also set pmErrno.
             return pmQuatAxisAngleMult({1, 0, 0, 0}, static_cast<PM_AXIS>(3), 1.0, &q);
         },
         -1, 99},
        {"mag of quarter turn",
         [&] {
             return pmQuatMag({h, 0, 0, h}, &mag);
         },
         0, 0},
        {"isNorm of (2,0,0,0)",
         [] {
             return pmQuatIsNorm({2, 0, 0, 0});
         },
         0, 99},
    });
    // mag was filled by the quarter-turn row, so this has to come after the table.
    EXPECT_NEAR(mag, M_PI / 2, kEps);

    pmQuatNorm({0, 0, 0, 0}, &q);
    ExpectQuat(q, 1, 0, 0, 0, 0);
    // Scaling gives s = -1, and the sign is then turned to keep s non-negative, which leaves the
    // identity.
    EXPECT_EQ(pmQuatNorm({-2, 0, 0, 0}, &q), 0);
    ExpectQuat(q, 1, 0, 0, 0, 0);

    const PmQuaternion quarterZ{h, 0, 0, h};
    // The factor applies to the angle, not the components: a quarter turn times 2 is the half turn
    // (0, 0, 0, 1).
    pmQuatScalMult(quarterZ, 2.0, &q);
    ExpectQuat(q, 0, 0, 0, 1);
    pmQuatScalMult(quarterZ, 0.0, &q);
    ExpectQuat(q, 1, 0, 0, 0, 0);
    // A vector part of 1e-7 counts as no rotation. Scaled by 5 it would show up in x, so the exact
    // check proves it was dropped.
    pmQuatScalMult({1, 1e-7, 0, 0}, 5.0, &q);
    ExpectQuat(q, 1, 0, 0, 0, 0);
    // A factor of -1 reverses the angle, which is the inverse rotation.
    pmQuatScalMult(quarterZ, -1.0, &q);
    ExpectQuat(q, h, 0, 0, -h);

    // s is h*h - h*h = 0 and z is 2*h*h = 1, so two quarter turns make a half turn.
    pmQuatQuatMult(quarterZ, quarterZ, &q);
    ExpectQuat(q, 0, 0, 0, 1);
    pmQuatQuatMult({0, 0, 0, 1}, {0, 0, 0, 1}, &q); // product s = -1 is turned around
    ExpectQuat(q, 1, 0, 0, 0, 0);

    PmCartesian v;
    pmQuatCartMult(quarterZ, {1, 0, 0}, &v);
    ExpectCart(v, 0, 1, 0);

    // Filled with 9s so that any write by the refused call would show.
    q = {9, 9, 9, 9};
    pmQuatAxisAngleMult({1, 0, 0, 0}, static_cast<PM_AXIS>(3), 1.0, &q);
    ExpectQuat(q, 9, 9, 9, 9, 0); // untouched
    pmQuatAxisAngleMult(quarterZ, PM_Z, M_PI / 2, &q);
    ExpectQuat(q, 0, 0, 0, 1);
}

// Covers travel only, turning only and both together, since the meaning of the len argument
// depends on which of them is present.
TEST(PoseMathLine, MovesAndRotations) {
    PmLine line;
    // ASSERT rather than EXPECT, because the checks below read the line that this call fills.
    ASSERT_EQ(pmLineInit(&line, Pose(0, 0, 0), Pose(3, 4, 0)), 0);
    ExpectCart(line.direction, 0.6, 0.8, 0);
    EXPECT_EQ(line.length, 5.0);
    EXPECT_EQ(line.rotationAngle, 0.0);
    EXPECT_EQ(line.lengthIsZero, 0);
    EXPECT_EQ(line.rotationIsZero, 1);
    PmPose p;
    // 2.5 is half of the length 5, so the point is half of (3, 4, 0). The rotation must stay the
    // exact identity.
    EXPECT_EQ(pmLinePoint(&line, 2.5, &p), 0);
    ExpectCart(p.translation, 1.5, 2, 0);
    ExpectQuat(p.rotation, 1, 0, 0, 0, 0);
    pmLinePoint(&line, line.length, &p);
    ExpectCart(p.translation, 3, 4, 0);

    // A pure rotation: len is the angle turned.
    const double h = std::sqrt(0.5);
    ASSERT_EQ(pmLineInit(&line, Pose(1, 2, 3), Pose(1, 2, 3, {h, 0, 0, h})), 0);
    // With no distance to travel there is no direction to derive, so it is set to exactly the x
    // axis instead of failing.
    ExpectCart(line.direction, 1, 0, 0, 0);
    EXPECT_EQ(line.length, 0.0);
    EXPECT_EQ(line.lengthIsZero, 1);
    EXPECT_NEAR(line.rotationAngle, M_PI / 2, kEps);
    // Half of the quarter turn is pi/4, and the quaternion holds half of that again, pi/8.
    EXPECT_EQ(pmLinePoint(&line, M_PI / 4, &p), 0);
    ExpectCart(p.translation, 1, 2, 3, 0);
    ExpectQuat(p.rotation, std::cos(M_PI / 8), 0, 0, std::sin(M_PI / 8));

    // Moving and turning at once reaches the end pose at the end of the line.
    const PmQuaternion endRot{std::cos(0.3), std::sin(0.3) * 0.6, 0, std::sin(0.3) * 0.8};
    // The move (1, -4, 4) is sqrt(33) long, about 5.74, while endRot turns 0.6 radians about (0.6,
    // 0, 0.8). len measures the distance, and the rotation is spread over it.
    ASSERT_EQ(pmLineInit(&line, Pose(1, 1, 1), Pose(2, -3, 5, endRot)), 0);
    pmLinePoint(&line, line.length, &p);
    ExpectCart(p.translation, 2, -3, 5);
    ExpectQuat(p.rotation, endRot.s, endRot.x, endRot.y, endRot.z);

    pmErrno = 0;
    // A null line is reported in both places, the return value and pmErrno.
    EXPECT_EQ(pmLineInit(nullptr, Pose(0, 0, 0), Pose(1, 0, 0)), -1);
    EXPECT_EQ(pmErrno.load(), -1);
}

TEST(PoseMathCircle, InitCases) {
    struct Case {
        const char* name;
        PmCartesian start, end, center, normal;
        // The sign selects the direction of travel and positive values add full turns.
        int turn;
        double angle;
        // The normal as stored, which points the other way from the input when a negative turn
        // reverses the arc.
        PmCartesian normalOut;
    };
    // From x to y is pi/2 seen along +z but 3*pi/2 when the normal points down or the turn is -1.
    // Equal start and end mean a whole circle, not an empty arc, and turn 1 adds 2*pi to that. A
    // centre at z = 7 slides along the normal into the start's plane.
    const Case cases[] = {
        {"quarter CCW", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, 0, M_PI / 2, {0, 0, 1}},
        {"normal down", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}, 0, 3 * M_PI / 2, {0, 0, -1}},
        {"turn -1", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, -1, 3 * M_PI / 2, {0, 0, -1}},
        {"full circle", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0, 2 * M_PI, {0, 0, 1}},
        {"full circle, one more turn",
         {1, 0, 0},
         {1, 0, 0},
         {0, 0, 0},
         {0, 0, 1},
         1,
         4 * M_PI,
         {0, 0, 1}},
        {"centre off the start plane",
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 7},
         {0, 0, 1},
         0,
         M_PI / 2,
         {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PmCircle circle;
        ASSERT_EQ(pmCircleInit(&circle, Pose(c.start.x, c.start.y, c.start.z),
                               Pose(c.end.x, c.end.y, c.end.z), c.center, c.normal, c.turn),
                  0);
        EXPECT_NEAR(circle.angle, c.angle, kEps);
        ExpectCart(circle.normal, c.normalOut.x, c.normalOut.y, c.normalOut.z);
        // Also the proof for the off-plane row: its centre has to come back as the origin.
        ExpectCart(circle.center, 0, 0, 0);
        EXPECT_NEAR(circle.radius, 1.0, kEps);
        // Start and end share one radius and one plane in every row, so no growth or climb may
        // appear.
        EXPECT_NEAR(circle.spiral, 0.0, kEps);
        ExpectCart(circle.helix, 0, 0, 0);
    }
    PmCircle circle;
    pmCircleInit(&circle, Pose(1, 0, 0), Pose(0, 1, 0), {0, 0, 0}, {0, 0, 1}, 0);
    // The normal crossed with the start radius, (0, 0, 1) x (1, 0, 0), which is the direction of
    // travel at the start.
    ExpectCart(circle.radialPerp, 0, 1, 0);
}

TEST(PoseMathCircle, SpiralHelixAndPoints) {
    PmCircle circle;
    // The end lies at radius 2 and height 5 from a start at radius 1 and height 0, so the spiral
    // is 1 and the helix (0, 0, 5).
    ASSERT_EQ(pmCircleInit(&circle, Pose(1, 0, 0), Pose(0, 2, 5), {0, 0, 0}, {0, 0, 1}, 0), 0);
    EXPECT_NEAR(circle.spiral, 1.0, kEps);
    ExpectCart(circle.helix, 0, 0, 5);
    PmPose p = Pose(0, 0, 0, {0.5, 0.5, 0.5, 0.5});
    ASSERT_EQ(pmCirclePoint(&circle, M_PI / 4, &p), 0);
    // pi/4 is half the arc, so half the growth and half the climb apply: radius 1.5 and height
    // 2.5.
    ExpectCart(p.translation, 1.5 * std::cos(M_PI / 4), 1.5 * std::sin(M_PI / 4), 2.5);
    ExpectQuat(p.rotation, 0.5, 0.5, 0.5, 0.5, 0); // rotation untouched

    // The end of every arc, for 0 to 3 extra turns, with helix and spiral,
    // in a tilted plane.
    const PmCartesian normal{0.2, -0.3, 0.9};
    // The normal is about 0.97 long, so it is not a unit vector when passed in. Radius and height
    // differ between start and end, which brings spiral and helix into each arc.
    for (int turn = 0; turn <= 3; ++turn) {
        for (const PmCartesian end : {PmCartesian{-1.0, 2.5, 0.7}, PmCartesian{3.0, 0.2, -2.0},
                                      PmCartesian{0.5, -1.5, 4.0}}) {
            SCOPED_TRACE(turn);
            ASSERT_EQ(pmCircleInit(&circle, Pose(2, 1, 0.5), Pose(end.x, end.y, end.z),
                                   {0.3, 0.1, 0.0}, normal, turn),
                      0);
            // The full angle, extra turns included, must land on the end, and angle 0 on the
            // start.
            pmCirclePoint(&circle, circle.angle, &p);
            ExpectCart(p.translation, end.x, end.y, end.z);
            pmCirclePoint(&circle, 0.0, &p);
            ExpectCart(p.translation, 2, 1, 0.5);
        }
    }
}

TEST(PoseMathCircle, RefusedCircles) {
    PmCircle circle{};
    // A marker value: a refused init must leave the caller's circle as it was.
    circle.radius = 42.0;
    pmErrno = 0;
    // The two codes differ here: -1 is returned while pmErrno keeps the -3 of the zero-length
    // normal. The refusals below give -3 in both.
    EXPECT_EQ(pmCircleInit(&circle, Pose(1, 0, 0), Pose(0, 1, 0), {0, 0, 0}, {0, 0, 0}, 0), -1);
    EXPECT_EQ(pmErrno.load(), -3);
    EXPECT_EQ(circle.radius, 42.0); // untouched

    // A start on the axis, and an end on the axis, would give not-a-number
    // points: both are refused.
    pmErrno = 0;
    EXPECT_EQ(pmCircleInit(&circle, Pose(0, 0, 0), Pose(0, 1, 0), {0, 0, 0}, {0, 0, 1}, 0), -3);
    EXPECT_EQ(pmErrno.load(), -3);
    pmErrno = 0;
    // (0, 0, 3) is off the centre but on the axis, so its radius in the circle's plane is still
    // zero.
    EXPECT_EQ(pmCircleInit(&circle, Pose(1, 0, 0), Pose(0, 0, 3), {0, 0, 0}, {0, 0, 1}, 0), -3);
    EXPECT_EQ(pmErrno.load(), -3);
    EXPECT_EQ(circle.radius, 42.0);

    // Built by hand with all else zero, since a circle of angle 0 is needed to make the fraction
    // of the arc a division by zero.
    PmCircle flat{};
    flat.radialStart = {1, 0, 0};
    flat.radialPerp = {0, 1, 0};
    PmPose p = Pose(9, 9, 9);
    // The point is still written despite the -4: at pi/2 only radialPerp contributes, which gives
    // (0, 1, 0).
    EXPECT_EQ(pmCirclePoint(&flat, M_PI / 2, &p), -4);
    ExpectCart(p.translation, 0, 1, 0);
}

TEST(PoseMathConvert, CoordinatesAndRotations) {
    PmSpherical sph;
    pmCartSphConvert({0, 0, 2}, &sph);
    EXPECT_NEAR(sph.theta, 0, kEps);
    EXPECT_NEAR(sph.phi, 0, kEps);
    EXPECT_NEAR(sph.r, 2, kEps);
    // theta is measured in the xy plane from x and phi down from the z axis, so a point in the
    // plane has phi = pi/2.
    pmCartSphConvert({1, 1, 0}, &sph);
    EXPECT_NEAR(sph.theta, M_PI / 4, kEps);
    EXPECT_NEAR(sph.phi, M_PI / 2, kEps);
    EXPECT_NEAR(sph.r, std::sqrt(2.0), kEps);
    PmCylindrical cyl;
    pmSphCylConvert({0, 0, 2}, &cyl);
    EXPECT_NEAR(cyl.r, 2, kEps);
    EXPECT_NEAR(cyl.z, 0, kEps);
    PmCartesian v;
    pmSphCartConvert({0, 0, 2}, &v);
    ExpectCart(v, 0, 0, 2);
    // The fields are theta, r and z in that order: a quarter turn at radius 2 and height 3.
    pmCylCartConvert({M_PI / 2, 2, 3}, &v);
    ExpectCart(v, 0, 2, 3);
    PmSpherical back;
    pmCylSphConvert({0.3, 1, 1}, &back);
    EXPECT_NEAR(back.phi, M_PI / 4, kEps);

    PmQuaternion q;
    q = {5, 5, 5, 5};
    // Checked again after the bad-axis call, so neither the good conversions nor the failed one
    // may touch pmErrno.
    pmErrno = 55;
    EXPECT_EQ(pmAxisAngleQuatConvert(PM_Z, M_PI, &q), 0);
    ExpectQuat(q, 0, 0, 0, 1);
    // The half angle is pi, so s would be cos(pi) = -1; the sign is turned and the identity comes
    // out.
    pmAxisAngleQuatConvert(PM_Z, 2 * M_PI, &q);
    ExpectQuat(q, 1, 0, 0, 0);
    q = {5, 5, 5, 5};
    EXPECT_EQ(pmAxisAngleQuatConvert(static_cast<PM_AXIS>(3), 1.0, &q), -1);
    EXPECT_EQ(pmErrno.load(), 55);
    // The failed call is not without effect: s already holds cos(0.5) while x keeps its 5. Callers
    // cannot count on an untouched output here.
    EXPECT_NEAR(q.s, std::cos(0.5), kEps);
    EXPECT_EQ(q.x, 5.0);

    // An angle of 5e-7 counts as no rotation, and the axis, which is not of unit length, is then
    // ignored.
    pmRotQuatConvert({0.0000005, 0.3, 0.4, 0.5}, &q);
    ExpectQuat(q, 1, 0, 0, 0, 0);
    PmRotationVector r;
    // The identity has no axis to report, so x is 0 along with the angle.
    pmQuatRotConvert({1, 0, 0, 0}, &r);
    EXPECT_EQ(r.s, 0.0);
    EXPECT_EQ(r.x, 0.0);
    pmQuatRotConvert({0, 0, 0, 1}, &r);
    EXPECT_NEAR(r.s, M_PI, kEps);
    EXPECT_NEAR(r.z, 1, kEps);
    EXPECT_EQ(pmQuatRotConvert({1, 0, 0, 0}, nullptr), -1);

    // The trace is -1, so the scalar part is 0 and the other components cannot be found by
    // dividing by it.
    const PmRotationMatrix halfX{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    EXPECT_EQ(pmMatQuatConvert(halfX, &q), 0);
    ExpectQuat(q, 0, 1, 0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not-a-number input is refused, and the output is set to the identity rather than left alone.
    EXPECT_EQ(pmMatQuatConvert({{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}, &q), -3);
    ExpectQuat(q, 1, 0, 0, 0, 0);

    PmRotationMatrix m;
    // With y at pi/2 the z and x turns act about the same axis and only their difference is fixed.
    // z is set to 0, so x takes 0.5 - 0.3 = 0.2.
    pmZyxMatConvert({0.3, M_PI / 2, 0.5}, &m);
    PmEulerZyx zyx;
    pmMatZyxConvert(m, &zyx);
    EXPECT_EQ(zyx.z, 0.0);
    EXPECT_EQ(zyx.y, M_PI / 2);
    EXPECT_NEAR(zyx.x, 0.2, 1e-9);
    PmEulerZyz zyz;
    // With y = 0 both z angles turn about one axis, so a fixed choice of zeros is expected.
    pmMatZyzConvert({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, &zyz);
    EXPECT_EQ(zyz.z1, 0.0);
    EXPECT_EQ(zyz.y, 0.0);
    EXPECT_EQ(zyz.z2, 0.0);

    PmRpy rpy;
    // -2 means the conversion is not provided, even for ordinary input. The row from rotation
    // vector to zyz is the only one that does not record it in pmErrno.
    RunStatusTable({
        {"zyz to rpy not provided",
         [&] {
             return pmZyzRpyConvert({0, 0, 0}, &rpy);
         },
         -2, -2},
        {"rot to zyz not provided, pmErrno kept",
         [&] {
             return pmRotZyzConvert({0, 0, 0, 1}, &zyz);
         },
         -2, 99},
        {"zyz to rot",
         [&] {
             return pmZyzRotConvert({0, 0, 0}, &r);
         },
         -2, -2},
        {"zyx to zyz",
         [&] {
             return pmZyxZyzConvert({0, 0, 0}, &zyz);
         },
         -2, -2},
        {"zyx to rpy",
         [&] {
             return pmZyxRpyConvert({0, 0, 0}, &rpy);
         },
         -2, -2},
        {"rpy to zyz",
         [&] {
             return pmRpyZyzConvert({0, 0, 0}, &zyz);
         },
         -2, -2},
        {"rpy to zyx",
         [&] {
             return pmRpyZyxConvert({0, 0, 0}, &zyx);
         },
         -2, -2},
    });
}

// Every Euler and rotation-vector form survives a round trip through the
// matrix or the quaternion, for general angles away from the degenerate ones.
TEST(PoseMathConvert, RoundTrips) {
    // The fixed seed makes a failing case repeatable.
    std::mt19937_64 rng(20261214);
    // 1.4 stays below pi/2, about 1.571, which keeps the pitch clear of the point where roll and
    // yaw merge.
    std::uniform_real_distribution<double> ang(-1.4, 1.4);
    for (int i = 0; i < 200; ++i) {
        const PmRpy rpy{ang(rng), ang(rng), ang(rng)};
        PmQuaternion q;
        ASSERT_EQ(pmRpyQuatConvert(rpy, &q), 0);
        PmRpy back;
        pmQuatRpyConvert(q, &back);
        EXPECT_NEAR(back.roll, rpy.roll, 1e-9);
        EXPECT_NEAR(back.pitch, rpy.pitch, 1e-9);
        EXPECT_NEAR(back.yaw, rpy.yaw, 1e-9);

        // Yaw, pitch and roll are the same turns as z, y and x of the zyx form, so both routes
        // have to yield the same quaternion.
        const PmEulerZyx zyx{rpy.yaw, rpy.pitch, rpy.roll};
        PmQuaternion q2;
        pmZyxQuatConvert(zyx, &q2);
        EXPECT_EQ(pmQuatQuatCompare(q, q2), 1);
        PmEulerZyx zyxBack;
        pmQuatZyxConvert(q2, &zyxBack);
        EXPECT_NEAR(zyxBack.x, zyx.x, 1e-9);

        // y lies between 0.1 and 1.5. At 0 the two z angles could not be told apart, and a
        // negative y could come back as another triple for the same rotation.
        const PmEulerZyz zyz{ang(rng), std::fabs(ang(rng)) + 0.1, ang(rng)};
        PmRotationMatrix m;
        pmZyzMatConvert(zyz, &m);
        PmEulerZyz zyzBack;
        pmMatZyzConvert(m, &zyzBack);
        EXPECT_NEAR(zyzBack.z1, zyz.z1, 1e-9);
        EXPECT_NEAR(zyzBack.y, zyz.y, 1e-9);
        EXPECT_NEAR(zyzBack.z2, zyz.z2, 1e-9);

        PmRotationVector rv;
        // The remaining steps go through the rotation vector and compare with the quaternion and
        // matrix reached directly from q.
        pmRpyRotConvert(rpy, &rv);
        PmQuaternion q3;
        pmRotQuatConvert(rv, &q3);
        EXPECT_EQ(pmQuatQuatCompare(q, q3), 1);
        PmRotationMatrix m2, m3;
        pmRotMatConvert(rv, &m2);
        pmQuatMatConvert(q, &m3);
        EXPECT_NEAR(m2.y.z, m3.y.z, 1e-9);
        PmRotationVector rv2;
        EXPECT_EQ(pmMatRotConvert(m2, &rv2), 0);
        EXPECT_NEAR(rv2.s, rv.s, 1e-9);
    }
}

TEST(PoseMathConvert, QuaternionMatrixQuaternionInvariant) {
    std::mt19937_64 rng(42);
    // Four normal samples scaled to unit length are spread evenly over all rotations.
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < 1000; ++i) {
        PmQuaternion q;
        pmQuatNorm({g(rng), g(rng), g(rng), g(rng)}, &q);
        // 20 of the 1000 rounds replace q, since random samples would almost never give s = 0.
        if (i % 50 == 0) // include half turns, where the scalar part vanishes
            pmQuatNorm({0, g(rng), g(rng), g(rng)}, &q);
        PmRotationMatrix m;
        pmQuatMatConvert(q, &m);
        EXPECT_EQ(pmMatIsNorm(m), 1);
        PmQuaternion back;
        ASSERT_EQ(pmMatQuatConvert(m, &back), 0);
        // Matrices do not tell q from -q, so the conversion settles on the one with non-negative
        // s.
        EXPECT_GE(back.s, 0.0);
        // Clear of zero, the non-negative s fixes the sign on both sides, and the components can
        // be compared directly.
        if (q.s > 1e-3) {
            ExpectQuat(back, q.s, q.x, q.y, q.z);
        } else {
            // Near a half turn q and -q are the same rotation.
            const double sign = back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1.0 : 1.0;
            ExpectQuat(back, q.s * sign, q.x * sign, q.y * sign, q.z * sign, 1e-12);
        }
    }
}

TEST(PoseMathOps, RotationMatrixPoseEdges) {
    PmRotationVector r;
    // Unlike the isNorm calls on vectors, the matrix check sets pmErrno to 0 even when the answer
    // is no, and the pose comparison leaves its own answer there, 1 or 0.
    RunStatusTable({
        {"rot division by 0",
         [&] {
             return pmRotScalDiv({1, 0, 0, 1}, 0.0, &r);
         },
         -3, -3},
        {"rot norm of zero axis",
         [&] {
             return pmRotNorm({1, 0, 0, 0}, &r);
         },
         -3, -3},
        {"rot norm tiny angle",
         [&] {
             // Too small an angle counts as no rotation, which is a valid result and not an error.
             return pmRotNorm({0.0000001, 3, 0, 0}, &r);
         },
         0, 0},
        {"rot isNorm no angle",
         [] {
             // Without an angle the axis has no meaning, so its length 5 does not matter.
             return pmRotIsNorm({0, 5, 0, 0});
         },
         1, 99},
        // Two-sided: angle 1 about the zero axis is not normalised.
        {"rot isNorm zero axis",
         [] {
             return pmRotIsNorm({1, 0, 0, 0});
         },
         0, 99},
        {"rot isNorm long axis",
         [] {
             return pmRotIsNorm({1, 0, 0, 2});
         },
         0, 99},
        {"rot isNorm unit axis",
         [] {
             return pmRotIsNorm({1, 0, 1, 0});
         },
         1, 99},
        {"mat isNorm identity",
         [] {
             return pmMatIsNorm({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
         },
         1, 0},
        {"mat isNorm reflection",
         [] {
             // The columns are unit length and perpendicular, but x cross y is +z and not the -z
             // given, so this is no rotation.
             return pmMatIsNorm({{1, 0, 0}, {0, 1, 0}, {0, 0, -1}});
         },
         0, 0},
        {"mat isNorm zero column",
         [] {
             return pmMatIsNorm({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
         },
         0, 0},
        {"pose compare equal", [] { return pmPosePoseCompare(Pose(1, 2, 3), Pose(1, 2, 3)); }, 1,
         1},
        {"pose compare different", [] { return pmPosePoseCompare(Pose(1, 2, 3), Pose(1, 2, 4)); },
         0, 0},
    });
    // Dividing by 0 puts kBig in the angle.
    pmRotScalDiv({1, 0, 0, 1}, 0.0, &r);
    EXPECT_EQ(r.s, kBig);
    // Only the axis is scaled; the angle stays 0.5.
    pmRotNorm({0.5, 0, 0, 2}, &r);
    EXPECT_EQ(r.s, 0.5);
    ExpectCart({r.x, r.y, r.z}, 0, 0, 1, 0);
    pmRotNorm({0.0000001, 3, 0, 0}, &r);
    EXPECT_EQ(r.s, 0.0);
    EXPECT_EQ(r.x, 0.0);
    // The failed call still writes its output: an angle of 0, so no rotation.
    pmRotNorm({1, 0, 0, 0}, &r);
    EXPECT_EQ(r.s, 0.0);

    const PmRotationMatrix odd{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    PmRotationMatrix m;
    // Normalising a matrix is not provided, yet the input is copied to the output next to the -2.
    EXPECT_EQ(pmMatNorm(odd, &m), -2);
    EXPECT_EQ(m.y.y, 5.0);
    EXPECT_EQ(m.z.x, 7.0);

    const double h = std::sqrt(0.5);
    // A quarter turn about x plus a shift, so an error in the order of rotation and translation
    // would show.
    const PmPose p = Pose(1, -2, 3, {h, h, 0, 0});
    PmPose pi, id;
    pmPoseInv(p, &pi);
    // A pose times its inverse has to give the identity, for both the rotation and the shift.
    EXPECT_EQ(pmPosePoseMult(p, pi, &id), 0);
    ExpectCart(id.translation, 0, 0, 0);
    ExpectQuat(id.rotation, 1, 0, 0, 0);

    // Composition applies the second pose first; homogeneous form agrees.
    const PmPose p2 = Pose(0.5, 0, -1, {std::cos(0.2), 0, std::sin(0.2), 0});
    PmPose p12;
    pmPosePoseMult(p, p2, &p12);
    PmCartesian a, b, c;
    pmPoseCartMult(p2, {1, 2, 3}, &a);
    pmPoseCartMult(p, a, &b);
    // b was reached by applying p2 and then p; the composed pose has to take (1, 2, 3) to the same
    // point in one step.
    pmPoseCartMult(p12, {1, 2, 3}, &c);
    ExpectCart(c, b.x, b.y, b.z);
    PmHomogeneous hm, hinv;
    pmPoseHomConvert(p, &hm);
    pmHomInv(hm, &hinv);
    PmCartesian back;
    // b is p applied to a, so the inverse homogeneous form must lead back to a: rotate first, then
    // add its translation.
    pmMatCartMult(hinv.rotation, b, &back);
    pmCartCartAdd(back, hinv.translation, &back);
    ExpectCart(back, a.x, a.y, a.z);
    PmPose fromHom;
    EXPECT_EQ(pmHomPoseConvert(hm, &fromHom), 0);
    EXPECT_EQ(pmPosePoseCompare(fromHom, p), 1);
    PmRotationMatrix mi, prod;
    pmMatInv(hm.rotation, &mi);
    pmMatMatMult(hm.rotation, mi, &prod);
    // A matrix times its inverse must still be a rotation, and its first column must be the x
    // axis.
    EXPECT_EQ(pmMatIsNorm(prod), 1);
    ExpectCart(prod.x, 1, 0, 0);
}

} // namespace
