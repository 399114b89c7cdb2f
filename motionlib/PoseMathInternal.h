#pragma once
// Helpers shared by the pose-mathematics sources; not for other modules.

#include "motionlib/PoseMath.h"

namespace meridal::pm {

// Every operation leaves its status in pmErrno as well as returning it.
inline int Store(int status) {
    pmErrno.store(status, std::memory_order_relaxed);
    return status;
}

// The sign rule: a rotation is always delivered with s >= 0.
inline void Canonical(PmQuaternion* q) {
    if (q->s < 0.0) {
        q->s = -q->s;
        q->x = -q->x;
        q->y = -q->y;
        q->z = -q->z;
    }
}

} // namespace meridal::pm
