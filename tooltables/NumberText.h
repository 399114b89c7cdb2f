#pragma once
// The number texts live with the foundation, where every library finds them.
#include "foundation/NumberText.h"
