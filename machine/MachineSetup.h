#pragma once
// The machine models the picker offers, the picker's rules, the temperature
// unit, the driver-installation window's timing and the serial-port
// detection, without a window.
//
// Thread safety: user-interface thread, except ActiveDriverInstallCount
// (any thread).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One machine model: its name and travel in millimetres, and two values the
// program carries but does not use.
struct MACHINE_MODEL_ROW {
    const char* name; // null ends the table
    double x, y, z;   // mm
    double fourth, fifth;
};
extern const MACHINE_MODEL_ROW MIS[];

extern char szHalvornMachineModel[64]; // the chosen model's name (at most 62 characters)
extern char TemperatureSystem;         // 'C' or 'F'

namespace meridal {

// Rows of MIS (without the end row).
int32_t MachineModelCount();
// The row to preselect: the stored model's row, else 0.
int32_t PickerInitialRow(const char* stored);
// The picker's close: takes row's name into szHalvornMachineModel; true when
// it differs from what was stored.
bool PickerTakeRow(int32_t row);

// The temperature unit commands; both empty status panel 7 through the hook.
void SetTemperatureSystem(char unit);
struct MachineSetupHooks {
    std::function<void()> clearStatusPanel7;
};
MachineSetupHooks& GetMachineSetupHooks();

// Installations of the USB driver package running now (LockMT-guarded).
int32_t ActiveDriverInstallCount();

// The driver-installation window's clock: start, then one call per timer tick
// (2 ms units of __GetTime).
class DriverWaitClock {
public:
    explicit DriverWaitClock(uint32_t startTick) : start_(startTick), lastFrame_(startTick) {}
    // True when the window should close now.
    bool Tick(uint32_t now, int32_t activeInstalls);
    // True when the next animation frame is due (every 300 ms).
    bool NextFrameDue(uint32_t now);
    // "%.1f s" since the start.
    std::string ElapsedText(uint32_t now) const;

private:
    uint32_t start_;
    uint32_t lastFrame_;
    bool closingSet_ = false;
    uint32_t closeAt_ = 0;
};

// Serial-port detection: tries each port with open (port, error out, hold ms;
// true when it opened) and writes what happened into the text; never finds a
// machine. ports: port numbers.
using PortOpenFunction = std::function<bool(int32_t port, uint32_t* error, uint32_t ms)>;
std::string DetectComPortText(const std::vector<int32_t>& ports, const PortOpenFunction& open,
                              int32_t* foundPort);

} // namespace meridal
