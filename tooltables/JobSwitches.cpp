/*
 * Defines the rubout and cut-drill globals with the values they hold until changed.
 */
#include "tooltables/JobSwitches.h"

bool fProcessFullRubout = true;
bool fUseMechanicalRuboutRegions = true;
bool fExcludeRuboutRegions = false;
bool fNormalRuboutRegionPolarity = true;
double RuboutToolOverlap = 1.8;
int32_t RuboutHatchesDirection = 1;
bool fCutDrillHelperEnabled = false;
