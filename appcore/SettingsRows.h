#pragma once
// The contents of the settings file as one table of rows: section, key, type,
// built-in default, limits, and whether the close writes the row back.
// `ReadINI` walks the table, `WriteINI` writes the rows marked for writing
// and "DepthLimiter" from the depth limiter's flag (`fDepthLimiter`), which
// every read clears;
// `ReadCNCMachineSettings` / `SaveCNCMachineSettings` do the machine rows.
//
// Every row keeps its value itself until the library that owns the variable
// binds it (`BindSetting`); a bound row reads into and writes from the owner's
// variable. An unbound row keeps what it read and writes it back, so nothing
// stored is lost while its owner is not built.
//
// Thread safety: main thread only; workers read the bound variables.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace meridal {

enum class SettingType : uint8_t { Bool, Int, Real, Text };

// Section nullptr (or "SettingsMERIDAL") is the default section.
bool BindSetting(const char* section, const char* key, int32_t* variable);
bool BindSetting(const char* section, const char* key, bool* variable);
bool BindSetting(const char* section, const char* key, double* variable);
// A bool row whose variable is a byte (0 or 1).
bool BindSetting(const char* section, const char* key, uint8_t* variable);
bool BindSetting(const char* section, const char* key, char* buffer, int32_t size);
// A real row whose variable is no plain double (an atomic, an integer): the
// row reads it through get and stores through set, which converts and limits.
bool BindSetting(const char* section, const char* key, std::function<double()> get,
                 std::function<void(double)> set);

// The row keeps the variable's current value and lets go of it, for a
// variable that dies before the close writes the settings (a window's member).
bool UnbindSetting(const char* section, const char* key);

// The row's current value (0 / "" for an unknown row).
int32_t SettingInt(const char* section, const char* key);
double SettingReal(const char* section, const char* key);
std::string SettingText(const char* section, const char* key);
// Sets the row's current value (through its binding); false for an unknown row.
bool SetSettingInt(const char* section, const char* key, int32_t value);
bool SetSettingReal(const char* section, const char* key, double value);
bool SetSettingText(const char* section, const char* key, const char* value);

// The rows, for tests and the settings console: calls f for each row in order.
struct SettingRowInfo {
    const char* section; // never null: the default section is named
    const char* key;
    SettingType type;
    bool written; // by WriteINI or SaveCNCMachineSettings
    bool machine; // a machine row
};
void ForEachSettingRow(const std::function<void(const SettingRowInfo&)>& f);

// The readers and writers of other modules that ReadINI and WriteINI call at
// fixed points, and the few facts they need from elsewhere. Empty: skipped.
struct SettingsHooks {
    std::function<void()> readDataMatrixQR;             // after "DMQRscale"
    std::function<void()> loadPrintSettings;            // after "Language"
    std::function<void()> loadCloningSettings;          // after "TargetMDF"
    std::function<void()> preprocessM05;                // after "ToolChange M0x"/"M5"
    std::function<void()> preprocessM06;                // after "M6"
    std::function<void()> updateDeskOffsetYTop;         // before the desk rows
    std::function<void()> readGCodeSettings;            // after "InsRubout[in]"
    std::function<void()> readDXFColors;                // after "drill_tools_order_descending"
    std::function<void()> initDoubleFormatSetupMaxRate; // after "max_feed_rate"
    std::function<void(const char* profile)> showConfigProfile; // status bar panel 5
    std::function<void()> deskExtentsChanged; // after the desk extents were recomputed
    std::function<void()> saveDataMatrixQR;
    std::function<void()> savePrintSettings;
    std::function<void()> saveCloningSettings;
    std::function<void()> saveGCodeSettings;
    std::function<void()> saveDXFColors; // only when DXF import is enabled (its owner knows)
    std::function<bool(const char* code)> isSupportedLanguage;
    std::function<bool()> translationEnabled;     // !fDisableTranslateControls
    std::function<std::string()> currentLanguage; // szLangPrefix
};
SettingsHooks& GetSettingsHooks();

// The processor count that "Multithreading2" is limited to (tests may set it;
// 0 goes back to the machine's).
void SetSettingsProcessorCount(int32_t count);

// Every row back to its built-in value and unbound (tests).
void ResetSettingsRows();

// What the last reads of the settings file could not take, one "line N: ..."
// text each: a number row whose value is not wholly a number (the row keeps
// its default), a section given more than once. Taken once: the text for the
// user (file named), then empty until a read finds more.
std::vector<std::string> SettingsFileFindings();
std::string TakeSettingsFileNotice();

// Written only when above 0 (initially -1); set by the machine side.
extern double AccelerationModeG;

} // namespace meridal

void ReadINI();
void WriteINI();
void ReadCNCMachineSettings();
void SaveCNCMachineSettings();
// True when "machine.cfg" lies in the program folder.
bool ReadDefaultINI();
