#pragma once
// The file layer: handles, whole-file reads and writes, directory listings,
// copies, tree deletion, file-name parts, the program's temporary folders and
// the names made in them, and the files built into the program.
//
// Conventions shared by every function here:
// - an invalid handle is -1 and every function taking a handle accepts it;
// - a path may start with "file://" (any case), which is removed first;
// - names split at '/' and '\' (':' is an ordinary name character);
// - wildcards ('*', '?') match with ASCII case ignored, "*.*" matches all;
// - failures are logged through ErrorPrintf and reported by the result.
//
// Temporary folders: a per-user base folder (private, mode 0700) holds the
// "history" folder and a second start's hand-over files; each running copy of
// the program makes its own folder inside it (locked while the copy runs), and
// every "~" name is made there. Clean-up removes only this copy's folder and
// the folders of copies that no longer run.
//
// Thread safety: all functions may be called from any thread; a call that
// opens a held file may block its thread for up to five seconds (_OpenFile).

#include <atomic>
#include <cstdint>
#include <string>

#include <QStringList>

// Open modes of _OpenFile / __OpenFile, combined with OR.
inline constexpr int32_t OPEN_MODE_READ = 1;      // others may read and write
inline constexpr int32_t OPEN_MODE_WRITE = 2;     // others may read
inline constexpr int32_t OPEN_MODE_READWRITE = 4; // others may read
inline constexpr int32_t OPEN_MODE_SEQUENTIAL = 0x2000;
inline constexpr int32_t OPEN_MODE_EXCLUSIVE = 0x4000;
inline constexpr int32_t OPEN_MODE_CREATE = 0x8000; // new or emptied, read and write, exclusive

// Attributes of a find record.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY_M = 0x01; // owner may not write
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_M = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE_M = 0x20; // every file that is not a folder

// One directory entry, as the listing functions report it. Times count 100 ns
// since 1601-01-01 UTC (the creation time is the status-change time here).
struct FIND_FILE_INFO {
    uint32_t dwFileAttributes;
    uint64_t ftCreationTime;
    uint64_t ftLastAccessTime;
    uint64_t ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    char cFileName[260];
};

// ---------------------------------------------------------------------------
// Handles and whole files

// Write statistics: bytes written through _WriteFile, handles closed by _CloseFile.
extern std::atomic<int64_t> i64FileIO_Write_Bytes;
extern std::atomic<uint32_t> __dwClosedFiles;

// Opens with the mode table; a file locked by another opener (modes 2, 4,
// 0x4000 and 0x8000 lock it) is tried again every 300-347 ms for 4.9 s of the
// program clock. A missing file in a writing mode is created. -1 on failure.
int _OpenFile(const char* path, int32_t mode);
// One attempt, no retry.
int __OpenFile(const char* path, int32_t mode);
int __CreateFile(const char* path);
// Bytes read (the whole count unless the file ends); 0 on failure; -1 for -1.
int32_t _ReadFile(int handle, void* buffer, int32_t count);
// Bytes written; -1 for the invalid handle or on failure.
int32_t _WriteFile(int handle, const void* buffer, int32_t count);
// Origin 0 begin, 1 current, 2 end. The new position; -1 for the invalid
// handle, a failed seek or a position of 2^31 bytes or more (logged).
int64_t _SeekFile(int handle, int32_t distance, int origin);
// 0, or -1 when closing failed; 0 for -1.
int _CloseFile(int handle);

bool Save2File(const char* path, const void* bytes, int32_t count);
// 0 done, 1 the file can't be created, 2 fewer bytes written.
int SaveFileText(const char* path, const void* bytes, int32_t count);
// As Save2File through a buffered stream, flushed and closed without error.
bool Save2File2(const char* path, const void* bytes, int32_t count);
// The whole file in a new accounted block of size + 1 bytes with a zero after
// the data (the caller frees it with __farfree_Ex1). 1 or 0 (null and 0 passed
// back). Files of 2^31 bytes or more are refused (logged).
int LoadFileInMemory(const char* path, void** block, uint32_t* size);
template <typename T> inline int LoadFileInMemory(const char* path, T** block, uint32_t* size) {
    void* p = nullptr;
    const int ok = LoadFileInMemory(path, &p, size);
    *block = static_cast<T*>(p);
    return ok;
}
// The lines of the whole file (UTF-8) as a new list the caller deletes; false
// and null when the file can't be read. CR LF, CR and LF end lines.
bool LoadFileInMemory(const char* path, QStringList** list, uint32_t* size);
// Size from the directory entry; -1 when not found or 2^31 bytes or more (logged).
int64_t __GetFileSize_Ex(const char* path);

// ---------------------------------------------------------------------------
// Directory entries

// Search handle or -1; refuses names beginning with "//" or "http://". The
// last path element may hold wildcards; "." and ".." are reported as entries.
intptr_t __FindFirstFile(const char* path, FIND_FILE_INFO* record);
bool __FindNextFile(intptr_t search, FIND_FILE_INFO* record);
int __FindClose(intptr_t search);
// 1 if a file or folder of that name exists; 0 for null or empty paths.
int IsFileNameExist(const char* path);
// 1 if found: the record filled from the entry (cleared first).
int GetFileInfo(const char* path, FIND_FILE_INFO* record);
// Number of files (not folders) matching the wildcard path. Appends "folder/name"
// plus "\r\n" to *fullPaths and "name\r\n" to *names (each may be null); both are
// growable blocks of the accounted heap, null when empty, freed by the caller.
int GetFileList(const char* wildcardPath, char** fullPaths, char** names);
// The path of the file the name means when letter case does not count, as the
// listings above match: path itself when it exists, else the entry of its
// folder whose name equals the last element ignoring ASCII case (the first in
// byte order when several do), else path unchanged. A name rebuilt from a
// listed one (an extension put back or replaced) so opens the listed file.
std::string ExistingNameCase(const std::string& path);

// ---------------------------------------------------------------------------
// Folders, copies, deletion

// 1 when path (a trailing '/' ignored) is a folder, making this one level if needed.
int MakeDir(const char* path);
bool IsValidPath(const char* path);
// 1 on success; never replaces an existing new path.
int __Rename(const char* oldPath, const char* newPath);
// 1 when the file is gone (also when it never existed); 0 for null or empty.
int __DeleteFile(const char* path);
// True without copying when both name the same file; else a copy of bytes,
// permissions and modification time.
bool MeridCopyFile(const char* source, const char* target, bool failIfExists);
// Copies the entries of source matching the wildcard into target (sub-folders
// recursively, links to folders not followed); existing targets stay. Returns
// the number of files handled; *folders counts the folders visited.
int XCopyWin32(const char* source, const char* wildcard, const char* target, int32_t* folders,
               bool countExisting);
// Deletes the entries of folder matching first, with everything matching
// second below them, and with removeFolder the emptied folders (the folder
// itself too), giving up when the program clock passes the deadline (0 = none). Works only inside
// the temporary base folder and never follows a link: a link is removed, its target stays. Number
// of files deleted.
int DelTreeWin32(const char* folder, const char* first, const char* second, int32_t depth,
                 bool removeFolder, uint32_t deadline);

// ---------------------------------------------------------------------------
// File-name parts (8-bit text)

// The folder part (cut to size); empty text when the path has no folder part.
char* GetPathFromFileName(char* buffer, const char* path, int32_t size);
// Collapses doubled separators in place, except a pair at the very start.
void RemoveDoubleBackSlashFromString(char* path);
// The part after the last separator, extension kept, cut to size. Returns 1.
int GetFileNameFull(const char* path, char* buffer, int32_t size);
// The name part up to its last dot; its length. At most size - 1 bytes.
int GetFileNameOnly(const char* path, char* buffer, int32_t size = 260);
// The extension with its dot in upper case (at most 127 bytes; buffer of 128),
// empty when none. Returns the dot's position, or the path's length.
int GetFileNameExt_Upper(const char* path, char* buffer);
// Replaces or adds the extension in place (dot added when missing); the buffer
// must have room for it. Returns 1.
int ReplaceFileNameExt(char* path, const char* extension);
// Makes a text usable as a file name in place ('"' -> '\'', "*<>?" -> '_',
// "/:\|" -> '-', codes below 14 -> '_'); returns the text.
char* FilterFileName(char* text);

// ---------------------------------------------------------------------------
// Temporary folders

extern char szTempFolderPath[512]; // this copy's own folder, "" until made
extern uint32_t dwTempFolderID;    // current "~%X" copy folder, 0 = none yet
extern int32_t temp_counter_id;    // starts at 1

// This copy's own temporary folder, with "/sub" when sub is given (the result
// cut to size). Made on first use. False when no folder can be had.
bool __GetTempPath_Ex(char* buffer, int32_t size, const char* sub);
// The same, and makes the resulting folder.
bool __GetTempPath_Ex2(char* buffer, int32_t size, const char* sub);
// "data" in the program folder, made private; false when not usable.
bool __GetTempPath_Sys1(char* buffer, int32_t size);
// The user's data folder ($XDG_DATA_HOME/Meridal, private); buffer of at least
// 228 bytes; false when not usable or when its path would not fit.
bool __GetTempPath_Sys2(char* buffer);
uint32_t UpdateTempFolderID();
uint32_t GetRandom();
// Copies the file into a fresh "~%X" folder of the temporary folder and puts
// the copy's path into the buffer.
bool CopyFile2TempFolder(char* path, int32_t size);

namespace meridal {
// The per-user base folder that holds every copy's folder, "history" and the
// hand-over files of a second start; with "/sub" when given. Made on first use.
bool GetTempBasePath(char* buffer, int32_t size, const char* sub);
// Forgets the temporary folders found so far and releases this copy's folder
// lock without deleting anything (tests; a later call finds them again).
void ResetTempFolders();
// Where the built-in files are found: ":/" (the program's Qt resources) unless
// tests point it at a folder; must end in '/'.
void SetResourceRoot(const std::string& root);
// Removes the folders of copies that no longer run (their lock is free) and
// keeps this copy's own: a copy that was killed cleans nothing, so the program
// clears such folders at start instead of waiting for some copy to end in
// order. True when a file was met.
bool ClearDeadCopiesTempFolders();
// ClearTempFiles_Ex1 for a program that may never have made its own folder
// (the probe): does nothing then, so no base folder is made only to be
// cleaned.
bool ClearOwnTempFolderAtExit();
} // namespace meridal

// ---------------------------------------------------------------------------
// Temporary names and folder trees

extern uint32_t dwTempFileNameExtCounter;

// <temp>/~Temp/<name> ("~Temp" made). out needs room for a folder path of up
// to 228 bytes plus the name; empty text when the folder is longer.
char* GetTempFileName_Ex(char* out, const char* name);
// <temp>/~%08X%04X/<name>, a new folder for every call.
char* GetTempFileName_Ex5(char* out, const char* name);
// The source's name without folder and extension plus extension, in a folder
// of its own; "~%08X%04X<ext>" when that name is unusable.
char* GetUniqueTempFileName(char* out, const char* source, const char* extension);
// The same keeping the source's whole name; "~%08X%04X" when unusable.
char* GetUniqueTempFileNameFull(char* out, const char* source);
// Makes <temp>/~%X and copies its path (cut to size); false when not made.
bool MakeTempFolder(char* out, int32_t size);
// Makes <temp>/~%08X/<name>; out (room as for GetTempFileName_Ex), or null.
char* CreateTempFolder(char* out, const char* name);
// True when path lies in the temporary base folder (ASCII case ignored).
bool IsPathIsTempPath(const char* path);
// Depth-first search below root for a folder named name (case ignored).
bool FindFolder(const char* root, const char* pattern, const char* name, char* out, int32_t size,
                int32_t* visits);
// Deletes the tree of folder and the folder itself (inside the temporary base
// only, links not followed); the number of files met.
int DelTreeWin32_Ex2(const char* folder, int32_t depth, uint32_t deadline);
// DelTreeWin32_Ex2 for every sub-folder of root matching pattern.
int DelTreeWin32_Ex1(const char* root, const char* pattern, int32_t depth, uint32_t deadline);
// Removes this copy's temporary folder and those of copies that no longer run
// (their lock is free), within 10 s of the program clock; never a running
// copy's folder, never the current folder. True when a file was met.
bool ClearTempFiles_Ex1();

// ---------------------------------------------------------------------------
// Built-in files and small name helpers

// The built-in file ":/<type>/<name>" in a new accounted block of size + 4 bytes,
// zeros behind the data (caller frees). False and null when missing or no memory.
bool LoadResource2Memory(const char* name, const char* type, void** out, uint32_t* size);
// Writes built-in file "BIN_DATA"/<resource> to folder/<fileName>.
bool SaveFileFromResource2File(const char* folder, const char* resource, const char* fileName);
// A "Setup.exe" beside the program means nothing here: always false.
bool IsSetupExeExist();
// Replaces the name part's extension by the given one (with its dot), or adds
// it; the buffer must have room. Returns the name.
char* ReplaceFileNameExt2(char* name, const char* extension);
bool IsFileNameWithPath(const char* name);
uint64_t GetFileSizeFF(const FIND_FILE_INFO* record);
