#pragma once
// First positions of newly loaded content on the desk, and the alignment of
// the layers of one board on its first layer.
//
// Threads: main thread.

class CNCObj;

// The desk-centre position of a content of w x h desk dots: x and y, each at
// least 0, in desk dots. True.
bool CenterCNCObj(double w, double h, double* x, double* y);

// Gives target the layer offset and the position of source, so that every
// layer of a board lies exactly over the first one. False when either is
// null or lacks content or a base layer.
bool SetOffsetCNCObjFromCNCObj(CNCObj* source, CNCObj* target);

namespace meridal {
// Hands CenterCNCObj to the content loaders and SetOffsetCNCObjFromCNCObj to
// the common loader. Main thread, at start-up.
void InstallBoardEditing();
} // namespace meridal
