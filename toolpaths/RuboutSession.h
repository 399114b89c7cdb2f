#pragma once
// The count of rubout rectangles that project loads have brought in; the
// rubout commands compare it to tell whether the rubout must be redone.
//
// Thread safety: main thread.

#include <cstdint>

extern int32_t dwRuboutSessinID; // 0 at start

namespace meridal {
// Hands the counter to the project loader. Main thread, at start-up.
void InstallProjectRuboutSession();
} // namespace meridal
