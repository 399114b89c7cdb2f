#pragma once
// First positions of newly loaded content on the desk, and the alignment of
// the layers of one board on its first layer.
//
// Threads: main thread.

class CNCObj;
struct SPECIAL_OBJECT_OFFSET_STRUCT;

// The desk-centre position of a content of w x h desk dots: x and y, each at
// least 0, in desk dots. True.
bool CenterCNCObj(double w, double h, double* x, double* y);

// Gives target the layer offset and the position of source, so that every
// layer of a board lies exactly over the first one. False when either is
// null or lacks content or a base layer.
bool SetOffsetCNCObjFromCNCObj(CNCObj* source, CNCObj* target);

// Raises *px and *py to 0 when negative; x and y are not used. True.
bool SetPositionCNCObj(double x, double y, double* px, double* py);
// Puts obj at the request's position (nothing for null).
void SetFirstObjectOffset(const SPECIAL_OBJECT_OFFSET_STRUCT* request, CNCObj* obj);
// Turns the request's group, then its placement, by its angle about its
// point. False for a null request or an angle of 0.
bool RotateObjects(const SPECIAL_OBJECT_OFFSET_STRUCT* request);
// Puts one placement on the machine's zero corner: its layer origin at the
// "OriginX/Y[inch]" point, less one insulation-tool diameter for layers whose
// outline the tool widens. False when obj is null or lacks a base layer.
bool Move2Zero(CNCObj* obj);
// The import's form: every present entry of list (up to 28, nulls skipped)
// after one "Move" undo record; the view is repainted when any moved.
bool Move2Zero(CNCObj* const* list, int count);

namespace meridal {
// Hands CenterCNCObj to the content loaders and SetOffsetCNCObjFromCNCObj to
// the common loader. Main thread, at start-up.
void InstallBoardEditing();
} // namespace meridal
