#pragma once
// File-type icons for the file lists of the import windows: the icon the
// desktop shows for a file's type (its MIME type's theme icon), a stock theme
// icon for well-known extensions, or one of the program's own icons. Every
// icon found is cached by extension and size until ClearIconArray.
//
// Own icons: 10200 / 10201 text file (small / large), 20202 / 20203 project.
//
// Thread safety: the cache takes its own lock; icons are made on the
// user-interface thread (they need the application).

#include <cstdint>

#include <QIcon>

// The icon for the file's type; *cached is 1 when the icon is held by the
// cache. A name without extension (or whose last dot lies in a folder name)
// counts as ".TXT".
QIcon GetAssociatedIcon(const char* fileName, int size, int* cached);
// The stock icon of an extension (with its dot), from the cache when there.
QIcon GetDefaultSystemIcon(const char* extension, int size, int* cached);
// The cached icon, or a null icon (also without a cache).
QIcon GetIconArray(const char* extension, int size);
// Caches the icon unless its key is present; the insertion's result, 0 when
// nothing was inserted (null icon, key present).
int AddIconArray(const char* extension, const QIcon& icon, int size);
// The first 7 characters of the extension, trailing blanks removed, a-z as
// A-Z, packed from the key's top byte down, plus the size flag.
uint64_t GetIconExtKey2(const char* extension, int size);
// Frees every cached icon and the cache; 1.
int ClearIconArray();
// One of the program's own icons by its number; null for other numbers.
QIcon GetOwnIcon(int id);
