#pragma once
// Small machining, unit and geometry calculations shared by the tool tables,
// the program writers and the importers.
//
// Thread safety: pure functions; any thread.

#include <cstdint>

// Depth (inches) at which a V or countersink tool with the given tip angle
// (degrees) cuts a hole of the given width (inches): width / (2 tan(angle / 2)).
// 0 for an angle outside (0, 180), where the tangent gives no depth.
double CalcFrezenkDepthZ(double width, double angle);

// Cutting depth (mil) of a stencil opening. A V bit (type bit 0x80000, angle
// = the low 8 bits) with an angle of 1..179 degrees: (width - tip) /
// (2 tan(angle / 2)) + offset, a width below the tip counting as 0; any other
// tool, and a V code with an angle outside 1..179 (logged): offset + depth.
double CalcStencilZmil(double width, double tipWidth, uint32_t toolType, double offset,
                       double depth);

// Factor from a DXF drawing unit ($INSUNITS) to inches; 1.0 for unitless,
// inches, miles, angstroms and unknown codes.
double get_dxf_units_scale(int32_t code);

// 1 when (x, y) lies inside the polygon of count x, y pairs by the even-odd
// rule; points on an edge or a vertex are outside; fewer than 3 points hold
// nothing.
int is_point_in_polygone_float(const float* points, int32_t count, float x, float y);

// Axis letter of a drive: 0..2 'X', 'Y', 'Z'; 3..5 'A', 'B', 'C'.
char GetVeZEvedadName(int32_t drive);

// Tool image index: 3 any V bit, 2 stub end mill, 0 drill bit, 1 router bit,
// -1 otherwise.
int32_t GetImageListIndexTOOL(uint32_t toolType);
