/*
 * Gives no-op timing: the requested delay is ignored and time never advances.
 */
#include "motionlib/Timing.h"

void esleep(double) {}

double etime() {
    return 0.0;
}
