#pragma once
// Why a pass of the polygon engine failed; constant texts for log lines and
// the diagnostics callers show.

inline constexpr const char* kGeometryMsgRange =
    "coordinates beyond the range of the polygon library";
inline constexpr const char* kGeometryMsgRegionMemory = "out of memory for a region contour";
inline constexpr const char* kGeometryMsgFailed = "the polygons could not be built";
