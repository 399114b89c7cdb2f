#pragma once
// The settings file "Meridal.INI", the data folder beside it, the first-run
// copy of the default data files, the INI accessors for the settings file and
// for any INI-format file (tool tables, profiles), multi-line values, stored
// form bounds and the persistent counter of object names.
//
// Where things live: the settings file and the data folder are in the program
// folder when it is writable and not installed under a system prefix (/usr,
// /opt); otherwise in the user's own data folder $XDG_DATA_HOME/Meridal (mode
// 0700). Numbers are written with "%i" and "%f" (six decimals) and read with
// the atol/atof prefix rule, never through the locale.
//
// Thread safety: the accessors may be called from any thread. The location is
// decided on the main thread at start-up (CheckForFirstRun, GetFileNameINI)
// before any worker runs.

#include <cstdint>
#include <string>

extern char szMainFileNameINI[480];              // full path of the settings file, "" until found
extern const char* szOptions_Sec;                // "SettingsMERIDAL"
extern char szMakeFullPathName[512];             // the data folder, "" until found
extern int32_t ActiveUAC;                        // data-folder mode, set by CheckForFirstRun
extern int32_t fIsInstalledInProgramFilesFolder; // -1 not tested, 1 yes, 0 no
extern int32_t unique_object_name_id;            // -1 until loaded

// ---------------------------------------------------------------------------
// Location

// Decides the data-folder mode and, when the data folder this run uses (see
// MakeFullPathName_Ex) has no settings file yet, copies the default files
// (*.INI, *.tbl, *.mpf, *.cpf, *.gmc) into it from the program folder or the
// shared defaults folder; a file already there is never replaced. True on a
// first run. Called once, first thing at start.
// A settings file that holds bytes no text holds is first set aside (see
// DamagedSettingsFileFound) and the start goes on as the first one did.
bool CheckForFirstRun();
namespace meridal {
// The settings file CheckForFirstRun found damaged, for the message at start:
// its path, the line and why, and where it lies now (empty when it could not
// be moved, and then it is left as it is). path is empty when none was.
struct DamagedSettingsFile {
    std::string path;
    int32_t line = 0;
    std::string reason;
    std::string keptAs;
};
const DamagedSettingsFile& DamagedSettingsFileFound();
// The shipped default copy of a data file: beside the program, else in the
// shared defaults folder (<prefix>/share/meridal); "" when neither has it.
std::string DefaultDataFile(const char* name);
} // namespace meridal
// Path of the settings file; found on first use, then kept. "" when no folder
// can be had (accessors then give defaults and writes fail).
const char* GetFileNameINI();
// The data folder, with "/name" when name is given, cut to size. The buffer is
// returned unchanged when no data folder can be found.
char* MakeFullPathName_Ex(char* buffer, int32_t size, const char* name);
// The program folder, with "/name" ("/?" when it would not fit), cut to size.
char* MakeFullPathName(char* buffer, int32_t size, const char* name);
bool IsInstalledInProgramFilesFolder();
bool IsInProgramFilesFolder(const char* path);
// Write probes: 1 = not writable, 0 = writable.
int IsReadOnly(const char* path);
int IsFolderReadOnly(const char* folder);

// ---------------------------------------------------------------------------
// Accessors. Reads give the default for a missing file, section or key; writes
// return 1, or 0 (logged) when the file could not be written, in which case
// the old file stays whole.

int GetString_INI(const char* section, const char* key, char* buffer, int32_t size,
                  const char* defaultText);
int GetString_INI(const char* file, const char* section, const char* key, char* buffer,
                  int32_t size, const char* defaultText);
int GetString_INI(const char* key, char* buffer, int32_t size, const char* defaultText);
int32_t GetInt_INI(const char* section, const char* key, int32_t defaultValue);
int32_t GetInt_INI(const char* file, const char* section, const char* key, int32_t defaultValue);
int32_t GetInt_INI(const char* key, int32_t defaultValue);
double GetDouble_INI(const char* section, const char* key, double defaultValue);
double GetDouble_INI(const char* file, const char* section, const char* key, double defaultValue);
double GetDouble_INI(const char* key, double defaultValue);

int SetString_INI(const char* section, const char* key, const char* text);
int SetString_INI(const char* file, const char* section, const char* key, const char* text);
int SetString_INI(const char* key, const char* text);
int SetInt_INI(const char* section, const char* key, int32_t value);
int SetInt_INI(const char* file, const char* section, const char* key, int32_t value);
int SetInt_INI(const char* key, int32_t value);
int SetDouble_INI(const char* section, const char* key, double value);
int SetDouble_INI(const char* file, const char* section, const char* key, double value);
int SetDouble_INI(const char* key, double value);

// Multi-line values: line feed is stored as byte 30, carriage return as 31;
// at most 2,046 characters.
int GetStringMultiLine_INI(const char* section, const char* key, char* buffer, int32_t size,
                           const char* defaultText);
int SetStringMultiLine_INI(const char* section, const char* key, const char* text);
char* EncodeStringMultiLine(char* text);
char* DecodeStringMultiLine(char* text);

// ---------------------------------------------------------------------------
// Form bounds (the window functions are in foundation/ui/FormBounds.h)

// Writes "Left", "Top", "Width", "Height" of the section, each only when it differs.
int SetFormBounds(const char* section, int32_t left, int32_t top, int32_t width, int32_t height);
// Reads them; a negative default width or height stands for the full screen's.
int GetFormBounds(const char* section, int32_t* left, int32_t* top, int32_t* width, int32_t* height,
                  int32_t defaultWidth, int32_t defaultHeight);

// ---------------------------------------------------------------------------
// Unique object names

// The next number, written to "unqid" at once; a stored -2 gives -1 without writing.
int32_t GetUniqueObjectNameID();
int32_t SaveUniqueObjectNameID();
char* GetObjectName(const char* prefix, char* buffer, int32_t size, const char* suffix);
char* GetBitmapObjectName(char* buffer, int32_t size);

namespace meridal {
// Client size of the full screen in pixels (the primary screen's available
// area; 0 x 0 without a screen).
void FullScreenClientSize(int32_t* width, int32_t* height);
// Replaces the screen size (tests); 0 x 0 goes back to the real screen.
void SetFullScreenClientSize(int32_t width, int32_t height);
// Forgets the settings path, the data folder, the mode and the counter, so the
// next call finds them again (tests).
void ResetSettingsLocation();
// A value's text read the way GetInt_INI and GetDouble_INI read it, for
// callers that walk an IniDocument of their own.
int32_t IniTextInt(const char* text);
double IniTextDouble(const char* text);
} // namespace meridal
