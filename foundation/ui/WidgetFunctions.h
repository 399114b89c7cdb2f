#pragma once
// Window functions that act on widgets: the flicker-free walk over a form's
// controls, the edit fields' keyboard shortcuts, reading a control's text and
// pointing a file dialog at a folder.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <string>

#include <Qt>

class QFileDialog;
class QKeyEvent;
class QWidget;

// When set, SetControlStyleOpaque leaves every form as it is.
extern bool fDisableControlStyleOpaque;

// Makes the form and the controls it owns paint opaque (and buffered) by
// their "vclClass" property: each fills its background, so nothing behind it
// shows through; frames are walked too; labels become transparent. True.
bool SetControlStyleOpaque(QWidget* control);

// Ctrl+V (22) pastes, Ctrl+C (3) copies, Ctrl+A (1) selects all in the edit
// field; then *key = 0 and true. False for other keys.
bool EditKeyPressHandler(QWidget* edit, char16_t* key);
// 'C' with Ctrl copies the selection; Delete removes it; then *key = 0 and
// true. False otherwise.
bool EditKeyUpHandler(QWidget* edit, int* key, Qt::KeyboardModifiers shift);

// The control's text as a new accounted-heap UTF-16 block of 2 x length + 34
// bytes (the caller frees it with __farfree_Ex1) and its length; false for no
// control or an empty text.
bool GetTextUnicode(QWidget* control, char16_t** text, int32_t* length);

// Points the dialog at the folder: doubled '/' and '\' collapse into one (a
// leading pair of a network path stays); an existing folder becomes the
// process's working folder (the import browser relies on it; the save form
// sets it without the test); the dialog's file name is moved into the folder;
// the dialog starts in the folder. A save dialog sets the working folder
// without testing that it exists.
void SetDir(QFileDialog* dialog, const char* folder);

namespace meridal {
// The folder as SetDir passes it on (at most 259 characters).
std::string CollapseDirSeparators(const char* folder);
} // namespace meridal
