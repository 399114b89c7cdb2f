/*
 * Runs the USB link to the controller: it finds and opens the device, sends scrambled packets and
 * polls it from a thread of its own. InstallMdQOLV opens the handle and then starts MdThreadQOLV,
 * which checks replies, stores status records and data chunks, and begins a firmware update when
 * the controller's version is older. Transfers share one handle under handleLock, which closing
 * takes exclusively; packetLock guards the packet id, and LockCNCMd guards the status record.
 * UnInstallMdQOLV ends the thread before it closes the handle.
 */
#include "machine/MdLink.h"

#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/MdFirmware.h"
#include "settings/MdLinkSettings.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using meridal::platform::GetMdLinkDll;
using meridal::platform::SleepMs;

std::atomic<usb_dev_handle*> udev_MdLink{nullptr};
// -1 while no link thread exists, 0 from the moment InstallMdQOLV is about to start one, then the
// system's thread id.
std::atomic<int32_t> dwMdThreadID{-1};
std::atomic<bool> fMdThread_Started{false}, fMdThread_Stopped{false}, fMdThread_ShutDown{false};
// A count, not a flag, because opening nests inside InstallMdQOLV. The link thread stays off the
// device while it is above zero.
std::atomic<uint8_t> fInitialize_USB{0};
std::atomic<bool> fTerminateMdLink{false};
// The first two count failed transfers until the next install; usb_error is a state that the link
// thread sets or clears again as it runs.
std::atomic<int32_t> usb_tx_errors{0}, usb_rx_errors{0}, usb_error{0};
// Any non-zero start; the thread mixes in the clock before the first poll.
std::atomic<uint32_t> current_session_id{0x5EC0D1A7};
int32_t default_usb_tx_time_out_ms = 200;
int32_t default_usb_rx_time_out_ms = 200;
std::atomic<uint32_t> dwLastTimeValidPackedReceived{0};
// One bit for each chunk of MdCNCQOLV_FlashData2 received so far; the buffer is complete when the
// mask equals kMdData2Complete.
std::atomic<uint32_t> MdCNCQOLV_FlashData2_Mask{0};
uint8_t MdCNCQOLV_FlashData2[kMdData2Size] = {};
// While set, the link thread sends no polls but goes on reading.
std::atomic<bool> fMdCNCQOLVWait{false};
std::atomic<bool> MdCNCQOLV_update_firmware_InProgress{false};
const char* szMdCNCQOLV = "Meridal";

namespace {

// The bus and device the open controller was found on (for the information
// text); valid while the library's bus list is.
struct usb_bus* bus = nullptr;
struct usb_device* dev = nullptr;
const meridal::platform::MdUsbVersion* version = nullptr;
// Lets one caller at a time through InstallMdQOLV; another that gets as far as this test is turned
// away with false.
std::atomic<bool> fInstallMdQOLV{false};

// The packet id and the lock that makes its step and the write one step.
std::mutex packetLock;
// The id of the last packet sent, which the link thread expects back in replies. The first packet
// after program start gets 19.
uint8_t usb_packed_id = 18;

// Transfers share the handle; closing it waits until none runs.
std::shared_mutex handleLock;

bool Valid_MdCNCQOLV_Flash_Params = false;
uint8_t MdCNCQOLV_Flash_Params[kMdFlashParamsSize] = {};

bool EncodeInitialized = false;
ENCS_STRUCT ENCS{};
uint8_t encrypted_key[meridal::kMdLinkKeySize] = {};
std::mutex encodeLock; // the set-up against a transform on another thread

meridal::platform::Thread linkThread;

meridal::MdLinkSettings& LinkSettings() {
    static meridal::MdLinkSettings s = meridal::DefaultMdLinkSettings();
    return s;
}
// False makes the next Initialize_USB read the settings; until then LinkSettings holds the
// defaults or the values read before.
bool settingsRead = false;

// Seed chain and generator of the scrambler set-up; the controller's
// firmware uses the same constants.
constexpr uint32_t kSeedStart = 0x2B5D;
constexpr uint32_t kSeedMultiplier = 37;
constexpr uint32_t kGeneratorMultiplier = 25;
// Stands in for a session value of 0.
constexpr uint32_t kSessionNonZero = 0x3C1A5E77;

constexpr uint8_t kFlashDataTable[8] = {0x5A, 0xC3, 0x3C, 0xA5, 0x69, 0x96, 0x0F, 0xF0};

uint32_t NonZeroSession(uint32_t v) {
    return v ? v : meridal::platform::TickCountMs() + kSessionNonZero;
}

// One generator per thread, so callers on different threads need no lock.
std::mt19937& Random() {
    thread_local std::mt19937 r(static_cast<uint32_t>(meridal::platform::NowMs() * 2654435761u) ^
                                static_cast<uint32_t>(std::random_device{}()));
    return r;
}

// Tries nice values -20, -15, -10 and -5 and keeps the first one the system allows. When none is
// allowed the thread runs on at its present priority.
void RaiseThreadPriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    for (int nice = -20; nice < 0; nice += 5)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return;
}

// The buffer is ended at the returned length and in its last byte, so it can be used as a C string
// even when the library fills it completely. An empty string counts as a failure.
bool ReadString(usb_dev_handle* h, int index, char (&buffer)[256]) {
    std::memset(buffer, 0, sizeof buffer);
    const int n = GetMdLinkDll().usb_get_string_simple(h, index, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    if (n > 0 && n < static_cast<int>(sizeof buffer))
        buffer[n] = 0;
    return n > 0;
}

// A device is taken only when the ids match, the strings it declares can be read and fit, and the
// set-up calls succeed. A string index of 0 means the device has no such string, and that test is
// skipped. The serial number may have any text but must be readable.
bool TryDevice(struct usb_device* d, const char* product) {
    const auto& lib = GetMdLinkDll();
    const auto& ids = LinkSettings();
    // The ids are in the bus list already: other people's devices are never
    // opened.
    if (d->descriptor.idVendor != ids.vendorId || d->descriptor.idProduct != ids.productId)
        return false;
    usb_dev_handle* h = lib.usb_open(d);
    if (!h)
        return false;
    char text[256];
    bool ok = true;
    if (d->descriptor.iManufacturer)
        ok = ReadString(h, d->descriptor.iManufacturer, text) && ids.manufacturer == text;
    if (ok && d->descriptor.iProduct)
        ok = ReadString(h, d->descriptor.iProduct, text) && std::strcmp(text, product) == 0;
    if (ok && d->descriptor.iSerialNumber)
        ok = ReadString(h, d->descriptor.iSerialNumber, text);
    if (ok) {
        const int r = lib.usb_set_configuration(h, 1);
        ErrorPrintf("  usb_set_configuration %i\r\n", r);
        ok = r >= 0;
    }
    // The library needs the configuration set before an interface can be claimed, and the claim
    // before its alternate setting is chosen, so each step runs only after the last one worked.
    if (ok) {
        SleepMs(50);
        ok = lib.usb_claim_interface(h, 0) >= 0;
    }
    if (ok) {
        SleepMs(50);
        ok = lib.usb_set_altinterface(h, 0) >= 0;
        SleepMs(50);
    }
    if (!ok) {
        lib.usb_close(h);
        return false;
    }
    ErrorPrintf("MdCNCQOLV Found!\n");
    // Published last, so other threads don't see the handle before the device is fully set up.
    // From here on UnInitialize_USB has to close it.
    udev_MdLink.store(h);
    return true;
}

void FatalFromThread(int32_t code, int32_t detail) {
    CNCMachineFatalError(code, detail);
}

void MdThreadQOLV();

} // namespace

// ---- scrambler ---------------------------------------------------------------------------

void EncodeDecodeSetupState(ENCS_STRUCT& st, const uint8_t* key) {
    // The tables depend on the key and the constants alone, so both ends get the same ones from
    // the same key. The steps below draw from one generator in a fixed order; moving or adding a
    // draw changes the tables and breaks contact with the controller.
    std::memset(&st, 0, sizeof st);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 32; ++i)
            st.R[k][i] = static_cast<uint8_t>(i);
    uint64_t s = kSeedStart;
    // Folds the 13 key bytes into the seed, cutting it to 15 bits after bytes 4, 8 and 12.
    for (int i = 0; i < 13; ++i) {
        s = s * kSeedMultiplier + key[i] + static_cast<uint64_t>(i);
        if (i == 4 || i == 8 || i == 12)
            s &= 0x7FFF;
    }
    // One draw: returns an index from 0 to 31 and keeps 15 bits as the next state. With s = 100
    // and key byte 7, t is 2507, s becomes 2507 and the index is 11.
    auto step = [&](int i) {
        const uint64_t t = s * kGeneratorMultiplier + key[i % 13];
        s = t % 32768;
        return static_cast<int>(t % 32);
    };
    for (int i = 0; i < 32; ++i)
        st.T[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 32; ++i)
        std::swap(st.T[i], st.T[step(i)]);
    for (int i = 0; i < 32; ++i)
        st.F[i] = static_cast<uint8_t>(i);
    // Swaps F along the pairs that the shuffled T gives: with T[0] = 5 and T[1] = 9, F[5] is 9 and
    // F[9] is 5. F therefore undoes itself, which is what lets one routine both scramble and
    // unscramble.
    for (int i = 0; i < 32; i += 2)
        std::swap(st.F[st.T[i]], st.F[st.T[i + 1]]);
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 32; ++i)
            std::swap(st.R[k][i], st.R[k][step(i)]);
        for (int i = 0; i < 32; ++i)
            st.I[k][st.R[k][i]] = static_cast<uint8_t>(i);
    }
}

// Scrambles or unscrambles in place: applying it twice gives the original bytes. It works on a
// copy of the tables with positions at zero, so each buffer stands alone. A buffer has to be
// handled whole and from its start, since the result depends on each byte's index.
void EncodeDecodeState(const ENCS_STRUCT& start, uint8_t* buffer, int length) {
    ENCS_STRUCT st = start;
    st.p[0] = st.p[1] = st.p[2] = st.p[3] = 0;
    int c = 0;
    for (int n = 0; n < length; ++n) {
        const uint8_t b = buffer[n];
        // The top three bits pass through unchanged and only the low five are replaced: 0x4B
        // splits into 0x40 and 11.
        const int h = b & 0xE0;
        int x = b & 0x1F;
        for (int k = 0; k < 4; ++k)
            x = st.R[k][(x + st.p[k]) & 31];
        x = (st.F[(x + c) & 31] - c) & 31;
        // Runs back through the inverse tables in reverse order with the same positions. This
        // mirror image of the way in, with F in the middle, makes the transform its own inverse.
        for (int k = 3; k >= 0; --k)
            x = (st.I[k][x] - st.p[k]) & 31;
        buffer[n] = static_cast<uint8_t>(h + x);
        // The positions count like an odometer: p[0] moves with each byte, p[1] every 32 bytes and
        // p[2] every 1024.
        for (int k = 0; k < 4; ++k) {
            if (++st.p[k] < 32)
                break;
            st.p[k] = 0;
        }
        c = (c + 1) & 31;
    }
}

void EncodeDecodeSetup() {
    std::lock_guard<std::mutex> lock(encodeLock);
    EncodeDecodeSetupState(ENCS, encrypted_key);
    EncodeInitialized = true;
}

bool SetEncodeDecodeKey(const uint8_t* key, int length) {
    if (length == meridal::kMdLinkKeySize && key) {
        {
            std::lock_guard<std::mutex> lock(encodeLock);
            std::memcpy(encrypted_key, key, sizeof encrypted_key);
            // Cleared along with the key change, so a transform that gets in before the set-up is
            // refused instead of using tables of the old key.
            EncodeInitialized = false;
        }
        // Called after the lock above is released, because EncodeDecodeSetup takes the same mutex
        // and it isn't recursive.
        EncodeDecodeSetup();
    }
    return false;
}

bool EncodeDecode(uint8_t* buffer, int length) {
    std::lock_guard<std::mutex> lock(encodeLock);
    // Before the set-up the buffer is left unchanged and the result is false. Once set up, a null
    // or empty buffer counts as success.
    if (!EncodeInitialized || !buffer || length <= 0)
        return EncodeInitialized;
    EncodeDecodeState(ENCS, buffer, length);
    return true;
}

// The sum starts at 0xA5 and wraps at 8 bits, so a block of zeros doesn't give 0. Bytes 0x10 and
// 0x60 give 0x15.
uint8_t calc_checksum8(const uint8_t* buffer, int length) {
    uint8_t sum = 0xA5;
    for (int i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + buffer[i]);
    return sum;
}

void encode_flash_data(uint32_t selector, uint8_t* buffer, int length) {
    const uint8_t x = kFlashDataTable[selector & 7];
    for (int i = 0; i < length; ++i)
        buffer[i] ^= x;
}

// ---- packets -----------------------------------------------------------------------------

uint8_t NextUsbPackedId(uint8_t id) {
    // Ids run from 1 to 127 and then start again at 1. Bit 7 stays free because it marks a
    // repeated packet, and 0 is not used.
    return (id >= 1 && id <= 126) ? static_cast<uint8_t>(id + 1) : 1;
}

uint8_t GetUsbPackedId() {
    std::lock_guard<std::mutex> lock(packetLock);
    return usb_packed_id;
}

// Fills in bytes 0 and 1 of the caller's packet, the length and the id; the command is at byte 2
// and the payload starts at byte 4. A negative timeout means the default. The result is -1 without
// a device.
int usb_bulk_write_ex(uint8_t* packet, int length, int timeoutMs, bool repeat) {
    std::shared_lock<std::shared_mutex> handle(handleLock);
    usb_dev_handle* h = udev_MdLink.load();
    if (!h)
        return -1;
    std::lock_guard<std::mutex> lock(packetLock);
    packet[0] = static_cast<uint8_t>(length);
    if (repeat) {
        packet[1] = usb_packed_id | 0x80;
    } else {
        usb_packed_id = NextUsbPackedId(usb_packed_id);
        packet[1] = usb_packed_id;
    }
    if (timeoutMs < 0)
        timeoutMs = default_usb_tx_time_out_ms;
    int r = 0;
    // Up to four tries, going on only after a timeout; another error ends the loop at once.
    // Retries keep the id and set bit 7, so the packet is marked as a repeat and not as a new
    // command.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            packet[1] |= 0x80;
        r = GetMdLinkDll().usb_bulk_write(h, kMdEndpointOut, reinterpret_cast<const char*>(packet),
                                          length, timeoutMs);
        // The four header bytes are taken off, so the caller sees the number of payload bytes
        // written.
        if (r >= 0)
            return r - 4;
        usb_tx_errors.fetch_add(1);
        if (r != meridal::platform::kUsbTimeoutError)
            break;
    }
    return r;
}

// The buffer is cleared first, so bytes beyond a short read are zero. Closing the handle can be
// held up by this read for as long as its timeout.
int usb_bulk_read_ex(uint8_t* buffer, int length, int timeoutMs) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::shared_lock<std::shared_mutex> handle(handleLock);
    usb_dev_handle* h = udev_MdLink.load();
    if (!h)
        return -1;
    if (timeoutMs < 0)
        timeoutMs = default_usb_rx_time_out_ms;
    const int r = GetMdLinkDll().usb_bulk_read(h, kMdEndpointIn, reinterpret_cast<char*>(buffer),
                                               std::min(length, kMdPacketSize), timeoutMs);
    if (r < 0)
        usb_rx_errors.fetch_add(1);
    return r;
}

int Send_Data_USB(uint8_t command, const void* data, int length, bool repeat) {
    uint8_t packet[kMdPacketSize] = {};
    packet[2] = command;
    if (data && length > 0)
        std::memcpy(packet + 4, data, static_cast<size_t>(std::min(length, kMdTxPayload)));
    // The whole payload is scrambled, zero padding included. Data longer than the payload was cut
    // above without an error.
    EncodeDecode(packet + 4, kMdTxPayload);
    return usb_bulk_write_ex(packet, kMdPacketSize, -1, repeat);
}

int Send_Data_USB_Ex(uint8_t command, bool repeat) {
    uint8_t packet[kMdPacketSize] = {};
    packet[2] = command;
    uint8_t* p = packet + 4;
    MdPutU32(p, LinkSettings().pollMarker);
    // The controller has to echo this session id in its status record; the link thread drops a
    // record that carries another one.
    MdPutU32(p + 4, current_session_id.load());
    const uint32_t tick = meridal::platform::TickCountMs();
    for (int i = 8; i < kMdTxPayload; ++i)
        p[i] = static_cast<uint8_t>(tick + Random()());
    EncodeDecode(p, kMdTxPayload);
    return usb_bulk_write_ex(packet, kMdPacketSize, -1, repeat);
}

// ---- opening and closing -----------------------------------------------------------------

bool IsReadyMdLink() {
    return udev_MdLink.load() != nullptr;
}

bool UnInitialize_USB() {
    fTerminateMdLink.store(true);
    SleepMs(30);
    LockCNCMd();
    {
        // Waits for running transfers to end and keeps new ones out, so the handle isn't closed
        // while another thread uses it.
        std::unique_lock<std::shared_mutex> handle(handleLock);
        usb_dev_handle* h = udev_MdLink.load();
        if (h) {
            const auto& lib = GetMdLinkDll();
            // Empties what the controller still has queued, stopping at the first read that brings
            // nothing. With nine reads of 100 ms at most, this holds both locks for under a
            // second.
            for (int i = 0; i < 9; ++i) {
                char buffer[kMdPacketSize];
                const int r = lib.usb_bulk_read(h, kMdEndpointIn, buffer, kMdPacketSize, 100);
                if (r <= 0)
                    break;
                ErrorPrintf("READ %i\n", r);
            }
            lib.usb_release_interface(h, 0);
            lib.usb_close(h);
            udev_MdLink.store(nullptr);
        }
    }
    UnLockCNCMd();
    SleepMs(50);
    return true;
}

bool Initialize_USB() {
    // Keeps the link thread away while the device is being opened; the small struct lowers the
    // count again on each way out, early returns included.
    fInitialize_USB.fetch_add(1);
    struct Lower {
        ~Lower() { fInitialize_USB.fetch_sub(1); }
    } lower;
    if (!settingsRead) {
        LinkSettings() = meridal::ReadMdLinkSettings();
        settingsRead = true;
    }
    if (udev_MdLink.load())
        UnInitialize_USB();
    // Has to follow the close above, which sets this flag.
    fTerminateMdLink.store(false);
    const auto& lib = GetMdLinkDll();
    lib.usb_set_debug(0);
    // The library fills its bus list in this order: init, buses, then devices. The list walked
    // below is empty or out of date without these calls.
    lib.usb_init();
    lib.usb_find_busses();
    lib.usb_find_devices();
    version = lib.usb_get_version();
    if (!version)
        return false;
    // The first name is looked for on all buses before the second is tried, so a device with the
    // first name wins wherever it is plugged in.
    static const char* const products[] = {"MdCNCQOLV", "Verdaq"};
    for (const char* product : products)
        for (struct usb_bus* b = lib.usb_get_busses(); b; b = b->next)
            for (struct usb_device* d = b->devices; d; d = d->next)
                if (TryDevice(d, product)) {
                    // The information text reads them from the UI thread.
                    std::unique_lock<std::shared_mutex> handle(handleLock);
                    bus = b;
                    dev = d;
                    return true;
                }
    std::unique_lock<std::shared_mutex> handle(handleLock);
    bus = nullptr;
    dev = nullptr;
    return false;
}

bool InstallMdQOLV() {
    if (dwMdThreadID.load() != -1)
        return true;
    bool expected = false;
    if (!fInstallMdQOLV.compare_exchange_strong(expected, true))
        return false;
    // Held until the end of the install, so a freshly started thread stays in its waiting branch
    // and doesn't poll yet.
    fInitialize_USB.fetch_add(1);
    bool started = false;
    if (Initialize_USB()) {
        usb_tx_errors.store(0);
        usb_rx_errors.store(0);
        usb_error.store(0);
        if (dwMdThreadID.load() == -1) {
            if (linkThread.Joinable())
                linkThread.Join(); // a thread that ended on a fatal error
            fMdThread_Started.store(false);
            fMdThread_Stopped.store(false);
            fMdThread_ShutDown.store(false);
            dwMdThreadID.store(0);
            auto& o = meridal::GetMdLinkOptions();
            started = o.startThread ? o.startThread(&MdThreadQOLV)
                                    : linkThread.Start(&MdThreadQOLV, 128000, "MdThreadQOLV");
            if (started) {
                // Stopped is tested as well, so that a thread which has already ended doesn't
                // leave this loop waiting.
                while (!fMdThread_Started.load() && !fMdThread_Stopped.load())
                    SleepMs(20);
            } else {
                // Waiting for a thread that never ran would hang the window.
                dwMdThreadID.store(-1);
                ErrorPrintf("InstallMdQOLV: the link thread could not be started\n");
                fInitialize_USB.fetch_sub(1);
                UnInitialize_USB();
                fInitialize_USB.fetch_add(1);
            }
        }
    } else {
        ErrorPrintf("Initialize_USB fail!\n");
    }
    SleepMs(10);
    fInitialize_USB.fetch_sub(1);
    SleepMs(50);
    fInstallMdQOLV.store(false);
    return dwMdThreadID.load() != -1 && udev_MdLink.load() != nullptr;
}

bool UnInstallMdQOLV() {
    // Asks the thread to end and waits for its answer before the handle is closed. It must not run
    // on the link thread, which would then wait for itself.
    if (dwMdThreadID.load() != -1) {
        EmStop.store(true);
        fMdThread_ShutDown.store(true);
        if (fMdThread_Started.load())
            while (!fMdThread_Stopped.load())
                SleepMs(10);
    }
    if (linkThread.Joinable())
        linkThread.Join();
    UnInitialize_USB();
    return true;
}

bool MdCNCQOLV_RestartUSB() {
    UnInitialize_USB();
    SleepMs(3000);
    MdCNCQOLV_update_firmware_InProgress.store(false);
    const uint32_t start = __GetTime();
    // New tries begin only within this window; when opening fails at once, the 1000 ms pause
    // leaves room for about two.
    while (__GetTime() - start < 1500) {
        if (Initialize_USB()) {
            usb_error.store(0);
            SleepMs(100);
            return true;
        }
        SleepMs(1000);
    }
    return false;
}

// ---- status record -------------------------------------------------------------------------

bool IsValid_MdCNCQOLV_Flash_Params() {
    LockCNCMd();
    const bool v = Valid_MdCNCQOLV_Flash_Params;
    UnLockCNCMd();
    return v;
}

void Clear_MdCNCQOLV_Flash_Params() {
    LockCNCMd();
    Valid_MdCNCQOLV_Flash_Params = false;
    UnLockCNCMd();
}

// Takes up to 11 characters from byte 5 of the status record, ending early at a zero byte. Empty
// while there is no valid record.
std::string GetSerialNumberMdCNCQOLV() {
    std::string sn;
    LockCNCMd();
    if (Valid_MdCNCQOLV_Flash_Params) {
        const char* p = reinterpret_cast<const char*>(MdCNCQOLV_Flash_Params + 5);
        sn.assign(p, strnlen(p, 11));
    }
    UnLockCNCMd();
    // The device's text: keep printable ASCII only.
    for (char& c : sn)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            c = '?';
    return sn;
}

uint8_t MdCNCQOLV_GetControllerRevision() {
    LockCNCMd();
    const uint8_t v = Valid_MdCNCQOLV_Flash_Params ? MdCNCQOLV_Flash_Params[4] : 0;
    UnLockCNCMd();
    return v;
}

uint8_t Get_MdCNCQOLV_Status() {
    LockCNCMd();
    const uint8_t v = Valid_MdCNCQOLV_Flash_Params ? MdCNCQOLV_Flash_Params[24] : 0;
    UnLockCNCMd();
    return v;
}

// The link thread posts its message only when the mask becomes complete, so the mask must be
// cleared before a second full set can be announced.
void Reset_MdCNCQOLV_FlashData2() {
    MdCNCQOLV_FlashData2_Mask.store(0);
    std::memset(MdCNCQOLV_FlashData2, 0, sizeof MdCNCQOLV_FlashData2);
}

bool is_usb_error() {
    return usb_error.load() != 0 || !udev_MdLink.load();
}

void clear_usb_error() {
    usb_error.store(0);
}

// Two bits hold the first number less one, then come two fields of 3 bits and 8 bits for the last.
// 0x0B84 gives v1.1.3.132.
std::string MdFirmwareVersionText(uint16_t w) {
    char text[32];
    std::snprintf(text, sizeof text, "v%i.%i.%i.%03i", (w >> 14) + 1, (w >> 11) & 7, (w >> 8) & 7,
                  w & 0xFF);
    return text;
}

bool Get_SysInfo_MdCNCQOLV(std::string& out) {
    // The handle lock covers the descriptor reads only: the status and the
    // revision below take LockCNCMd, which closing the link takes before the
    // handle lock, and holding both here in the other order could deadlock a
    // restart against this report.
    std::shared_lock<std::shared_mutex> handle(handleLock);
    usb_dev_handle* h = udev_MdLink.load();
    if (!h || !bus || !dev)
        return false;
    auto line = [&](const std::string& s) { out += s + "\r\n"; };
    auto printable = [](const char* s) {
        std::string r(s);
        for (char& c : r)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = '?';
        return r;
    };
    // Becomes true when at least one string could be read from the device, and is the result; the
    // lines already added to out stay there even when it is false.
    bool any = false;
    char text[256];
    line(std::string("Model Name: ") + "Meridal");
    if (dev->descriptor.iManufacturer)
        any |= ReadString(h, dev->descriptor.iManufacturer, text);
    if (dev->descriptor.iProduct) {
        const bool ok = ReadString(h, dev->descriptor.iProduct, text);
        any |= ok;
        std::string p = ok ? printable(text) : std::string("unknown");
        if (p == "MdCNCQOLV")
            p = szMdCNCQOLV;
        line("Product: " + p);
    }
    if (dev->descriptor.iSerialNumber) {
        const bool ok = ReadString(h, dev->descriptor.iSerialNumber, text);
        any |= ok;
        line("S/N: " + (ok ? printable(text) : std::string("unknown")));
    }
    handle.unlock();
    line(std::string(szMdCNCQOLV) + " firmware: " + MdFirmwareVersionText(kMdFirmwareVersionWord));
    const uint8_t flags = Get_MdCNCQOLV_Status();
    if (flags) {
        std::string s = std::string(szMdCNCQOLV) + " status: ";
        if (flags & 4)
            s += "SEC;";
        if (flags & 8)
            s += "KA;";
        if (flags & 16)
            s += "FP;";
        line(s);
    }
    const uint8_t rev = MdCNCQOLV_GetControllerRevision();
    // The record stores the revision plus one, leaving 0 for unknown: a value of 3 is shown as R2.
    if (rev)
        line(std::string(szMdCNCQOLV) + " revision: R" + std::to_string(rev - 1));
    return any;
}

// ---- the link thread -----------------------------------------------------------------------

namespace {

void MdThreadQOLV() {
    meridal::platform::ResetFloatingPoint();
    RaiseThreadPriority();
    dwMdThreadID.store(static_cast<int32_t>(syscall(SYS_gettid)));
    ErrorPrintf("Start MdThread ...\n");
    MdCNCQOLV_update_firmware_InProgress.store(false);
    Reset_MdCNCQOLV_FlashData2();
    meridal::CNCButtonStatusChanged.store(1);
    fMdThread_Started.store(true);
    dwLastTimeValidPackedReceived.store(__GetTime());
    current_session_id.store(NonZeroSession(current_session_id.load() +
                                            meridal::platform::TickCountMs() + __GetTime() +
                                            Random()()));
    // Must come before the first poll, since EncodeDecode leaves packets unscrambled until a key
    // is set up.
    SetEncodeDecodeKey(LinkSettings().key.data(), meridal::kMdLinkKeySize);
    LockCNCMd();
    Valid_MdCNCQOLV_Flash_Params = false;
    std::memset(MdCNCQOLV_Flash_Params, 0, sizeof MdCNCQOLV_Flash_Params);
    UnLockCNCMd();

    bool pollNow = true;
    int sendFailures = 0, receiveFailures = 0;
    uint32_t nextPoll = 0;
    int lastSend = 0;
    while (!fMdThread_ShutDown.load()) {
        const uint32_t sleepMs = fModeNC.load() ? 10 : 15;
        // Idles without counting a failure, so opening or restarting the device doesn't raise
        // usb_error by itself.
        if (fInitialize_USB.load() != 0 || !udev_MdLink.load()) {
            ErrorPrintf("WAIT\n");
            SleepMs(sleepMs);
            continue;
        }
        if (!fMdCNCQOLVWait.load()) {
            const uint32_t now = __GetTime();
            // After a good reply the next poll goes out at once. Otherwise one is considered every
            // 25 ms, and sent only when no valid status arrived in that time.
            if (pollNow) {
                lastSend = Send_Data_USB_Ex(7, false);
                nextPoll = now + 25;
                pollNow = false;
            } else if (meridal::platform::DeadlineReached(now, nextPoll)) {
                if (now - dwLastTimeValidPackedReceived.load() > 25)
                    lastSend = Send_Data_USB_Ex(7, false);
                nextPoll = now + 25;
            }
            SleepMs(sleepMs);
            // lastSend keeps its value on passes that send nothing, so a failed send goes on
            // counting until a later one succeeds.
            sendFailures = lastSend > 0 ? 0 : sendFailures + 1;
        }
        bool toVersion = false;
        uint8_t packet[kMdPacketSize];
        for (;;) {
            const int r = usb_bulk_read_ex(packet, kMdPacketSize, -1);
            if (r < 0 || !udev_MdLink.load()) {
                // Sent as a repeat, so the id stays the same and a late answer to the first poll
                // still matches.
                Send_Data_USB_Ex(7, true);
                ++receiveFailures;
                break;
            }
            if (r != packet[0] || r < 2) {
                ++receiveFailures;
                break;
            }
            // An answer to some other packet. The link itself works, so it isn't a failure, and
            // the next poll waits for its time. Bit 7 is ignored because repeats keep their id.
            if ((packet[2] & 0x7F) != GetUsbPackedId()) {
                receiveFailures = 0;
                pollNow = false;
                break;
            }
            if (r < kMdPacketSize) {
                // Too short to carry a version and a payload.
                ++receiveFailures;
                break;
            }
            uint8_t* payload = packet + 5;
            EncodeDecode(payload, kMdRxPayload);
            if (packet[1] == 2) {
                pollNow = false;
                sendFailures = 0;
                const int offset = payload[0] | (payload[1] << 8);
                // The offset comes from the device, so a chunk that would run past the buffer is
                // dropped.
                if (offset + kMdData2Chunk <= kMdData2Size) {
                    std::memcpy(MdCNCQOLV_FlashData2 + offset, payload + 3, kMdData2Chunk);
                    const uint32_t bit = 1u << (offset / kMdData2Chunk);
                    // fetch_or returns the mask from before, so the message is posted once, by the
                    // chunk that fills the last gap; a chunk sent again doesn't post another.
                    const uint32_t before = MdCNCQOLV_FlashData2_Mask.fetch_or(bit);
                    if (before != kMdData2Complete && (before | bit) == kMdData2Complete)
                        meridal::MachinePostMessage(kMsgMdFlashData2Received, 0, 0);
                }
                continue; // chunks come back to back
            }
            if (packet[1] == 1) {
                // A status record needs both: the checksum of its first 58 bytes in byte 58, and
                // the current session id at byte 20.
                const bool sumOk = payload[58] == calc_checksum8(payload, 58);
                const bool sessionOk = MdGetU32(payload + 20) == current_session_id.load();
                if (!sumOk || !sessionOk) {
                    ++sendFailures;
                } else {
                    // Each accepted record changes the session id, so one that echoes the previous
                    // id fails the test above. Adding 1 to both factors keeps a zero in either
                    // from wiping out the other.
                    const uint32_t next = static_cast<uint32_t>(
                        (static_cast<uint64_t>(Random()()) + 1) *
                            (static_cast<uint64_t>(current_session_id.load()) + 1) +
                        packet[2]);
                    current_session_id.store(NonZeroSession(next));
                    LockCNCMd();
                    std::memcpy(MdCNCQOLV_Flash_Params, payload, kMdFlashParamsSize);
                    Valid_MdCNCQOLV_Flash_Params = true;
                    UnLockCNCMd();
                    dwLastTimeValidPackedReceived.store(__GetTime());
                    sendFailures = 0;
                }
            }
            toVersion = true;
            break;
        }
        if (toVersion) {
            const uint16_t word = static_cast<uint16_t>((packet[3] << 8) | packet[4]);
            // During an update another version is expected, so it isn't compared again.
            if (MdCNCQOLV_update_firmware_InProgress.load() || word == kMdFirmwareVersionWord) {
                receiveFailures = 0;
                pollNow = true;
            } else {
                MdCNCQOLV_update_firmware_InProgress.store(true);
                ErrorPrintf("old_ver=%X new_ver=%X\n", word, kMdFirmwareVersionWord);
                // The higher fields sit in the higher bits, so the words compare as plain numbers.
                // A controller newer than this program is reported as an error and not
                // overwritten.
                if (word > kMdFirmwareVersionWord) {
                    usb_error.store(1);
                    FatalFromThread(kMdErrorNewerFirmware, word);
                    SleepMs(100);
                    break;
                }
                int error = 0;
                if (MdCNCQOLV_UpdateFirmware(&error, word)) {
                    // The update took the place of polling, so the time and the failure counts
                    // start over; otherwise the pause would look like a lost link.
                    MdCNCQOLV_update_firmware_InProgress.store(false);
                    dwLastTimeValidPackedReceived.store(__GetTime());
                    pollNow = true;
                    sendFailures = receiveFailures = 0;
                    continue;
                }
                usb_error.store(1);
                FatalFromThread(kMdErrorFirmwareUpdate, error);
                SleepMs(100);
                break;
            }
        }
        SleepMs(sleepMs);
        // Send and receive failures count together: 3 and 3 raise the error, 3 and 2 don't. It
        // clears itself when the counts fall.
        usb_error.store(sendFailures + receiveFailures > 5 ? 1 : 0);
        // Silence alone doesn't end the thread, and neither do errors alone; both must hold. The
        // status record is made invalid before the report, so readers don't go on using old
        // values.
        if (__GetTime() - dwLastTimeValidPackedReceived.load() > 250 &&
            (usb_error.load() || !udev_MdLink.load())) {
            dwLastTimeValidPackedReceived.store(0);
            Clear_MdCNCQOLV_Flash_Params();
            FatalFromThread(kMdErrorDisconnected, 0);
            break;
        }
    }
    MdCNCQOLV_update_firmware_InProgress.store(false);
    ErrorPrintf("End MdThread ...\n");
    // Set before Stopped, so whoever waits for Stopped already finds the id at -1. InstallMdQOLV
    // can then start a new thread after joining this one.
    dwMdThreadID.store(-1);
    fMdThread_Stopped.store(true);
    meridal::CNCButtonStatusChanged.store(1);
}

} // namespace

namespace meridal {

MdLinkOptions& GetMdLinkOptions() {
    static MdLinkOptions o;
    return o;
}

// Takes effect at the next Initialize_USB; a link that is open keeps running with the settings it
// has.
void ReloadMdLinkSettings() {
    settingsRead = false;
}

} // namespace meridal
