#pragma once
// Timing services of the machine-control layer. Nothing here runs a real-time
// loop, so both are empty: esleep returns at once and etime is always 0. The
// channel layer calls them between retries and for its diagnostics times.

void esleep(double seconds);
double etime();
