#pragma once
// Registration pins and thumbtack markers: points on the machine table kept
// from one run to the next in a small INI file of the data folder, drawn
// over the desk as an inverted overlay, and for the pins a drilling program
// and an Excellon drill file for flipping two-sided boards.
//
// Positions are 1/10000 inch, Y up from the bottom of the machine's travel.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Merid_MARKERS_STRUCT {
    int32_t x = 0, y = 0;
    int32_t color = 0;
    int32_t type = 0; // 0 registration pin, 1 thumbtack; others kept, never used
    int32_t visible = 1;
    int32_t size = 0; // pin radius, thumbtack arm
};

extern std::vector<Merid_MARKERS_STRUCT> P_MS; // the markers
extern int32_t markers_changed;
extern char szMarkerName[80];          // "Default.tck"
extern double ExtraCentralLineOffsetY; // inches, -3..3

namespace meridal {
struct MARKER_HOOKS {
    // The view: draws with XOR (the overlay), empty: nothing.
    std::function<void()> hideMarkers, showMarkers;
    std::function<bool()> modeNC;             // false
    std::function<void(const char*)> setMemoG; // the G-code editor
    // The drill writers' export origin and scale (empty: none, 1).
    std::function<void(double& x, double& y)> exportOriginXY;
    std::function<void(double& sx, double& sy)> exportScale;
    std::function<double(double)> geXD, geYD;
};
MARKER_HOOKS& MarkerHooks();

// A registration pin for the drill files: X inches, Y inches from the desk's top.
struct PIN_POSITION {
    double x = 0, y = 0;
};

// Full path of name in the data folder; a full path stays as it is.
std::string MarkerFilePath(const char* name);
// Reads a markers file at path into out; false when no marker was read.
// Bad sections are skipped; "Items" bounds the sections read but never the work.
// A file that exists but is no markers file (or holds no usable marker
// although it counts some) sets why, when given, to the reason and whyLine
// to its line (0: the whole file); a blank or empty list leaves why empty.
bool ReadMarkersFile(const std::string& path, std::vector<Merid_MARKERS_STRUCT>& out,
                     std::string* why = nullptr, int32_t* whyLine = nullptr);
// Writes markers to path atomically; false when the write failed (the old
// file then stays as it was).
bool WriteMarkersFile(const std::string& path, const std::vector<Merid_MARKERS_STRUCT>& markers);

// The G-code program that drills the visible pins (CR LF), in marker order.
std::string DrillRegPinsProgram(const std::vector<Merid_MARKERS_STRUCT>& markers);
// The Excellon file of pins (ordered by X) by format flags; empty for no pins.
std::string RegPinsExcellon(const std::vector<PIN_POSITION>& pins, const char* title,
                            uint32_t formatFlags);
} // namespace meridal

bool Install_Markers(bool);
bool LoadMarkers(const char* name, bool redraw);
bool SaveMarkers(const char* name);
bool UnInstall_Markers(bool redraw);
int32_t add_marker(const Merid_MARKERS_STRUCT& m, bool redraw);
bool del_marker(int32_t index, bool redraw);
double GetRegPinY();
double GetCentralLineY();
// Reads "CentralLineOffsetY[inch]" into ExtraCentralLineOffsetY.
void ReadCentralLineOffset();
int32_t UpdateRegistrationPinsPosition();
// The visible pins ordered by X, then by marker index.
std::vector<meridal::PIN_POSITION> GetRegistrationPins();
// A thumbtack at (x, y) machine inches: yellow, visible, 0.05 inch.
int32_t AddThumbtack(double x, double y, bool redraw);
bool AnyVisiblePin();
// Writes "DrillRegPins.GNC" in the data folder (and into the editor in CNC
// mode); the path written, empty when there is no visible pin or it failed.
std::string GenerateDrillRegPins();
bool Export_RegPins_Drill(const char* path, const char* title, uint32_t formatFlags);
