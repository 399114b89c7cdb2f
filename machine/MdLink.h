#pragma once
// The USB link to the machine's controller (MdCNCQOLV): finding and opening
// it, the 64-byte packets and their payload scrambler, and the link thread
// that keeps the status exchange running, brings the controller's firmware to
// the version this program carries and receives the distributor data block.
// The link carries no motion.
//
// Every library call goes through platform::GetMdLinkDll(), so a simulated
// controller can stand in for the device.
//
// Thread safety: InstallMdQOLV, UnInstallMdQOLV and the Data2 transfers run on
// the main thread; the link thread runs MdThreadQOLV. Packets may be sent from
// both: one lock makes each packet-id step and its write one step. The status
// record is guarded by LockCNCMd. Flags another thread reads are atomics.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/MdLinkDll.h"

inline constexpr int kMdPacketSize = 64;
inline constexpr int kMdTxPayload = 60; // host to controller
inline constexpr int kMdRxPayload = 59; // controller to host
inline constexpr int kMdFlashParamsSize = 59;
inline constexpr int kMdData2Size = 960;
inline constexpr int kMdData2Chunk = 48;
inline constexpr uint32_t kMdData2Complete = 0xFFFFF; // 20 chunks
inline constexpr uint16_t kMdFirmwareVersionWord = 0x0B84; // 1.1.3.132
// Header and payload fill every packet exactly, both ways.
static_assert(4 + kMdTxPayload == kMdPacketSize && 5 + kMdRxPayload == kMdPacketSize);
struct MD_USB_PACKET {
    uint8_t bytes[kMdPacketSize];
};
static_assert(sizeof(MD_USB_PACKET) == 64);

// The controller's bulk endpoints.
inline constexpr int kMdEndpointOut = 0x02;
inline constexpr int kMdEndpointIn = 0x81;

// Main-window messages the link posts.
inline constexpr uint32_t kMsgMdFirmwareStart = 3348;
inline constexpr uint32_t kMsgMdFirmwareProgress = 3349;
inline constexpr uint32_t kMsgMdFirmwareEnd = 3350;
inline constexpr uint32_t kMsgMdFlashData2Received = 3364;

// Fatal controller errors the link raises.
inline constexpr int32_t kMdErrorDisconnected = 0x80001;
inline constexpr int32_t kMdErrorNewerFirmware = 0x80003;
inline constexpr int32_t kMdErrorFirmwareUpdate = 0x80004;

// ---- little-endian fields of packets, records and blocks ---------------------------------

inline uint16_t MdGetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t MdGetU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void MdPutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void MdPutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- the payload scrambler ---------------------------------------------------------------

// Start state: four rotors of 32 positions and their inverses, a reflector
// (16 pairs), the set-up work table and four rotor positions.
struct ENCS_STRUCT {
    uint8_t R[4][32];
    uint8_t I[4][32];
    uint8_t F[32];
    uint8_t T[32];
    uint16_t p[4];
};
static_assert(sizeof(ENCS_STRUCT) == 328);

// Builds a start state from a 13-byte key; the controller builds the same.
void EncodeDecodeSetupState(ENCS_STRUCT& state, const uint8_t* key13);
// Scrambles or unscrambles length bytes from the start state (its own copy).
void EncodeDecodeState(const ENCS_STRUCT& state, uint8_t* buffer, int length);

void EncodeDecodeSetup();
bool SetEncodeDecodeKey(const uint8_t* key, int length);
// False (buffer untouched) before the set-up.
bool EncodeDecode(uint8_t* buffer, int length);
uint8_t calc_checksum8(const uint8_t* buffer, int length);
void encode_flash_data(uint32_t selector, uint8_t* buffer, int length);

// ---- link state ----------------------------------------------------------------------------

extern std::atomic<usb_dev_handle*> udev_MdLink;
extern std::atomic<int32_t> dwMdThreadID;
extern std::atomic<bool> fMdThread_Started, fMdThread_Stopped, fMdThread_ShutDown;
extern std::atomic<uint8_t> fInitialize_USB;
extern std::atomic<bool> fTerminateMdLink;
extern std::atomic<int32_t> usb_tx_errors, usb_rx_errors, usb_error;
extern std::atomic<uint32_t> current_session_id;
extern int32_t default_usb_tx_time_out_ms, default_usb_rx_time_out_ms;
extern std::atomic<uint32_t> dwLastTimeValidPackedReceived; // __GetTime units
extern std::atomic<uint32_t> MdCNCQOLV_FlashData2_Mask;
extern uint8_t MdCNCQOLV_FlashData2[kMdData2Size]; // written by the link thread chunk by chunk
extern std::atomic<bool> fMdCNCQOLVWait;
extern std::atomic<bool> MdCNCQOLV_update_firmware_InProgress;
extern const char* szMdCNCQOLV;

// The last packet id sent (1..127).
uint8_t GetUsbPackedId();
// Steps an id: 1..126 up by one, anything else to 1.
uint8_t NextUsbPackedId(uint8_t id);

// ---- operations ----------------------------------------------------------------------------

bool Initialize_USB();
bool UnInitialize_USB();
bool InstallMdQOLV();
bool UnInstallMdQOLV();
bool MdCNCQOLV_RestartUSB();
bool IsReadyMdLink();

int usb_bulk_write_ex(uint8_t* packet, int length, int timeoutMs, bool repeat);
int usb_bulk_read_ex(uint8_t* buffer, int length, int timeoutMs);
int Send_Data_USB(uint8_t command, const void* data, int length, bool repeat);
int Send_Data_USB_Ex(uint8_t command, bool repeat);

// Appends the controller information lines ("\r\n" each); false without a
// device.
bool Get_SysInfo_MdCNCQOLV(std::string& text);
// The serial number while a status record is valid and names one; "" else.
std::string GetSerialNumberMdCNCQOLV();
uint8_t MdCNCQOLV_GetControllerRevision();
uint8_t Get_MdCNCQOLV_Status();
bool IsValid_MdCNCQOLV_Flash_Params();
void Clear_MdCNCQOLV_Flash_Params();
void Reset_MdCNCQOLV_FlashData2();
bool is_usb_error();
void clear_usb_error();
// "v%i.%i.%i.%03i" of a firmware version word.
std::string MdFirmwareVersionText(uint16_t word);

// ---- injection points --------------------------------------------------------------------

namespace meridal {

struct MdLinkOptions {
    // Starts the link thread's body; empty: a platform thread of 128,000
    // bytes. False when no thread started.
    std::function<bool(void (*body)())> startThread;
};
MdLinkOptions& GetMdLinkOptions();

// Re-reads the "MdLink" settings the next time the link opens (tests).
void ReloadMdLinkSettings();

} // namespace meridal
