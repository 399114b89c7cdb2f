#pragma once
// The notices, hints, splash, about box and calculator joined to the main
// window: the popup hint's install and close steps, the calculator button and
// its close step, Help > About and the machine mode's end closing it, the
// heartbeat hiding the splash and the close freeing it.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallNoticeBindings();
} // namespace meridal
