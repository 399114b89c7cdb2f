#pragma once
// The main window's import commands: Gerber and drill files through the
// import browser, CAM350 text exports, ODB++ jobs (a folder or an archive),
// DXF drawings and HPGL plots. Each command chooses its input through the
// chooser of the project commands, lets its converter make Gerber, Excellon,
// polyline or G-code files, and hands them to a loader that makes the
// placements. Every import stores one undo record (type 2) before it adds
// anything; an import leaves the unsaved-changes count raised.
//
// The converters belong to higher subsystems and are reached through the
// hooks below; an empty converter hook rejects (nothing changes).
//
// Threads: main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Gerber;
class TDrill;
struct BITMAP_IMPORT_PARAMS;

inline constexpr int kDxfMaxPrograms = 32;
inline constexpr int kDxfSpecialLayers = 13;
// A mill program of at least this depth was written as a polyline file.
inline constexpr double kPolylineDepth = 32.0;

extern int32_t nOpenImportWindows; // modal import dialogs now open
extern char szCAM350Folder[261];
extern char szDXFFolder[261];
extern char szHPGLFolder[261];
extern char szOpenBitmapFilePath[261]; // folder of the bitmap import
extern char szODBZipFolder[261];
extern char szODBFolder[261];
extern bool fGerberBrowserPreset;      // the browser opens on szGerberBrowserPath
extern char szGerberBrowserPath[291];
// The user's own browser folder while a converter's output folder is
// offered in its place; put back when that browser closes ("" when none).
extern char szGerberBrowserPathKept[291];
extern bool fUseImportWizard;          // the wizard runs before the browser ("UseImpWiz")

namespace meridal {

// The layer files a converter or dialog hands to the common loader.
struct ImportLayerFiles {
    std::string top, bottom, mech1, mech2;
    std::string drill;
    bool drillOption = false; // the drill file is to be imported
    int drillLayer = 0;       // 0 top, 1 bottom
    std::string stencilTop, stencilBottom;
    uint8_t mirror = 0; // bit 0 negates X, bit 1 Y
};

// What the DXF import dialog writes.
struct DxfImportOutputs {
    std::string outline, drill, countersinkTop, countersinkBottom;
    std::vector<std::string> programs; // at most kDxfMaxPrograms
    std::vector<double> depths;        // per program
    std::vector<uint8_t> layerFlags;   // per program; 2 = bottom
    std::array<std::string, kDxfSpecialLayers> special;
    double width = 0, height = 0; // inches, the drawing
};

// A file an ODB++ conversion wrote into its output folder, and the part of
// the job it holds ("layer top_layer", "layer drill, plated holes"), by
// which the import's messages name it.
struct OdbConvertedFile {
    std::string name; // in the output folder
    std::string part;
};

// What the import browser hands to its caller after "Import". Names are
// empty when not used; drillObjects are the readers of the drill previews,
// owned by the caller once the browser returned (null where none).
struct GerberBrowserResult {
    bool importFlag = false;
    std::string top, bottom, mechanical, fourth, stencilTop, stencilBottom;
    std::array<std::string, 8> drills;
    std::array<TDrill*, 8> drillObjects = {};
    std::array<std::string, 13> info;
    std::string pickAndPlace;
    bool centre = true;
    uint8_t mirror = 0; // bit 0 negates X, bit 1 Y
    int drillSide = 0;  // 0 top, 1 bottom
    std::string importFolder;
    std::string configProfile; // the machining profile chosen in "Profile:"
    // What each name that is not a listed file itself was made of: the
    // listed files, and how ("" copied into the import folder, "edited" in
    // the preview window, "merged" into one mechanical file). The import's
    // messages name those files, not the temporary one.
    struct Source {
        std::vector<std::string> files;
        std::string how;
    };
    std::map<std::string, Source> sources;
};

// How the completion dialog of an RS-274-D file ended. Built from a bool
// (true: completed, false: declined), so answers given as true or false
// keep their meaning; only a cancel is told apart.
struct MissingAperturesAnswer {
    enum Kind : uint8_t { kDeclined, kCompleted, kCancelled };
    Kind kind = kDeclined;
    MissingAperturesAnswer(bool completed) : kind(completed ? kCompleted : kDeclined) {}
    MissingAperturesAnswer(Kind k) : kind(k) {}
    // True only for a completed file.
    explicit operator bool() const { return kind == kCompleted; }
    bool Cancelled() const { return kind == kCancelled; }
};

// A polyline file as a placement at (x, y) desk pixels on layer; the loader's
// AddPNCObject_Ex.
void* AddPNCObjectAt(const std::string& path, int layer, double x, double y);

struct ImportCommandHooks {
    // The import browser run modally with the caller's mode word (bit 0:
    // apply the profile at once; bit 1: single-layer design); true when it
    // closed with "Import" and filled out. Empty: a multi-select chooser
    // stands in for it.
    std::function<bool(int mode, GerberBrowserResult& out)> browser;
    // The import wizard run modally before the browser while "UseImpWiz" is
    // on: the mode word it hands to the browser, 0 when it was closed before
    // its last page. Empty: the browser opens with 0.
    std::function<int()> wizard;
    std::function<bool(const std::string& path, ImportLayerFiles& out)> cam350Dialog;
    // Both say why they failed in why (empty when they cannot tell).
    std::function<bool(const std::string& archive, const std::string& outFolder, std::string& why)>
        odbUnpack;
    // why also lists the layers left out of a job that converted; files
    // the files written into outFolder.
    std::function<bool(const std::string& jobFolder, const std::string& outFolder, std::string& why,
                       std::vector<OdbConvertedFile>& files)>
        odbConvert;
    std::function<bool(const std::string& path, DxfImportOutputs& out)> dxfDialog;
    std::function<bool(const std::string& plot, const std::string& gcodeFile)> hpglConvert;
    std::function<bool(const std::string& gcodeFile)> importGCodeFile;
    // The bitmap import dialog on a picture: 1 when the user accepted, with
    // the one-bit bitmap file it wrote and the sizes and use chosen; 0 when
    // declined; -1 when the picture could not be read.
    std::function<int(const std::string& picture, std::string& bitmapFile,
                      BITMAP_IMPORT_PARAMS& params)>
        bitmapDialog;
    // A polyline file as a placement at (x, y) desk pixels (-1.2345e+23: the
    // loader places it); the placement made, null when refused. Tests
    // replace the loader.
    std::function<void*(const std::string& path, int layer, double x, double y)> addPNCObject =
        AddPNCObjectAt;
    std::function<void(int mode)> setStencilMode; // 0 PCB
    std::function<bool()> isLaserMode;            // laser G-code mode
    // A chosen Gerber file that selects D-codes nothing defines (RS-274-D):
    // the dialog that completes it, given the file's folder as the caller's;
    // completed with the built file, which is imported instead. Empty,
    // declined, cancelled or without a built file: the file is imported as
    // read (a cancel also stops a profile run of the import browser).
    std::function<MissingAperturesAnswer(Gerber& gerber, const std::string& path,
                                         const std::string& callerFolder, std::string& built)>
        completeMissingApertures;
    // The Excellon import dialog on a chosen drill file: given is the reading
    // so far, boardLayers the chosen Gerber layers whose extents the format
    // detection compares with. The reader the user accepted (the caller owns
    // it), or null when the dialog was closed without one. Empty: the
    // reading so far is imported as it is.
    std::function<TDrill*(const std::string& drill, TDrill* given,
                          const std::vector<std::string>& boardLayers)>
        excellonDialog;
};
ImportCommandHooks& GetImportCommandHooks();

} // namespace meridal

// Runs the import browser and imports its choice; true when placements were made.
bool ImportDrillGerber_New2();
// Converts an unpacked ODB++ job and runs the browser on the result (output
// folder null: a new one); false when the conversion fails.
bool ImportODB(const char* jobFolder, const char* outFolder);
// Unpacks and imports an ODB++ archive; false on failure.
bool ImportODBZIP(const char* archive);
// The placements of a converted DXF drawing (see DxfImportOutputs); true when
// at least one was made.
bool ImportGerberDXF(const char* outline, const char* drill, const char* countersinkTop,
                     const char* countersinkBottom, const char* const* programs,
                     const double* depths, const uint8_t* layerFlags, int programCount,
                     const char* const* special);

// Menu items and buttons; in CNC mode each only updates the buttons.
void TntSpeedButtonOpenDrillGerberClick();
void ImportGerberDrillExporer1Click();
void ImportGerberDrill1Click();
void ImportODBCompressed1Click();
void ImportODBFolder1Click();
void ImportDXF1Click();
void TntSpeedButtonImportDXFClick();
void ImportCAM3501Click();
void TntSpeedButtonImportCAM350Click();
void ImportHPGL1Click();
// Picks a picture (a BMP as it is; a JPEG, GIF or PNG converted), runs the
// bitmap import dialog and places what it accepted on the top layer; a file
// that is no usable picture gets "Meridal -> Invalid Bitmap file!" with its
// path and the reason.
void ImportBitmap1Click();
