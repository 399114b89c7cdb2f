#pragma once
// The RS-274X back end of the Gerber record walk (the CNCVector members are
// declared with the class) and what the file writers share with it.

#include <cstdint>
#include <string>

#include "gerber/VectorInfo.h"

class CNCVector;

namespace gerber_writer {
// Appends one printf line and CR LF.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Chords of a region arc of radius r (dots) at the arc precision; 0 below it.
int32_t ArcChords(double r);
} // namespace gerber_writer

namespace meridal {
// One record outside a region, turned (v) and as stored (orig).
void GerberExportRecord(CNCVector& layer, const VECTOR_INFO& v, const VECTOR_INFO& orig);
// floor((v - origin) x scale x 100000 + 0.5); false (out 0) when it does not
// fit 32 bits or is not a number.
bool GerberOutputCoordinate(double v, double origin, double scale, int64_t& out);
} // namespace meridal
