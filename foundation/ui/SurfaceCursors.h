#pragma once
// The cursors of the program's cursor ids (11002 hand, 11005 and 11009 the
// measuring crosses, 11006 to 11008 the preview window's pan, region and
// exclude-region cursors); a cross for any other id.
//
// Threads: main thread only.

#include <QCursor>
#include <cstdint>

QCursor CursorForId(int32_t id);
