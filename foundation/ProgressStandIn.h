#pragma once
// The progress services moved to their own header; kept so that older
// includes still compile.
#include "foundation/Progress.h"
