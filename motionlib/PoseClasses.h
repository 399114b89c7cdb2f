#pragma once
// Value classes with operators over the pose records. Each member copies the
// object into its record, calls the record function and copies the result
// back; constructors and operators return no status, the status of the
// underlying function is left in pmErrno.
//
// Indexed access out of range returns shared process-wide fallbacks: one
// double and one zero vector. Writing through either changes it for every
// later out-of-range access.
//
// Threads: one interpreting thread at a time (the fallbacks and pmErrno are
// shared and unguarded).

#include "motionlib/PoseMath.h"

struct PM_CARTESIAN;
struct PM_SPHERICAL;
struct PM_CYLINDRICAL;
struct PM_ROTATION_VECTOR;
struct PM_ROTATION_MATRIX;
struct PM_QUATERNION;
struct PM_EULER_ZYZ;
struct PM_EULER_ZYX;
struct PM_RPY;
struct PM_POSE;
struct PM_HOMOGENEOUS;

struct PM_CARTESIAN {
    PM_CARTESIAN() : x(0.0), y(0.0), z(0.0) {}
    PM_CARTESIAN(double x, double y, double z);
    PM_CARTESIAN(const PM_CYLINDRICAL& c);
    PM_CARTESIAN(const PM_SPHERICAL& s);
    PM_CARTESIAN(const PmCartesian& v) : x(v.x), y(v.y), z(v.z) {}
    PM_CARTESIAN(const PM_CARTESIAN&) = default;
    PM_CARTESIAN operator=(const PM_CARTESIAN& v);
    double& operator[](int n);
    operator PmCartesian() const { return {x, y, z}; }

    double x, y, z;
};

struct PM_SPHERICAL {
    PM_SPHERICAL() : theta(0.0), phi(0.0), r(0.0) {}
    PM_SPHERICAL(double theta, double phi, double r);
    PM_SPHERICAL(const PM_CARTESIAN& v);
    PM_SPHERICAL(const PM_CYLINDRICAL& c);
    PM_SPHERICAL(const PM_SPHERICAL&) = default;
    PM_SPHERICAL operator=(const PM_SPHERICAL& s);
    double& operator[](int n);
    operator PmSpherical() const { return {theta, phi, r}; }

    double theta, phi, r;
};

struct PM_CYLINDRICAL {
    PM_CYLINDRICAL() : theta(0.0), r(0.0), z(0.0) {}
    PM_CYLINDRICAL(double theta, double r, double z);
    PM_CYLINDRICAL(const PM_CARTESIAN& v);
    PM_CYLINDRICAL(const PM_SPHERICAL& s);
    PM_CYLINDRICAL(const PM_CYLINDRICAL&) = default;
    PM_CYLINDRICAL operator=(const PM_CYLINDRICAL& c);
    double& operator[](int n);
    operator PmCylindrical() const { return {theta, r, z}; }

    double theta, r, z;
};

struct PM_ROTATION_VECTOR {
    PM_ROTATION_VECTOR() : s(0.0), x(0.0), y(0.0), z(0.0) {}
    // Normalised: the axis is scaled to unit length.
    PM_ROTATION_VECTOR(double s, double x, double y, double z);
    PM_ROTATION_VECTOR(const PM_QUATERNION& q);
    PM_ROTATION_VECTOR(const PmRotationVector& r) : s(r.s), x(r.x), y(r.y), z(r.z) {}
    PM_ROTATION_VECTOR(const PM_ROTATION_VECTOR&) = default;
    PM_ROTATION_VECTOR operator=(const PM_ROTATION_VECTOR& r);
    double& operator[](int n);
    operator PmRotationVector() const { return {s, x, y, z}; }

    double s, x, y, z;
};

struct PM_ROTATION_MATRIX {
    PM_ROTATION_MATRIX() : x(1.0, 0.0, 0.0), y(0.0, 1.0, 0.0), z(0.0, 0.0, 1.0) {}
    // Column by column, kept as given.
    PM_ROTATION_MATRIX(double xx, double xy, double xz, double yx, double yy, double yz, double zx,
                       double zy, double zz);
    PM_ROTATION_MATRIX(PM_CARTESIAN x, PM_CARTESIAN y, PM_CARTESIAN z);
    PM_ROTATION_MATRIX(const PM_ROTATION_VECTOR& r);
    PM_ROTATION_MATRIX(const PM_QUATERNION& q);
    PM_ROTATION_MATRIX(const PM_RPY& rpy);
    PM_ROTATION_MATRIX(const PM_EULER_ZYZ& zyz);
    PM_ROTATION_MATRIX(const PM_EULER_ZYX& zyx);
    PM_ROTATION_MATRIX(const PmRotationMatrix& m) : x(m.x), y(m.y), z(m.z) {}
    PM_ROTATION_MATRIX(const PM_ROTATION_MATRIX&) = default;
    PM_ROTATION_MATRIX operator=(const PM_ROTATION_MATRIX& m);
    PM_CARTESIAN& operator[](int n);
    operator PmRotationMatrix() const { return {x, y, z}; }

    PM_CARTESIAN x, y, z;
};

struct PM_QUATERNION {
    PM_QUATERNION() : s(1.0), x(0.0), y(0.0), z(0.0) {}
    // Normalised to unit length with s >= 0; (0, 0, 0, 0) becomes the identity.
    PM_QUATERNION(double s, double x, double y, double z);
    PM_QUATERNION(const PM_ROTATION_VECTOR& r);
    PM_QUATERNION(const PM_ROTATION_MATRIX& m);
    PM_QUATERNION(const PM_EULER_ZYZ& zyz);
    PM_QUATERNION(const PM_EULER_ZYX& zyx);
    PM_QUATERNION(const PM_RPY& rpy);
    // An axis outside X, Y, Z leaves the identity.
    PM_QUATERNION(PM_AXIS axis, double angle);
    PM_QUATERNION(const PmQuaternion& q) : s(q.s), x(q.x), y(q.y), z(q.z) {}
    PM_QUATERNION(const PM_QUATERNION&) = default;
    PM_QUATERNION operator=(const PM_QUATERNION& q);
    double& operator[](int n);
    void axisAngleMult(PM_AXIS axis, double angle);
    operator PmQuaternion() const { return {s, x, y, z}; }

    double s, x, y, z;
};

struct PM_EULER_ZYZ {
    PM_EULER_ZYZ() : z1(0.0), y(0.0), z2(0.0) {}
    PM_EULER_ZYZ(double z1, double y, double z2);
    PM_EULER_ZYZ(const PM_QUATERNION& q);
    PM_EULER_ZYZ(const PM_ROTATION_MATRIX& m);
    PM_EULER_ZYZ(const PM_EULER_ZYZ&) = default;
    PM_EULER_ZYZ operator=(const PM_EULER_ZYZ& e);
    double& operator[](int n);
    operator PmEulerZyz() const { return {z1, y, z2}; }

    double z1, y, z2;
};

struct PM_EULER_ZYX {
    PM_EULER_ZYX() : z(0.0), y(0.0), x(0.0) {}
    PM_EULER_ZYX(double z, double y, double x);
    PM_EULER_ZYX(const PM_QUATERNION& q);
    PM_EULER_ZYX(const PM_ROTATION_MATRIX& m);
    PM_EULER_ZYX(const PM_EULER_ZYX&) = default;
    PM_EULER_ZYX operator=(const PM_EULER_ZYX& e);
    double& operator[](int n);
    operator PmEulerZyx() const { return {z, y, x}; }

    double z, y, x;
};

struct PM_RPY {
    PM_RPY() : roll(0.0), pitch(0.0), yaw(0.0) {}
    PM_RPY(double roll, double pitch, double yaw);
    PM_RPY(const PM_QUATERNION& q);
    PM_RPY(const PM_ROTATION_MATRIX& m);
    PM_RPY(const PM_RPY&) = default;
    PM_RPY operator=(const PM_RPY& r);
    double& operator[](int n);
    operator PmRpy() const { return {roll, pitch, yaw}; }

    double roll, pitch, yaw;
};

struct PM_POSE {
    PM_POSE() = default;
    PM_POSE(PM_CARTESIAN translation, PM_QUATERNION rotation);
    // Kept as given, without normalisation.
    PM_POSE(double tx, double ty, double tz, double rs, double rx, double ry, double rz);
    PM_POSE(const PM_HOMOGENEOUS& h);
    PM_POSE(const PmPose& p) : translation(p.translation), rotation(p.rotation) {}
    PM_POSE(const PM_POSE&) = default;
    PM_POSE operator=(const PM_POSE& p);
    double& operator[](int n);
    operator PmPose() const { return {translation, rotation}; }

    PM_CARTESIAN translation;
    PM_QUATERNION rotation;
};

struct PM_HOMOGENEOUS {
    PM_HOMOGENEOUS() = default;
    PM_HOMOGENEOUS(PM_CARTESIAN translation, PM_ROTATION_MATRIX rotation);
    PM_HOMOGENEOUS(const PM_POSE& p);
    PM_HOMOGENEOUS(const PmHomogeneous& h) : translation(h.translation), rotation(h.rotation) {}
    PM_HOMOGENEOUS(const PM_HOMOGENEOUS&) = default;
    PM_HOMOGENEOUS operator=(const PM_HOMOGENEOUS& h);
    // 0..2 rotation columns (fallback double set to 0), 3 the translation
    // (fallback double set to 1, the bottom-row entry), else the zero vector.
    PM_CARTESIAN& operator[](int n);
    operator PmHomogeneous() const { return {translation, rotation}; }

    PM_CARTESIAN translation;
    PM_ROTATION_MATRIX rotation;
};

// The whole line record is kept so that point() samples exactly what init
// computed; start, end and direction are its visible members.
struct PM_LINE {
    PM_LINE() = default;
    PM_LINE(const PM_LINE&) = default;
    int init(PM_POSE start, PM_POSE end);
    int point(double len, PM_POSE* out);

    PM_POSE start;
    PM_POSE end;
    PM_CARTESIAN direction;

private:
    PmLine line_{};
};

struct PM_CIRCLE {
    PM_CIRCLE() = default;
    PM_CIRCLE(const PM_CIRCLE&) = default;
    int init(PM_POSE start, PM_POSE end, PM_CARTESIAN center, PM_CARTESIAN normal, int turn);
    // Fills out->translation; out->rotation is left as it was.
    int point(double angle, PM_POSE* out);

    PM_CARTESIAN center;
    PM_CARTESIAN normal;
    PM_CARTESIAN radialStart;
    PM_CARTESIAN radialPerp;
    PM_CARTESIAN helix;
    double radius = 0.0;
    double angle = 0.0;
    double spiral = 0.0;
};

double dot(PM_CARTESIAN a, PM_CARTESIAN b);
PM_CARTESIAN cross(PM_CARTESIAN a, PM_CARTESIAN b);
PM_CARTESIAN unit(PM_CARTESIAN v);
PM_QUATERNION norm(PM_QUATERNION q);
PM_ROTATION_VECTOR norm(PM_ROTATION_VECTOR r);
PM_ROTATION_MATRIX norm(PM_ROTATION_MATRIX m);
int isNorm(PM_CARTESIAN v);
int isNorm(PM_QUATERNION q);
int isNorm(PM_ROTATION_VECTOR r);
int isNorm(PM_ROTATION_MATRIX m);
double mag(PM_CARTESIAN v);
double disp(PM_CARTESIAN a, PM_CARTESIAN b);
PM_CARTESIAN inv(PM_CARTESIAN v);
PM_ROTATION_MATRIX inv(PM_ROTATION_MATRIX m);
PM_QUATERNION inv(PM_QUATERNION q);
PM_POSE inv(PM_POSE p);
PM_HOMOGENEOUS inv(PM_HOMOGENEOUS h);
PM_CARTESIAN proj(PM_CARTESIAN a, PM_CARTESIAN b);

PM_CARTESIAN operator+(PM_CARTESIAN a);
PM_CARTESIAN operator-(PM_CARTESIAN a);
PM_QUATERNION operator+(PM_QUATERNION q);
PM_QUATERNION operator-(PM_QUATERNION q);
PM_POSE operator+(PM_POSE p);
PM_POSE operator-(PM_POSE p);
PM_CARTESIAN operator+(PM_CARTESIAN a, PM_CARTESIAN b);
PM_CARTESIAN operator-(PM_CARTESIAN a, PM_CARTESIAN b);
PM_CARTESIAN operator*(PM_CARTESIAN a, double s);
PM_CARTESIAN operator*(double s, PM_CARTESIAN a);
// No zero test: dividing by 0 gives what the floating-point unit gives.
PM_CARTESIAN operator/(PM_CARTESIAN a, double s);
PM_QUATERNION operator*(PM_QUATERNION q, double s);
PM_QUATERNION operator*(double s, PM_QUATERNION q);
// Leaves 0 in pmErrno even for s == 0.
PM_QUATERNION operator/(PM_QUATERNION q, double s);
PM_CARTESIAN operator*(PM_QUATERNION q, PM_CARTESIAN a);
PM_QUATERNION operator*(PM_QUATERNION q1, PM_QUATERNION q2);
PM_ROTATION_MATRIX operator*(PM_ROTATION_MATRIX m1, PM_ROTATION_MATRIX m2);
PM_POSE operator*(PM_POSE p1, PM_POSE p2);
PM_CARTESIAN operator*(PM_POSE p, PM_CARTESIAN a);
int operator==(PM_CARTESIAN a, PM_CARTESIAN b);
int operator==(PM_QUATERNION q1, PM_QUATERNION q2);
int operator==(PM_POSE p1, PM_POSE p2);
int operator!=(PM_CARTESIAN a, PM_CARTESIAN b);
int operator!=(PM_QUATERNION q1, PM_QUATERNION q2);
int operator!=(PM_POSE p1, PM_POSE p2);
