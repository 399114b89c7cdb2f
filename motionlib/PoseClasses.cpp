/*
 * Turns calls on the pose classes into calls on the pm record functions. Arguments become plain
 * records through the conversion operators, a pm function fills a local record, and the record
 * constructors carry the result back as it stands, so normalising happens just in the four-number
 * rotation constructors and where norm is asked for. Component-wise vector arithmetic is done here
 * directly. The classes share one fallback double and one fallback vector for bad indices, and the
 * homogeneous transform uses that double to present its bottom row. Lines and circles need init
 * before point, since point samples what init stored.
 */
#include "motionlib/PoseClasses.h"

namespace {

// The shared out-of-range element: one process-wide value, so a write through
// one out-of-range index is seen by every later one.
double noElement = 0.0;

// A function-local static is built on first use, so the reference is valid even for a caller that
// runs during start-up. It is a second fallback beside noElement because a matrix index must yield
// a whole column, which is then indexed again.
PM_CARTESIAN& NoColumn() {
    static PM_CARTESIAN zero;
    return zero;
}

} // namespace

PM_CARTESIAN::PM_CARTESIAN(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

// The cylindrical argument turns into its record through its conversion operator. The assignment
// then copies the three results into this object, which the member initialisers have not touched.
// The status is dropped here, so a caller who cares reads pmErrno straight afterwards.
PM_CARTESIAN::PM_CARTESIAN(const PM_CYLINDRICAL& c) {
    PmCartesian v;
    pmCylCartConvert(c, &v);
    *this = PM_CARTESIAN(v);
}

PM_CARTESIAN::PM_CARTESIAN(const PM_SPHERICAL& s) {
    PmCartesian v;
    pmSphCartConvert(s, &v);
    *this = PM_CARTESIAN(v);
}

// Returns a copy, not a reference, like the other assignment operators here. Chained assignment
// works, but a change made to the result of an assignment touches a temporary and not this object.
PM_CARTESIAN PM_CARTESIAN::operator=(const PM_CARTESIAN& v) {
    x = v.x, y = v.y, z = v.z;
    return *this;
}

// The returned reference is writable, so v[1] = 5.0 sets y. Index 3 or -1 yields the shared
// fallback instead of failing, and a write there leaves the vector unchanged.
double& PM_CARTESIAN::operator[](int n) {
    switch (n) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    default:
        return noElement;
    }
}

PM_SPHERICAL::PM_SPHERICAL(double t, double p, double r_) : theta(t), phi(p), r(r_) {}

PM_SPHERICAL::PM_SPHERICAL(const PM_CARTESIAN& v) {
    PmSpherical s;
    pmCartSphConvert(v, &s);
    theta = s.theta, phi = s.phi, r = s.r;
}

PM_SPHERICAL::PM_SPHERICAL(const PM_CYLINDRICAL& c) {
    PmSpherical s;
    pmCylSphConvert(c, &s);
    theta = s.theta, phi = s.phi, r = s.r;
}

PM_SPHERICAL PM_SPHERICAL::operator=(const PM_SPHERICAL& s) {
    theta = s.theta, phi = s.phi, r = s.r;
    return *this;
}

// Index order is theta, phi, r, the same as the constructor and the record. Cylindrical
// coordinates have r at index 1 instead, so indices do not carry over between the two.
double& PM_SPHERICAL::operator[](int n) {
    switch (n) {
    case 0:
        return theta;
    case 1:
        return phi;
    case 2:
        return r;
    default:
        return noElement;
    }
}

PM_CYLINDRICAL::PM_CYLINDRICAL(double t, double r_, double z_) : theta(t), r(r_), z(z_) {}

PM_CYLINDRICAL::PM_CYLINDRICAL(const PM_CARTESIAN& v) {
    PmCylindrical c;
    pmCartCylConvert(v, &c);
    theta = c.theta, r = c.r, z = c.z;
}

PM_CYLINDRICAL::PM_CYLINDRICAL(const PM_SPHERICAL& s) {
    PmCylindrical c;
    pmSphCylConvert(s, &c);
    theta = c.theta, r = c.r, z = c.z;
}

PM_CYLINDRICAL PM_CYLINDRICAL::operator=(const PM_CYLINDRICAL& c) {
    theta = c.theta, r = c.r, z = c.z;
    return *this;
}

double& PM_CYLINDRICAL::operator[](int n) {
    switch (n) {
    case 0:
        return theta;
    case 1:
        return r;
    case 2:
        return z;
    default:
        return noElement;
    }
}

// Goes through pmRotNorm, unlike the constructor that takes a record, which copies the four
// numbers untouched. Use the record form when values must survive exactly.
PM_ROTATION_VECTOR::PM_ROTATION_VECTOR(double s_, double x_, double y_, double z_) {
    PmRotationVector r;
    pmRotNorm({s_, x_, y_, z_}, &r);
    s = r.s, x = r.x, y = r.y, z = r.z;
}

PM_ROTATION_VECTOR::PM_ROTATION_VECTOR(const PM_QUATERNION& q) {
    PmRotationVector r;
    pmQuatRotConvert(q, &r);
    s = r.s, x = r.x, y = r.y, z = r.z;
}

PM_ROTATION_VECTOR PM_ROTATION_VECTOR::operator=(const PM_ROTATION_VECTOR& r) {
    s = r.s, x = r.x, y = r.y, z = r.z;
    return *this;
}

double& PM_ROTATION_VECTOR::operator[](int n) {
    switch (n) {
    case 0:
        return s;
    case 1:
        return x;
    case 2:
        return y;
    case 3:
        return z;
    default:
        return noElement;
    }
}

// The nine numbers are grouped by column: xx, xy, xz fill column x. No orthogonality check is
// made; norm or isNorm must be called for that.
PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(double xx, double xy, double xz, double yx, double yy,
                                       double yz, double zx, double zy, double zz)
    : x(xx, xy, xz), y(yx, yy, yz), z(zx, zy, zz) {}

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(PM_CARTESIAN x_, PM_CARTESIAN y_, PM_CARTESIAN z_)
    : x(x_), y(y_), z(z_) {}

namespace {
// Shared last step of the converting constructors. The columns were already default-built as zero
// vectors, and each is replaced here from the record column of the same name.
void Assign(PM_ROTATION_MATRIX* target, const PmRotationMatrix& m) {
    target->x = PM_CARTESIAN(m.x);
    target->y = PM_CARTESIAN(m.y);
    target->z = PM_CARTESIAN(m.z);
}
} // namespace

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(const PM_ROTATION_VECTOR& r) {
    PmRotationMatrix m;
    pmRotMatConvert(r, &m);
    Assign(this, m);
}

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(const PM_QUATERNION& q) {
    PmRotationMatrix m;
    pmQuatMatConvert(q, &m);
    Assign(this, m);
}

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(const PM_RPY& rpy) {
    PmRotationMatrix m;
    pmRpyMatConvert(rpy, &m);
    Assign(this, m);
}

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(const PM_EULER_ZYZ& zyz) {
    PmRotationMatrix m;
    pmZyzMatConvert(zyz, &m);
    Assign(this, m);
}

PM_ROTATION_MATRIX::PM_ROTATION_MATRIX(const PM_EULER_ZYX& zyx) {
    PmRotationMatrix m;
    pmZyxMatConvert(zyx, &m);
    Assign(this, m);
}

PM_ROTATION_MATRIX PM_ROTATION_MATRIX::operator=(const PM_ROTATION_MATRIX& m) {
    x = m.x, y = m.y, z = m.z;
    return *this;
}

// The first index picks a column and the second a row, so m[1][2] is y.z, the third entry of the
// second column. A bad first index still allows a second one: m[5][1] reads the y of the shared
// zero vector.
PM_CARTESIAN& PM_ROTATION_MATRIX::operator[](int n) {
    switch (n) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    default:
        return NoColumn();
    }
}

namespace {
// Copies component by component with no normalising, so the sign and length that the conversion
// produced are what the object holds.
void Assign(PM_QUATERNION* target, const PmQuaternion& q) {
    target->s = q.s, target->x = q.x, target->y = q.y, target->z = q.z;
}
} // namespace

PM_QUATERNION::PM_QUATERNION(double s_, double x_, double y_, double z_) {
    PmQuaternion q;
    pmQuatNorm({s_, x_, y_, z_}, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(const PM_ROTATION_VECTOR& r) {
    PmQuaternion q;
    pmRotQuatConvert(r, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(const PM_ROTATION_MATRIX& m) {
    PmQuaternion q;
    pmMatQuatConvert(m, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(const PM_EULER_ZYZ& zyz) {
    PmQuaternion q;
    pmZyzQuatConvert(zyz, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(const PM_EULER_ZYX& zyx) {
    PmQuaternion q;
    pmZyxQuatConvert(zyx, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(const PM_RPY& rpy) {
    PmQuaternion q;
    pmRpyQuatConvert(rpy, &q);
    Assign(this, q);
}

PM_QUATERNION::PM_QUATERNION(PM_AXIS axis, double angle) {
    // An invalid axis gets no vector part from the conversion: the object is
    // the identity rather than a half-written quaternion.
    PmQuaternion q{1.0, 0.0, 0.0, 0.0};
    if (pmAxisAngleQuatConvert(axis, angle, &q) != 0)
        q = {1.0, 0.0, 0.0, 0.0};
    Assign(this, q);
}

PM_QUATERNION PM_QUATERNION::operator=(const PM_QUATERNION& q) {
    s = q.s, x = q.x, y = q.y, z = q.z;
    return *this;
}

double& PM_QUATERNION::operator[](int n) {
    switch (n) {
    case 0:
        return s;
    case 1:
        return x;
    case 2:
        return y;
    case 3:
        return z;
    default:
        return noElement;
    }
}

// Multiplies on the right, so the extra turn is about the axis as already rotated by this
// quaternion. The product lands in a local record first and is taken over on success alone, so an
// invalid axis leaves the object unchanged. The method returns nothing, and the function called
// hands its status back without passing it to Store.
void PM_QUATERNION::axisAngleMult(PM_AXIS axis, double angle) {
    PmQuaternion q;
    if (pmQuatAxisAngleMult(*this, axis, angle, &q) == 0)
        Assign(this, q);
}

PM_EULER_ZYZ::PM_EULER_ZYZ(double a, double b, double c) : z1(a), y(b), z2(c) {}

PM_EULER_ZYZ::PM_EULER_ZYZ(const PM_QUATERNION& q) {
    PmEulerZyz e;
    pmQuatZyzConvert(q, &e);
    z1 = e.z1, y = e.y, z2 = e.z2;
}

PM_EULER_ZYZ::PM_EULER_ZYZ(const PM_ROTATION_MATRIX& m) {
    PmEulerZyz e;
    pmMatZyzConvert(m, &e);
    z1 = e.z1, y = e.y, z2 = e.z2;
}

PM_EULER_ZYZ PM_EULER_ZYZ::operator=(const PM_EULER_ZYZ& e) {
    z1 = e.z1, y = e.y, z2 = e.z2;
    return *this;
}

// Indices follow the order of the name: 0 and 2 are the two z angles, 1 the y angle between them.
double& PM_EULER_ZYZ::operator[](int n) {
    switch (n) {
    case 0:
        return z1;
    case 1:
        return y;
    case 2:
        return z2;
    default:
        return noElement;
    }
}

PM_EULER_ZYX::PM_EULER_ZYX(double a, double b, double c) : z(a), y(b), x(c) {}

PM_EULER_ZYX::PM_EULER_ZYX(const PM_QUATERNION& q) {
    PmEulerZyx e;
    pmQuatZyxConvert(q, &e);
    z = e.z, y = e.y, x = e.x;
}

PM_EULER_ZYX::PM_EULER_ZYX(const PM_ROTATION_MATRIX& m) {
    PmEulerZyx e;
    pmMatZyxConvert(m, &e);
    z = e.z, y = e.y, x = e.x;
}

PM_EULER_ZYX PM_EULER_ZYX::operator=(const PM_EULER_ZYX& e) {
    z = e.z, y = e.y, x = e.x;
    return *this;
}

// Index 0 is z and index 2 is x, the reverse of a Cartesian vector. Code that loops over both
// types with one index mixes up the axes.
double& PM_EULER_ZYX::operator[](int n) {
    switch (n) {
    case 0:
        return z;
    case 1:
        return y;
    case 2:
        return x;
    default:
        return noElement;
    }
}

PM_RPY::PM_RPY(double r, double p, double y_) : roll(r), pitch(p), yaw(y_) {}

PM_RPY::PM_RPY(const PM_QUATERNION& q) {
    PmRpy e;
    pmQuatRpyConvert(q, &e);
    roll = e.roll, pitch = e.pitch, yaw = e.yaw;
}

PM_RPY::PM_RPY(const PM_ROTATION_MATRIX& m) {
    PmRpy e;
    pmMatRpyConvert(m, &e);
    roll = e.roll, pitch = e.pitch, yaw = e.yaw;
}

PM_RPY PM_RPY::operator=(const PM_RPY& r) {
    roll = r.roll, pitch = r.pitch, yaw = r.yaw;
    return *this;
}

double& PM_RPY::operator[](int n) {
    switch (n) {
    case 0:
        return roll;
    case 1:
        return pitch;
    case 2:
        return yaw;
    default:
        return noElement;
    }
}

PM_POSE::PM_POSE(PM_CARTESIAN t, PM_QUATERNION r) : translation(t), rotation(r) {}

// The rotation starts as the identity from its default constructor and its fields are then set one
// by one. This avoids the four-number quaternion constructor, which would normalise: a rotation
// given as (2, 0, 0, 0) stays 2 here.
PM_POSE::PM_POSE(double tx, double ty, double tz, double rs, double rx, double ry, double rz)
    : translation(tx, ty, tz) {
    rotation.s = rs, rotation.x = rx, rotation.y = ry, rotation.z = rz;
}

PM_POSE::PM_POSE(const PM_HOMOGENEOUS& h) {
    PmPose p;
    pmHomPoseConvert(h, &p);
    *this = PM_POSE(p);
}

PM_POSE PM_POSE::operator=(const PM_POSE& p) {
    translation = p.translation;
    rotation = p.rotation;
    return *this;
}

// Treats the pose as seven numbers: 0 to 2 are the translation, 3 to 6 the quaternion starting
// with s. For example, index 4 becomes rotation[1], which is x. The offset of 3 must match the
// length of the translation.
double& PM_POSE::operator[](int n) {
    if (n >= 0 && n <= 2)
        return translation[n];
    if (n >= 3 && n <= 6)
        return rotation[n - 3];
    return noElement;
}

PM_HOMOGENEOUS::PM_HOMOGENEOUS(PM_CARTESIAN t, PM_ROTATION_MATRIX r)
    : translation(t), rotation(r) {}

PM_HOMOGENEOUS::PM_HOMOGENEOUS(const PM_POSE& p) {
    PmHomogeneous h;
    pmPoseHomConvert(p, &h);
    *this = PM_HOMOGENEOUS(h);
}

PM_HOMOGENEOUS PM_HOMOGENEOUS::operator=(const PM_HOMOGENEOUS& h) {
    translation = h.translation;
    rotation = h.rotation;
    return *this;
}

// Makes the transform read like a 4 by 4 matrix although the bottom row is not stored. In h[3][3]
// the first index sets noElement to 1 and returns the translation; the second is out of range for
// a vector and so reads that 1. In h[0][3] it reads 0 the same way. The value lasts until the next
// column lookup on any transform, so copy it at once instead of keeping the reference. The default
// case leaves noElement as it was.
PM_CARTESIAN& PM_HOMOGENEOUS::operator[](int n) {
    switch (n) {
    case 0:
        noElement = 0.0;
        return rotation.x;
    case 1:
        noElement = 0.0;
        return rotation.y;
    case 2:
        noElement = 0.0;
        return rotation.z;
    case 3:
        noElement = 1.0;
        return translation;
    default:
        return NoColumn();
    }
}

// The public members are refreshed from line_ whatever the status, so they mirror the record even
// after a failure. They are copies: changing start or end later does not move the line, and init
// must be called again.
int PM_LINE::init(PM_POSE s, PM_POSE e) {
    const int status = pmLineInit(&line_, s, e);
    start = PM_POSE(line_.start);
    end = PM_POSE(line_.end);
    direction = PM_CARTESIAN(line_.direction);
    return status;
}

int PM_LINE::point(double len, PM_POSE* out) {
    // Starting from the caller's pose means that anything pmLinePoint leaves unwritten keeps its
    // old value when p is copied back. It also means out must point to a valid pose before the
    // call.
    PmPose p = *out;
    const int status = pmLinePoint(&line_, len, &p);
    *out = PM_POSE(p);
    return status;
}

int PM_CIRCLE::init(PM_POSE s, PM_POSE e, PM_CARTESIAN c, PM_CARTESIAN n, int turn) {
    // Unlike PM_LINE, no record is kept; the public members are the state. Seeding the record with
    // them keeps their old values in whatever pmCircleInit does not write. The initialiser is
    // positional, so its order must follow the fields of PmCircle, here and in point.
    PmCircle circle{center, normal, radialStart, radialPerp, helix, radius, angle, spiral};
    const int status = pmCircleInit(&circle, s, e, c, n, turn);
    center = PM_CARTESIAN(circle.center);
    normal = PM_CARTESIAN(circle.normal);
    radialStart = PM_CARTESIAN(circle.radialStart);
    radialPerp = PM_CARTESIAN(circle.radialPerp);
    helix = PM_CARTESIAN(circle.helix);
    radius = circle.radius;
    angle = circle.angle;
    spiral = circle.spiral;
    return status;
}

int PM_CIRCLE::point(double a, PM_POSE* out) {
    // Rebuilt from the public members at each call, so an edit to radius or center affects the
    // next point, with no new init.
    const PmCircle circle{center, normal, radialStart, radialPerp, helix, radius, angle, spiral};
    PmPose p = *out;
    const int status = pmCirclePoint(&circle, a, &p);
    out->translation = PM_CARTESIAN(p.translation);
    return status;
}

double dot(PM_CARTESIAN a, PM_CARTESIAN b) {
    double d;
    pmCartCartDot(a, b, &d);
    return d;
}

PM_CARTESIAN cross(PM_CARTESIAN a, PM_CARTESIAN b) {
    PmCartesian c;
    pmCartCartCross(a, b, &c);
    return c;
}

// A zero vector has no direction: the components come back as DBL_MAX_PM with PM_ERR_NORM as the
// status. Check pmErrno before using the result if v can be zero.
PM_CARTESIAN unit(PM_CARTESIAN v) {
    PmCartesian u;
    pmCartUnit(v, &u);
    return u;
}

PM_QUATERNION norm(PM_QUATERNION q) {
    PmQuaternion r;
    pmQuatNorm(q, &r);
    return r;
}

PM_ROTATION_VECTOR norm(PM_ROTATION_VECTOR r) {
    PmRotationVector o;
    pmRotNorm(r, &o);
    return o;
}

PM_ROTATION_MATRIX norm(PM_ROTATION_MATRIX m) {
    PmRotationMatrix o;
    pmMatNorm(m, &o);
    return o;
}

int isNorm(PM_CARTESIAN v) {
    return pmCartIsNorm(v);
}

int isNorm(PM_QUATERNION q) {
    return pmQuatIsNorm(q);
}

int isNorm(PM_ROTATION_VECTOR r) {
    return pmRotIsNorm(r);
}

int isNorm(PM_ROTATION_MATRIX m) {
    return pmMatIsNorm(m);
}

double mag(PM_CARTESIAN v) {
    double d;
    pmCartMag(v, &d);
    return d;
}

double disp(PM_CARTESIAN a, PM_CARTESIAN b) {
    double d;
    pmCartCartDisp(a, b, &d);
    return d;
}

// Divides by the squared length, so that dot(v, inv(v)) is 1 up to rounding: (0, 0, 2) gives (0,
// 0, 0.5).
PM_CARTESIAN inv(PM_CARTESIAN v) {
    PmCartesian o;
    pmCartInv(v, &o);
    return o;
}

PM_ROTATION_MATRIX inv(PM_ROTATION_MATRIX m) {
    PmRotationMatrix o;
    pmMatInv(m, &o);
    return o;
}

PM_QUATERNION inv(PM_QUATERNION q) {
    PmQuaternion o;
    pmQuatInv(q, &o);
    return o;
}

PM_POSE inv(PM_POSE p) {
    PmPose o;
    pmPoseInv(p, &o);
    return o;
}

PM_HOMOGENEOUS inv(PM_HOMOGENEOUS h) {
    PmHomogeneous o;
    pmHomInv(h, &o);
    return o;
}

// The part of a along b. The length of b does not matter: (3, 4, 0) onto (2, 0, 0) uses the
// direction (1, 0, 0) and gives (3, 0, 0).
PM_CARTESIAN proj(PM_CARTESIAN a, PM_CARTESIAN b) {
    PmCartesian o;
    pmCartCartProj(a, b, &o);
    return o;
}

PM_CARTESIAN operator+(PM_CARTESIAN a) {
    return a;
}

PM_CARTESIAN operator-(PM_CARTESIAN a) {
    return PM_CARTESIAN(-a.x, -a.y, -a.z);
}

PM_QUATERNION operator+(PM_QUATERNION q) {
    return q;
}

// Minus means the opposite rotation, not four negated components, which would still be the same
// rotation. (0.6, 0.8, 0, 0) becomes (0.6, -0.8, 0, 0).
PM_QUATERNION operator-(PM_QUATERNION q) {
    return inv(q);
}

PM_POSE operator+(PM_POSE p) {
    return p;
}

PM_POSE operator-(PM_POSE p) {
    return inv(p);
}

// The component-wise vector operators compute in place and do not touch pmErrno, so an earlier
// error stays readable after them.
PM_CARTESIAN operator+(PM_CARTESIAN a, PM_CARTESIAN b) {
    return PM_CARTESIAN(a.x + b.x, a.y + b.y, a.z + b.z);
}

PM_CARTESIAN operator-(PM_CARTESIAN a, PM_CARTESIAN b) {
    return PM_CARTESIAN(a.x - b.x, a.y - b.y, a.z - b.z);
}

PM_CARTESIAN operator*(PM_CARTESIAN a, double s) {
    return PM_CARTESIAN(a.x * s, a.y * s, a.z * s);
}

PM_CARTESIAN operator*(double s, PM_CARTESIAN a) {
    return PM_CARTESIAN(a.x * s, a.y * s, a.z * s);
}

// Differs from pmCartScalDiv, which catches a zero divisor and reports PM_ERR_DIV.
PM_CARTESIAN operator/(PM_CARTESIAN a, double s) {
    return PM_CARTESIAN(a.x / s, a.y / s, a.z / s);
}

// Scales the angle of the rotation and keeps its axis: a quarter turn about Z times 0.5 is an
// eighth turn about Z.
PM_QUATERNION operator*(PM_QUATERNION q, double s) {
    PmQuaternion o;
    pmQuatScalMult(q, s, &o);
    return o;
}

PM_QUATERNION operator*(double s, PM_QUATERNION q) {
    return q * s;
}

PM_QUATERNION operator/(PM_QUATERNION q, double s) {
    PmQuaternion o;
    pmQuatScalMult(q, 1.0 / s, &o);
    pmErrno.store(0, std::memory_order_relaxed);
    return o;
}

PM_CARTESIAN operator*(PM_QUATERNION q, PM_CARTESIAN a) {
    PmCartesian o;
    pmQuatCartMult(q, a, &o);
    return o;
}

// The right factor acts first: for unit quaternions (q1 * q2) * a equals q1 * (q2 * a) within
// rounding. Swapping the factors generally changes the result.
PM_QUATERNION operator*(PM_QUATERNION q1, PM_QUATERNION q2) {
    PmQuaternion o;
    pmQuatQuatMult(q1, q2, &o);
    return o;
}

PM_ROTATION_MATRIX operator*(PM_ROTATION_MATRIX m1, PM_ROTATION_MATRIX m2) {
    PmRotationMatrix o;
    pmMatMatMult(m1, m2, &o);
    return o;
}

PM_POSE operator*(PM_POSE p1, PM_POSE p2) {
    PmPose o;
    pmPosePoseMult(p1, p2, &o);
    return o;
}

PM_CARTESIAN operator*(PM_POSE p, PM_CARTESIAN a) {
    PmCartesian o;
    pmPoseCartMult(p, a, &o);
    return o;
}

// Equal means within PM_TOLERANCE, so equality does not chain: a can equal b and b equal c while a
// and c differ. Do not use it as a key comparison.
int operator==(PM_CARTESIAN a, PM_CARTESIAN b) {
    return pmCartCartCompare(a, b);
}

int operator==(PM_QUATERNION q1, PM_QUATERNION q2) {
    return pmQuatQuatCompare(q1, q2);
}

int operator==(PM_POSE p1, PM_POSE p2) {
    return pmPosePoseCompare(p1, p2);
}

// Negates the same comparison that == uses, so the two operators cannot disagree. A NaN component
// makes the vectors unequal, even to themselves.
int operator!=(PM_CARTESIAN a, PM_CARTESIAN b) {
    return !pmCartCartCompare(a, b);
}

int operator!=(PM_QUATERNION q1, PM_QUATERNION q2) {
    return !pmQuatQuatCompare(q1, q2);
}

int operator!=(PM_POSE p1, PM_POSE p2) {
    return !pmPosePoseCompare(p1, p2);
}
