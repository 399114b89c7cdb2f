#pragma once
// Captions the program composes may be longer than their control ("Insulate:
// 7.87, 11.81, 15.75 mil" on a two-column button, a tab named after a long
// layer, a tool description under a combo): such a control shows its whole
// caption in its tool tip, before any hint of its own.
//
// Thread safety: user-interface thread only.

#include <QString>

class QHelpEvent;
class QPoint;
class QWidget;

namespace meridal {

// Watches every widget of the application from now on; once is enough.
void InstallWholeCaptionTips();
// The text the tool tip of w shows at pos (w's coordinates): the whole
// caption when the control cuts it, then the control's own hint; the hint
// alone otherwise. Empty: the control's own tool tip handling applies.
QString WholeCaptionTip(const QWidget* w, const QPoint& pos);

} // namespace meridal
