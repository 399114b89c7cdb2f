#pragma once
// First positions of newly loaded content on the desk.
//
// Threads: main thread.

// The desk-centre position of a content of w x h desk dots: x and y, each at
// least 0, in desk dots. True.
bool CenterCNCObj(double w, double h, double* x, double* y);

namespace meridal {
// Hands CenterCNCObj to the content loaders. Main thread, at start-up.
void InstallBoardEditing();
} // namespace meridal
