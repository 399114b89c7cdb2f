#pragma once
// The usable desk that boards are compared with: the full width, and the
// height less the soft limit in Y and the depth the tool-changer rack takes.
//
// Threads: main thread (reads settings and desk hooks).

double GetDeskWidth2();  // inches
double GetDeskHeight2(); // inches
