#pragma once
// The one table of calls from the main window into the subsystems above it
// (objects and projects, tool tables, jobs, programs, interpreter, machine,
// editing, import, export). main() fills it from the libraries that own each
// step before the main window is built; an empty hook is skipped, so each
// library fills only its own steps. The order in which the main window calls
// them is the order of its construction, heartbeat and shutdown.
//
// Thread safety: filled on the main thread before the window exists; called
// on the main thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Refresh requests of all button states, served by the heartbeat; any thread
// may raise it.
extern std::atomic<int32_t> iUpdateButtonStatus;
// Whether the distributor data is known: loaded at start, or received from
// the controller (3364). Main thread only.
extern bool fDistributorsInfo;

namespace meridal {

using Hook = std::function<void()>;
using BoolHook = std::function<bool()>;

struct ModuleHooks {
    // --- construction, in the window's order
    Hook resetGCodeCoordinateSystem; // FGCS reset
    Hook installPopupHint;           // InstallPopupHint
    Hook installUndo;                // Install_Undo
    Hook switchNCToCAM;              // SwitchNC(false, true)
    Hook installCNCObjs;             // InstallCNCObjs
    Hook initDriveFrames;            // TFrameVeZEvedad::Init of X, Y, Z (and A)
    Hook calcMirrorDeckHeight;       // Calc_Mirror_DeckHeight of DIS
    Hook installDrivers;             // Install_Drivers_INF and the waiting window
    Hook installMdQOLV;              // the USB controller and its thread
    Hook readMdQOLVData2;            // its distributor data block
    Hook updateRegistrationPinsPosition;
    Hook loadToolTables;  // insulation and rubout tool tables
    Hook loadSingleTools; // LoadSingleTools, CheckSingleTools, CheckInsulationTools
    Hook installArrayRuboutToolTable;
    Hook installMarkers; // Install_Markers(false)
    Hook installSim;     // the controller simulator and its thread
    Hook installToolChangeScript;
    Hook setCurrentToolDiameters; // the three tool button captions
    Hook buildTreeViewObjects;
    Hook drawFirstOverlays;       // borders, markers, fiducial circle
    Hook saveRuboutToolTableNew;  // and RuboutToolTableChanged(false)
    BoolHook installMeridPrinter; // virtual printer and spool thread; true when installed
    Hook loadRecentMenuItems;
    Hook drillToolTableChanged;
    Hook showStencilButtonsOff; // ShowStencilButtons(false)

    // --- window and menu events
    Hook formProgressToTop; // FormProgressToTop: the progress window above the main window
    Hook formDeactivate;    // the main window lost the user (ends a held jog)
    Hook cncButtonClick;    // TntSpeedButtonCNCMachine's click
    Hook showCalc;          // ShowCalc: the calculator window (TntSpeedButtonCalc's click)
    Hook showFormAbout;     // ShowFormAbout: the about box
    // The texts the program composes (tool infos and summaries, tool button
    // captions) rebuilt after a language switch.
    Hook languageChanged;
    // The same texts, the diameter lists and the machine's coordinates and jog
    // distances after a switch between inches and millimetres.
    Hook modeUnitsChanged;

    // --- heartbeat
    Hook heartbeat; // the installed heartbeat (both modes); empty: the window's own steps
    Hook meridPrinterTimerProc; // the virtual printer's queue
    // Opens the project handed over or named on the command line (path).
    std::function<void(const std::string& path)> openProject;

    // --- machine state read by the messages and the close
    BoolHook isModeNC;         // CNC mode
    BoolHook isMachineBusy;    // program, jog, queue or homing
    BoolHook isProgramRunning; // program thread started, not stopped, count > 0
    BoolHook isControllerFound;
    BoolHook isEmergencyStop;
    BoolHook isPaused;
    Hook requestPause;         // suspend: the machine panel's pause
    Hook requestEmergencyStop; // ask the machine for an emergency stop
    Hook performEmergencyStop; // stop directly
    // Waits up to ms for the program thread to end; true when it ended.
    std::function<bool(uint32_t ms)> joinProgramThread;
    Hook leaveCNCMode;                       // the CNC button released and clicked
    BoolHook saveAsProject;                  // Save As; true only when saved
    std::function<int32_t()> placementCount; // cncObjs_Items
    std::function<int32_t()> projectChanged; // ProjectChanged
    Hook clearProjectChanged;                // ProjectChanged = 0

    // --- messages
    Hook onToolChangeMessage;                              // 3031
    std::function<void(int64_t code, int64_t detail)> onMachineFatalError; // 3131
    Hook saveToolTableATC;                                 // 3244
    Hook onToolChangeSpindleProblem;                       // 3284
    Hook onWarmUpSpindle;                                  // 3329
    Hook openImport;                                       // 3331
    Hook surfaceTransformation;                            // 3342
    Hook generateGCode;                                    // 3343, then the program shown
    std::function<void(uint64_t axes)> specialHome;        // 3344
    Hook endOfProgramAction;                               // 3347
    // 3348..3350: (message, wParam, lParam); 3350's wParam is 1 after a
    // successful update.
    std::function<void(uint64_t message, uint64_t wParam, int64_t lParam)> firmwareUpdate;
    std::function<void(uint64_t button, int64_t steps)> jogButtonDown; // 3353
    std::function<double()> toolChangeSpindleRPM; // 3355/5: rpm measured at the tool change
    Hook drawPNP;                                 // 3355/6
    BoolHook isObjectsPNP;                        // 3355/7
    Hook releaseEmStopMode;                       // 3355/9
    Hook reconnectController;                     // 3355/15
    std::function<void(int columns, int rows)> selectFiducialPoints; // 3355/20
    Hook flashDataReceived;                                          // 3364

    // --- shutdown, in the window's order
    Hook closeSecondaryWindows; // output, machine-model, codes windows
    Hook freeCNCPrograms;       // the generated program texts
    Hook closeLateWindows;      // pick-and-place filter, splash
    Hook stopCNCMachine;        // StopCNCMachine(true)
    Hook shutDownCNCMachine;    // TGCode, processed lines, drill tools
    Hook saveSingleTools;
    Hook autoSaveLastProject; // the automatic copy
    Hook saveRecentMenuItems;
    Hook uninstallCNCObjs; // and the cut-and-drill lists
    Hook uninstallSurfaceTrans;
    Hook uninstallSim;
    Hook uninstallMdQOLV;
    Hook freeToolChangeScript;
    Hook uninstallPrintSpool;
    Hook freeCNCSelect; // FreeCNCSelect, HolesDeSelect(false)
    Hook uninstallPopupHint;
    Hook freeSpindlePath;     // the spindle path's points, under the spindle lock
    Hook saveToolTables;      // insulation and rubout tool tables
    Hook uninstallToolTables; // rubout tool table, markers
    Hook uninstallUndo;
    Hook uninstallApertures; // UnInstallArrayApertureCyrcle
    Hook freeCalc;

    // --- status bar, information memo and machine notice
    // Builds the memo text (CR LF lines), the contour warning list and its
    // total (each content counted once); detectorOn: the design-rule
    // detector is on.
    std::function<void(std::string& memo, std::string& warnings, int32_t& total, bool& detectorOn)>
        buildTextInfo;
    BoolHook isToolChangeInProgress;            // any tool-change flag of the machine
    BoolHook isHomeInProgress;                  // a homing runs
    BoolHook isHomeZInProgress;                 // the homing is Z's alone
    std::function<int32_t()> limitSwitchStatus; // the limit/probe word, 0 none
    BoolHook calcProblems;                      // fCalcProblems
    BoolHook processFullRubout;                 // fProcessFullRubout
};

// The program's table; main() fills it.
ModuleHooks& GetModuleHooks();

// Calls a hook when it is set.
inline void CallHook(const Hook& h) {
    if (h)
        h();
}
inline bool CallHook(const BoolHook& h, bool otherwise) {
    return h ? h() : otherwise;
}

} // namespace meridal
