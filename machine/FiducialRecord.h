#pragma once
// The G-code coordinate-system record as plain data, so that the libraries
// below the machine (undo snapshots) can size and copy it.

#include <cstdint>

// A shift and rotation of every programmed X/Y point on its way to the
// machine: the program point (x0, y0) (inches) lands on the machine point
// (X0, Y0), turned by angle; s and c its sine and cosine. flags bit 1: a
// shift is applied, bit 2: a rotation; 0: inactive.
struct FIDUCIAL_GCS_STRUCT {
    int32_t flags = 0;
    double offX = 0, offY = 0; // inches, accumulated shift
    double angle = 0;          // radians, accumulated rotation
    double x0 = 0, y0 = 0;     // inches, program
    double X0 = 0, Y0 = 0;     // inches, machine
    double s = 0, c = 1.0;
};
static_assert(sizeof(FIDUCIAL_GCS_STRUCT) == 80, "undo records copy the record as 80 bytes");
