#pragma once
// Keyboard focus given only where it can go.
//
// Thread safety: main thread only.

class QWidget;

// Gives the focus to window only when it exists, is enabled and does not have
// it already; true when another widget had the focus before.
bool SetFocus_Ex(QWidget* window);
