#pragma once
// The isolation pass jobs of a board content: the polygons of the base
// layer, the tool-centre paths of the first pass and of every further pass,
// and the clipping of each pass against the next wider one.
//
// Threads: the bodies run on the content's job threads (one per job); the
// pass jobs of one content run concurrently, each on its own layer; the
// intersections run after all pass jobs have finished.

#include <clipper.hpp>

class CNCObject;

// Fixed values of the intersection distance.
inline constexpr double tool_path_precision_pct = 100.0;
inline constexpr double tool_offset_limit_mil = 0.49;
// Removal of tiny closed paths of the further passes ("FishTailFix").
extern bool fFishTailFix;

void InsulationVector1(CNCObject* content);
void InsulationVector2(CNCObject* content);
void InsulationVector3(int pass, CNCObject* content);
void InsulationIntersection(int pass, CNCObject* content);
// Removes the closed paths that are short for length L (layer pixels); the
// set is replaced only when a path was dropped.
void ClearShortPaths(ClipperLib::Paths& paths, double length);
