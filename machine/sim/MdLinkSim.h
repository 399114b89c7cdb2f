#pragma once
// A simulated USB controller that speaks the link's protocol: status polls,
// Data2 reads, writes and clears (each write or clear restarts it), the
// firmware commands (it recomputes the running checksum and offset of the
// end record and then runs the new version), and the version word in every
// answer. It plugs into the link through the USB function table; the
// program itself never links it.
//
// Faults can be injected: refused writes, time-outs, silence, and a hook that
// may rewrite every answer (a hostile device).
//
// Thread safety: every function locks; the table's calls may come from the
// link thread and the UI thread at once. Reads wait on the platform clock.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MdLinkDll.h"

namespace meridal {

struct MdSimDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string manufacturer; // empty: the descriptor names no string
    std::string product;
    std::string serial;
    bool unreadableSerial = false;
    bool unreadableProduct = false;
};

struct MdSimFirmwareRun {
    uint32_t checksum = 0; // recomputed from the records as received
    uint32_t offset = 0;
    uint32_t records = 0;
    int starts = 0;
    bool endSeen = false;
    bool endMatches = false; // the end record agrees with the recomputed values
    uint32_t endOffset = 0;  // as the end record states it
    uint32_t erases = 0;
    std::vector<uint32_t> runAddresses;
    std::vector<uint32_t> runLengths;
    std::vector<uint8_t> flash; // 64 KB as programmed
};

struct MdSimConfig {
    // The buses' devices in order; the link opens the one that passes.
    std::vector<MdSimDevice> devices;
    // Which of devices answers packets (index).
    int controller = 0;
    std::string serialInStatus = "SN12345";
    uint8_t revision = 3;
    uint8_t statusFlags = 0;
    uint16_t versionWord = 0x0B84;
    // After a complete firmware run the controller runs this word.
    bool adoptFirmwareVersion = true;
    std::array<uint8_t, 960> data2{};
    // Answers pass through here before they are scrambled (payload plain);
    // the hook may change any byte and the length (0..64).
    std::function<void(uint8_t* packet, int& length)> tamper;
    // Restarts keep the controller away for this long (clock ms).
    uint32_t restartAbsenceMs = 500;
};

// Installs the simulated controller into the USB table (a fresh state with
// the default device: this build's ids and strings); Remove restores the
// system table.
void InstallMdLinkSim(const MdSimConfig& config = {});
void RemoveMdLinkSim();
// A device with this build's identity.
MdSimDevice DefaultMdSimDevice();

// Changes while it runs.
void MdSimSetSilent(bool silent);
void MdSimSetVersion(uint16_t word);
// Write number n from now (1-based) fails with error; with a command, only
// writes of that command are counted.
void MdSimFailWrite(int n, int error, int command = -1);
// The next n writes time out (kUsbTimeoutError).
void MdSimTimeOutWrites(int n);
void MdSimSetTamper(std::function<void(uint8_t* packet, int& length)> tamper);
void MdSimSetData2(const std::array<uint8_t, 960>& data2);
// A device-list change, as a plug or unplug makes (seen by usb_find_devices).
void MdSimChangeDevices(const std::vector<MdSimDevice>& devices);

// What happened.
std::vector<uint8_t> MdSimWrittenIds();
std::vector<uint8_t> MdSimWrittenCommands();
int MdSimRestarts();
int MdSimOpenHandles();
std::array<uint8_t, 960> MdSimData2();
MdSimFirmwareRun MdSimFirmware();
// Every firmware run since the install, oldest first (the last is MdSimFirmware).
std::vector<MdSimFirmwareRun> MdSimFirmwareRuns();
uint16_t MdSimVersion();
// Packets answered and polls seen.
int MdSimStatusAnswers();

} // namespace meridal
