/*
 * Defines the start values that the header declares as externs.
 */
#include "geometry/InsulationSettings.h"

IPD_SETTINGS_STRUCT IPDSettings = {1.0, 2.0, 0.35, 0};
bool fCalcProblems = true;
bool fInsulationProblemDetector = false;
