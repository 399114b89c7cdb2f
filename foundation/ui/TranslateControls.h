#pragma once
// Rewrites the captions and hints of a form and of the frames on it from the
// language texts: each control whose class (its "vclClass" property, else its
// Qt class) is one of the translatable ones is looked up under
// "<form class>.<object name>.Txt" and ".Hint". A child whose class begins
// with "TFrame" is translated as a form of its own.
//
// Thread safety: user-interface thread only.

class QObject;

// With force clear and English selected nothing changes; else the walk. True.
bool TranslateControls(QObject* form, bool force);
// The walk over container's controls; control, when given, gets its own
// caption from "<container class>.<control name>.Txt".
void TranslateControls_Ex(QObject* container, QObject* control);
void TranslateControls_Frame(QObject* frame);

namespace meridal {
// The class a control is translated as ("TTntSpeedButton", ...), set when
// the control is built.
void SetVclClass(QObject* control, const char* vclClass);
} // namespace meridal
