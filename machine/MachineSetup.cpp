/*
 * Holds the machine model table and the chosen model, the temperature unit, and the window-free
 * logic for driver installation and port detection. The picker preselects a row by stored name and
 * later writes the chosen row's name back. The installation clock takes the running-install count
 * on each tick, waits for it to reach zero and then lets a short closing delay pass. Port
 * detection only builds a report of how each port responded.
 */
#include "machine/MachineSetup.h"

#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "appcore/UsbDriverPackage.h"
#include "platform/Clock.h"

// The null name must stay last, since the row count and the name search stop there.
const MACHINE_MODEL_ROW MIS[] = {
    {"Tarvek 1", 500, 400, 64, 5000, 100000}, {"Tarvek 2", 325, 270, 28, 5000, 35000},
    {"Tarvek 3", 325, 270, 38, 5000, 63000},  {"Tarvek 4", 325, 270, 38, 5000, 63000},
    {"Tarvek 5", 325, 270, 38, 5000, 63000},  {"Tarvek 6", 495, 325, 38, 5000, 63000},
    {"Tarvek 7", 495, 325, 38, 5000, 63000},  {"Tarvek 8", 600, 500, 38, 5000, 63000},
    {"Tarvek 9", 600, 500, 38, 5000, 63000},  {nullptr, 0, 0, 0, 0, 0},
};

char szHalvornMachineModel[64] = {};
char TemperatureSystem = 'C';

namespace meridal {

int32_t MachineModelCount() {
    int32_t n = 0;
    while (MIS[n].name)
        ++n;
    return n;
}

int32_t PickerInitialRow(const char* stored) {
    // The match is exact, including case. A null, empty or unknown name falls back to row 0.
    if (stored && stored[0])
        for (int32_t i = 0; MIS[i].name; ++i)
            if (std::strcmp(MIS[i].name, stored) == 0)
                return i;
    return 0;
}

bool PickerTakeRow(int32_t row) {
    if (row < 0 || row >= MachineModelCount())
        return false;
    // Compared before the copy below overwrites the old name. False therefore means either the
    // same model or a row out of range.
    const bool changed = std::strcmp(MIS[row].name, szHalvornMachineModel) != 0;
    std::snprintf(szHalvornMachineModel, 63, "%s", MIS[row].name);
    return changed;
}

MachineSetupHooks& GetMachineSetupHooks() {
    static MachineSetupHooks hooks;
    return hooks;
}

void SetTemperatureSystem(char unit) {
    TemperatureSystem = unit;
    if (const auto& clear = GetMachineSetupHooks().clearStatusPanel7)
        clear();
}

int32_t ActiveDriverInstallCount() {
    // The counter is copied under the lock, so the result may be outdated once returned.
    LockMT();
    const int32_t n = ActiveDriverInstalls;
    UnLockMT();
    return n;
}

bool DriverWaitClock::Tick(uint32_t now, int32_t activeInstalls) {
    if (activeInstalls != 0)
        return false;
    // The first tick without installations only sets the deadline, once; a later tick closes the
    // window.
    if (!closingSet_) {
        closingSet_ = true;
        closeAt_ = now + 500; // 1 s
        return false;
    }
    return platform::DeadlineReached(now, closeAt_);
}

bool DriverWaitClock::NextFrameDue(uint32_t now) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x90 is 160
    // ticks, so a frame is due.
    if (static_cast<uint32_t>(now - lastFrame_) < 150)
        return false;
    // Counts from now, so a late tick does not cause a burst of catch-up frames.
    lastFrame_ = now;
    return true;
}

std::string DriverWaitClock::ElapsedText(uint32_t now) const {
    char buffer[32];
    // Ticks are 2 ms: 1250 of them show as "2.5 s".
    std::snprintf(buffer, sizeof buffer, "%.1f s",
                  static_cast<double>(static_cast<uint32_t>(now - start_)) * 2 / 1000.0);
    return buffer;
}

std::string DetectComPortText(const std::vector<int32_t>& ports, const PortOpenFunction& open,
                              int32_t* foundPort) {
    std::string text;
    char line[320];
    for (const int32_t port : ports) {
        std::snprintf(line, sizeof line, "COM%i ... ", port);
        text += line;
        // Reset for each port so an earlier port's error cannot carry over.
        uint32_t error = 0;
        if (open && open(port, &error, 200)) {
            // The port opened, but nothing on it answers as the machine.
            text += "FAIL\n";
        } else if (error == 32) {
            // Windows error 32 is a sharing violation: something else holds the port.
            text += "IN USE\n";
        } else {
            char reason[256] = {};
            GetLastErrorString(error, reason, sizeof reason);
            // The 320-byte line has room for a full reason buffer plus its prefix.
            std::snprintf(line, sizeof line, "ERR: %s\n", reason);
            text += line;
        }
    }
    // An empty port list yields just this text.
    text += "\nMachine not found!\n\n";
    if (foundPort)
        *foundPort = 0;
    return text;
}

} // namespace meridal
