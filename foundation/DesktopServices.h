#pragma once
// The desktop behind the foundation's window-free code: the busy cursor of
// CursorWAIT, the opening of documents and web pages (OpenBrowser) and the
// screen's size for form bounds. These need Qt GUI, so they live in the
// foundation's GUI library, and programs that draw nothing (the probe's
// interpreter and machine verbs) start without it.
//
// Thread safety: main thread, before the windows exist.

namespace meridal {
// Installs the cursor display and the document opener; the screen size needs
// no installing. Safe to call more than once.
void InstallDesktopServices();
} // namespace meridal
