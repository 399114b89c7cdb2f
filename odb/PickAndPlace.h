#pragma once
// A placement (pick-and-place, centroid) list: the components of one file,
// read from a header-driven CSV file or from the sectioned placement format
// with its component definitions and side blocks.
//
// Lengths are inches, angles degrees. Widgets-free. Thread safety: one list
// belongs to one thread; lists share no state, so separate lists may be read
// at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/PnpRecords.h"

class CNCProjectClass;

namespace meridal {
// One row of the table of CSV column kinds.
struct PNP_FIELD_KIND {
    int32_t Kind;
    const char* Names[16]; // null-terminated
};
inline constexpr int kPnpMaxLines = 100000;
} // namespace meridal

// The constant table of CSV column kinds (row = kind number).
extern const meridal::PNP_FIELD_KIND PNPFields[meridal::kPnpKinds];

class TPickAndPlaceClass : public PNP_LIST_DATA {
public:
    // mirror: bit 0 mirror X, bit 1 mirror Y. Reads nothing.
    TPickAndPlaceClass(const char* fileName, uint32_t mirror);
    ~TPickAndPlaceClass();
    TPickAndPlaceClass(const TPickAndPlaceClass&) = delete;
    TPickAndPlaceClass& operator=(const TPickAndPlaceClass&) = delete;

    // Reads the file; true when at least one component was read. Otherwise
    // ErrorLine and ErrorText tell why when the file is a placement list
    // that cannot be taken (RefusalText gives the whole message).
    bool Process();
    // "line N: reason" (or the reason alone for line 0); the generic text
    // of a file that is no placement list when there is no reason.
    std::string RefusalText() const;
    // "line N: what was taken differently (and K more)"; empty when the
    // last read needed no warning.
    std::string WarningMessage() const;
    bool IsValidPNP() const { return Components && Count > 0; }
    // Re-reads the file with new mirror bits; the selection stays.
    bool ApplyMirror(uint32_t mirror);
    // Appends the list's project record to a placement record; false without
    // components.
    bool Export(CNCProjectClass* parent) const;

    void AddSelected(int32_t index);
    void DelSelected(int32_t index);
    void ClearSelected();
    // By exact (case-sensitive) designator.
    bool Select(const char* designator);
    bool DeSelect(const char* designator);

    void Reset_MaxMin();
    bool InitPNPCS();
    bool FreePNPCS();
    // n + 1 zeroed records; false for n outside 1..100,000 or no memory.
    bool AllocPNPCS(int32_t n);
    void Init_355();
    void Free_355();
    bool Alloc_355(char side);
    bool GetComponent_355(const char* index, PNP_COMPONENT_DEF_STRUCT* def, char side) const;
    static bool RemoveQuotes(char* text);
    void Dump_355() const;
    void DumpDef_355(char side) const;

private:
    bool Process_CSV();
    bool ProcessHeader_CSV(std::string_view line);
    bool ProcessData_CSV(std::string_view line, int32_t lineNumber, PNP_COMPONENT_STRUCT& c);
    // False for a field without a number; a number no board holds (written
    // with an exponent, beyond kMaxPositionInches) also sets the refusal.
    bool GetCoor(std::string_view field, double& inches);
    // The field's rotation in degrees (0 for a field without a number); one
    // written with an exponent sets the refusal and gives false.
    bool GetRotation(std::string_view field, double& degrees);
    // Whether a CSV row is the header row given again (its designator and
    // centre X columns hold header names).
    bool HeaderAgain(std::string_view line) const;
    // Sets the refusal of the read unless one is set already.
    void Refuse(int32_t line, const std::string& text);
    // Counts a warning; the first one is kept.
    void Warn(int32_t line, const std::string& text);
    bool Process_355();
    bool DetectUnits_355(const char* text);
    int ProcessBodyDef_355(const char* text, char side);
    bool ProcessDataDef_355(std::string_view line, char side);
    int ProcessBody_355(const char* text, char side);
    bool ProcessData_355(std::string_view line, char side, PNP_COMPONENT_STRUCT& c);
    void RemoveQuotes_355();
    void ExtendX(double x);
    void ExtendY(double y);
};

static_assert(sizeof(TPickAndPlaceClass) == sizeof(PNP_LIST_DATA),
              "the list adds no data to its record");

// The list stored in a placement record, read again from the extracted copy
// that fileMap (PROJECT_FILE_MAP_INFO records) names; null when the record is
// not a list, the name is not mapped or the file gives no component. The
// caller deletes the list.
TPickAndPlaceClass* ImportPNP(CNCProjectClass* record, Tarray* fileMap);

namespace meridal {
// Hands the list's life and bounds to the folders below (deleter, file name,
// bounds, loader and project-record seams). Called once at start-up.
void InstallPickAndPlaceHooks();
} // namespace meridal
