#pragma once
// User-interface texts by id. Until the language texts are built in, every id
// gives its English text.
//
// Thread safety: any thread; the result is the caller's own copy.

#include <QString>

// The text for id (such as "[S014]"); the English text (UTF-8) while no
// language is loaded; empty for a null English text.
QString GetTranslateString(const char* id, const char* english);
