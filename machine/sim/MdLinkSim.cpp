/*
 * Plays a USB device behind the link's function table, with its state in one heap object reached
 * through the global sim and guarded by that object's mutex. SimWrite decodes a packet, carries
 * out its command and, for status polls and Data2 reads, has Queue append an answer; SimRead waits
 * for that queue. Each simulated reboot goes through Restart, which raises a generation number, so
 * handles opened earlier are refused and the caller has to close them and open new ones.
 * InstallMdLinkSim must come before the MdSim functions at the end, since they use sim without a
 * null test.
 */
#include "machine/sim/MdLinkSim.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "machine/MdLink.h"
#include "settings/MdLinkSettings.h"
#include "platform/Clock.h"

namespace meridal {

namespace {

constexpr int kNoDevice = -19; // -ENODEV, as libusb reports a device that left

// What a usb_dev_handle* really points to here. The generation is copied from Sim at open time and
// never updated, which is how a handle from before a restart is recognized.
struct SimHandle {
    int device = 0;
    int generation = 0;
};

struct Answer {
    std::array<uint8_t, kMdPacketSize> bytes{};
    int length = 0;
};

// The helpers that take a Sim& do not lock: their caller holds m or, as InstallMdLinkSim does,
// calls them before the table is set.
struct Sim {
    std::mutex m;
    std::condition_variable_any cv;
    MdSimConfig cfg;
    MdLinkSettings settings;
    ENCS_STRUCT encs{};
    struct usb_bus bus{};
    std::vector<std::unique_ptr<struct usb_device>> kept; // every record handed out stays valid
    std::set<SimHandle*> handles;
    int generation = 0;
    uint64_t absentUntil = 0;
    // Device changes not yet reported; SimFindDevices returns the sum and sets it back to zero.
    int pendingChanges = 0;
    std::deque<Answer> answers;
    bool silent = false;
    int failWriteIn = 0, failWriteError = 0, failCommand = -1, timeOutWrites = 0;
    std::vector<uint8_t> ids, commands;
    int restarts = 0, statusAnswers = 0;
    // Data2 under construction: command 9 clears it, 10 fills it piece by piece, and only 11
    // copies it to cfg.data2, so an interrupted transfer leaves the old contents readable.
    std::array<uint8_t, 960> staged{};
    MdSimFirmwareRun fw;
    std::vector<MdSimFirmwareRun> fwHistory;
    // Set by the first bad record of a firmware run and kept until the next command 3, so one
    // wrong record spoils the whole run's endMatches.
    bool fwMismatch = false;
    platform::MdUsbVersion version{{0, 1, 12, 0}, {0, 1, 12, 0}};
};

Sim* sim = nullptr;

uint32_t Sum(const uint8_t* p, int n) {
    uint32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return s;
}

// Builds the linked device list anew from cfg.devices. Older records stay in kept, because a
// caller may still hold pointers from an earlier listing.
void RebuildBus(Sim& s) {
    s.bus = {};
    std::strcpy(s.bus.dirname, "001");
    struct usb_device* prev = nullptr;
    for (size_t i = 0; i < s.cfg.devices.size(); ++i) {
        auto d = std::make_unique<struct usb_device>();
        std::memset(static_cast<void*>(d.get()), 0, sizeof(struct usb_device));
        const MdSimDevice& sd = s.cfg.devices[i];
        std::snprintf(d->filename, sizeof d->filename, "%03zu", i + 1);
        d->bus = &s.bus;
        d->descriptor.idVendor = sd.vendorId;
        d->descriptor.idProduct = sd.productId;
        // The string indexes 1, 2 and 3 are the ones SimString answers to; 0 says that the device
        // has no such string.
        d->descriptor.iManufacturer = sd.manufacturer.empty() ? 0 : 1;
        d->descriptor.iProduct = sd.product.empty() ? 0 : 2;
        d->descriptor.iSerialNumber = sd.serial.empty() ? 0 : 3;
        d->devnum = static_cast<uint8_t>(i + 1);
        d->dev = reinterpret_cast<void*>(i); // the device's index
        d->prev = prev;
        if (prev)
            prev->next = d.get();
        else
            s.bus.devices = d.get();
        prev = d.get();
        s.kept.push_back(std::move(d));
    }
}

// The set lookup comes first, so a handle that was already closed is never dereferenced. A handle
// opened in generation 0 fails here once Restart has made it 1, yet SimClose still accepts and
// frees it.
bool Valid(Sim& s, usb_dev_handle* h) {
    auto* sh = reinterpret_cast<SimHandle*>(h);
    return s.handles.count(sh) && sh->generation == s.generation;
}

// Drops unread answers and wakes a waiting SimRead, which then reports the device as gone. With
// the clock at 10000 and an absence of 500 ms, SimOpen refuses until 10500. The device stays in
// the bus list meanwhile; only opening fails.
void Restart(Sim& s) {
    ++s.generation;
    ++s.restarts;
    s.answers.clear();
    s.absentUntil = platform::NowMs() + s.cfg.restartAbsenceMs;
    s.pendingChanges += 2;
    s.cv.notify_all();
}

// Builds a full packet: length, type, id, version word with the high byte first, then the payload
// from byte 5. With versionWord 0x0B84, bytes 3 and 4 are 0x0B and 0x84.
void Queue(Sim& s, uint8_t type, uint8_t id, const uint8_t* payload59) {
    Answer a;
    a.length = kMdPacketSize;
    a.bytes[0] = kMdPacketSize;
    a.bytes[1] = type;
    a.bytes[2] = id;
    a.bytes[3] = static_cast<uint8_t>(s.cfg.versionWord >> 8);
    a.bytes[4] = static_cast<uint8_t>(s.cfg.versionWord);
    std::memcpy(a.bytes.data() + 5, payload59, kMdRxPayload);
    // The hook has to run before the encoding to see plain bytes. The length it returns is clamped
    // because SimRead uses it as a copy size.
    if (s.cfg.tamper) {
        s.cfg.tamper(a.bytes.data(), a.length);
        a.length = std::clamp(a.length, 0, kMdPacketSize);
    }
    EncodeDecodeState(s.encs, a.bytes.data() + 5, kMdRxPayload);
    s.answers.push_back(a);
    s.cv.notify_all();
}

// Checks a firmware run as it arrives. Checksum and offset cover the start, erase and data records
// but not the end record. A start, one erase and one 32-byte data record give offset 20 + 8 + 40 =
// 68 and records 2.
void Firmware(Sim& s, uint8_t command, const uint8_t* p) {
    auto& fw = s.fw;
    switch (command) {
    case 3:
        // The previous run moves to the history only when a new one starts; until then it exists
        // in fw alone.
        if (fw.starts)
            s.fwHistory.push_back(fw);
        fw = MdSimFirmwareRun{};
        fw.starts = 1;
        fw.flash.assign(0x10000, 0xFF);
        fw.checksum = Sum(p, 20);
        fw.offset = 20;
        s.fwMismatch = p[0] != 3 || p[1] != 20;
        break;
    case 4:
        // Records carry just the low 16 bits of the offset, so the running 32-bit value is masked
        // before the comparison.
        s.fwMismatch |= MdGetU16(p + 4) != (fw.offset & 0xFFFF) || p[0] != 4;
        fw.checksum += Sum(p, 8);
        fw.offset += 8;
        ++fw.records;
        ++fw.erases;
        break;
    case 5: {
        const int len = p[1];
        // A length outside 4..32 or not a multiple of 4 marks the run as bad and leaves checksum,
        // offset and record count as they were.
        if (len > 32 || len == 0 || len % 4) {
            s.fwMismatch = true;
            break;
        }
        s.fwMismatch |= MdGetU16(p + 4) != (fw.offset & 0xFFFF) || p[0] != 5;
        // A data record is six header bytes, the data and two more bytes, hence len + 8.
        fw.checksum += Sum(p, len + 8);
        const uint32_t address = MdGetU16(p + 2);
        fw.runAddresses.push_back(address);
        fw.runLengths.push_back(static_cast<uint32_t>(len));
        // The bound keeps a run near the top of the 64 KB from writing past it; before any command
        // 3 the flash is empty and nothing is stored.
        for (int i = 0; i < len && address + i < fw.flash.size(); ++i)
            fw.flash[address + i] = p[6 + i];
        fw.offset += static_cast<uint32_t>(len + 8);
        ++fw.records;
        break;
    }
    case 6:
        fw.endSeen = true;
        fw.endOffset = MdGetU16(p + 6);
        // All three totals must agree and no earlier record may have failed. The restart below
        // happens either way, but the version word changes only after a match.
        fw.endMatches = !s.fwMismatch && fw.starts && MdGetU32(p + 2) == fw.checksum &&
                        fw.endOffset == (fw.offset & 0xFFFF) && MdGetU16(p + 10) == (fw.records & 0xFFFF);
        if (fw.endMatches && s.cfg.adoptFirmwareVersion)
            s.cfg.versionWord = MdGetU16(p + 8);
        Restart(s);
        break;
    default:
        break;
    }
}

// ---- the table ---------------------------------------------------------------------------

void SimSetDebug(int) {}
void SimInit() {}
int SimFindBusses() {
    return 0;
}
int SimFindDevices() {
    std::lock_guard<std::mutex> g(sim->m);
    const int n = sim->pendingChanges;
    sim->pendingChanges = 0;
    return n;
}
const platform::MdUsbVersion* SimVersion() {
    return &sim->version;
}
struct usb_bus* SimBusses() {
    std::lock_guard<std::mutex> g(sim->m);
    return sim->cfg.devices.empty() ? nullptr : &sim->bus;
}

// Refuses while a restart's absence lasts. The device index comes from dev, where RebuildBus put
// it.
usb_dev_handle* SimOpen(struct usb_device* d) {
    std::lock_guard<std::mutex> g(sim->m);
    if (platform::NowMs() < sim->absentUntil)
        return nullptr;
    auto* h = new SimHandle{static_cast<int>(reinterpret_cast<intptr_t>(d->dev)), sim->generation};
    sim->handles.insert(h);
    return reinterpret_cast<usb_dev_handle*>(h);
}

int SimString(usb_dev_handle* h, int index, char* buf, size_t len) {
    std::lock_guard<std::mutex> g(sim->m);
    auto* sh = reinterpret_cast<SimHandle*>(h);
    // The index is checked again because MdSimChangeDevices can shorten the list while a handle is
    // open.
    if (!sim->handles.count(sh) || sh->device >= static_cast<int>(sim->cfg.devices.size()))
        return -1;
    const MdSimDevice& d = sim->cfg.devices[static_cast<size_t>(sh->device)];
    const std::string* text = nullptr;
    if (index == 1)
        text = &d.manufacturer;
    else if (index == 2 && !d.unreadableProduct)
        text = &d.product;
    else if (index == 3 && !d.unreadableSerial)
        text = &d.serial;
    if (!text || len == 0)
        return -1;
    // Cuts the text to leave room for the terminator: "SN12345" with len 5 gives "SN12" and
    // returns 4.
    const size_t n = std::min(text->size(), len - 1);
    std::memcpy(buf, text->data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

int SimOk(usb_dev_handle* h, int) {
    std::lock_guard<std::mutex> g(sim->m);
    return Valid(*sim, h) ? 0 : kNoDevice;
}

int SimWrite(usb_dev_handle* h, int ep, const char* bytes, int size, int) {
    std::lock_guard<std::mutex> g(sim->m);
    Sim& s = *sim;
    if (!Valid(s, h) || ep != kMdEndpointOut)
        return kNoDevice;
    // Timed-out writes are neither logged nor counted towards failWriteIn, as this test comes
    // first.
    if (s.timeOutWrites > 0) {
        --s.timeOutWrites;
        return platform::kUsbTimeoutError;
    }
    // The command byte is outside the encoded part, so it can be compared before decoding. With n
    // = 2 and command 10, the first such write passes, the second returns the error, and the
    // counter then rests at 0, so later writes pass.
    const bool counted = s.failCommand < 0 || (size > 2 && static_cast<uint8_t>(bytes[2]) == s.failCommand);
    if (s.failWriteIn > 0 && counted && --s.failWriteIn == 0)
        return s.failWriteError;
    if (size != kMdPacketSize)
        return size;
    uint8_t packet[kMdPacketSize];
    std::memcpy(packet, bytes, kMdPacketSize);
    s.ids.push_back(packet[1]);
    s.commands.push_back(packet[2]);
    // Other devices accept and log the packet but never act on it or answer.
    if (reinterpret_cast<SimHandle*>(h)->device != s.cfg.controller)
        return size;
    uint8_t* p = packet + 4;
    EncodeDecodeState(s.encs, p, kMdTxPayload);
    // Answers carry the low seven bits of the id: a packet sent with id 0x85 is answered with 5,
    // while the log keeps 0x85.
    const uint8_t id = packet[1] & 0x7F;
    uint8_t answer[kMdRxPayload] = {};
    switch (packet[2]) {
    case 7:
        // A poll whose decoded marker differs from the settings gets no answer, so a wrong key or
        // marker looks to the caller like silence.
        if (MdGetU32(p) != s.settings.pollMarker || s.silent)
            break;
        answer[4] = s.cfg.revision;
        std::strncpy(reinterpret_cast<char*>(answer + 5), s.cfg.serialInStatus.c_str(), 11);
        std::memcpy(answer + 20, p + 4, 4);
        answer[24] = s.cfg.statusFlags;
        // The checksum covers the 58 bytes before it, so it has to be computed after all other
        // fields are filled in.
        answer[58] = calc_checksum8(answer, 58);
        ++s.statusAnswers;
        Queue(s, 1, id, answer);
        break;
    case 12: {
        const uint16_t offset = MdGetU16(p);
        // A piece that would run past the end of Data2 gets no answer at all; the reader sees a
        // time-out.
        if (s.silent || offset + kMdData2Chunk > kMdData2Size)
            break;
        answer[0] = p[0];
        answer[1] = p[1];
        std::memcpy(answer + 3, s.cfg.data2.data() + offset, kMdData2Chunk);
        Queue(s, 2, id, answer);
        break;
    }
    case 9:
        s.staged.fill(0);
        break;
    case 10: {
        const uint16_t offset = MdGetU16(p);
        if (offset + kMdData2Chunk <= kMdData2Size)
            std::memcpy(s.staged.data() + offset, p + 4, kMdData2Chunk);
        break;
    }
    case 11:
        s.cfg.data2 = s.staged;
        Restart(s);
        break;
    case 13:
        s.cfg.data2.fill(0);
        Restart(s);
        break;
    case 3: case 4: case 5: case 6:
        Firmware(s, packet[2], p);
        break;
    default:
        break;
    }
    return size;
}

// Waits for an answer, a restart or the time-out, whichever comes first; a negative time-out
// counts as 0.
int SimRead(usb_dev_handle* h, int ep, char* bytes, int size, int timeoutMs) {
    std::unique_lock<std::mutex> g(sim->m);
    Sim& s = *sim;
    if (!Valid(s, h) || ep != kMdEndpointIn)
        return kNoDevice;
    const int generation = s.generation;
    const bool got = platform::WaitFor(s.cv, g, static_cast<uint32_t>(std::max(timeoutMs, 0)),
                                       [&] { return !s.answers.empty() || s.generation != generation; });
    // Tested before the time-out result, because the wait releases the lock and the device may
    // have restarted or the handle been closed meanwhile.
    if (s.generation != generation || !Valid(s, h))
        return kNoDevice;
    if (!got)
        return platform::kUsbTimeoutError;
    const Answer a = s.answers.front();
    s.answers.pop_front();
    const int n = std::min(a.length, size);
    std::memcpy(bytes, a.bytes.data(), static_cast<size_t>(n));
    return n;
}

int SimClose(usb_dev_handle* h) {
    std::lock_guard<std::mutex> g(sim->m);
    auto* sh = reinterpret_cast<SimHandle*>(h);
    if (!sim->handles.erase(sh))
        return -1;
    delete sh;
    return 0;
}

int SimRelease(usb_dev_handle* h, int) {
    std::lock_guard<std::mutex> g(sim->m);
    return sim->handles.count(reinterpret_cast<SimHandle*>(h)) ? 0 : -1;
}

// Filled by position, so the order must follow the fields of MDLINK_DLL; SimOk serves three of
// them.
const platform::MDLINK_DLL kSimTable = {
    SimSetDebug, SimInit, SimFindBusses, SimFindDevices, SimVersion, SimBusses, SimOpen, SimString,
    SimOk,       SimOk,   SimOk,         SimWrite,       SimRead,    SimRelease, SimClose,
};

} // namespace

MdSimDevice DefaultMdSimDevice() {
    const MdLinkSettings s = ReadMdLinkSettings();
    MdSimDevice d;
    d.vendorId = s.vendorId;
    d.productId = s.productId;
    d.manufacturer = s.manufacturer;
    d.product = "MdCNCQOLV";
    d.serial = "SN12345";
    return d;
}

// Starts from a fresh state even when a simulator is already installed. The table is set last, so
// no call can arrive before the key state and the bus list are ready.
void InstallMdLinkSim(const MdSimConfig& config) {
    RemoveMdLinkSim();
    sim = new Sim;
    sim->cfg = config;
    if (sim->cfg.devices.empty())
        sim->cfg.devices.push_back(DefaultMdSimDevice());
    sim->settings = ReadMdLinkSettings();
    EncodeDecodeSetupState(sim->encs, sim->settings.key.data());
    RebuildBus(*sim);
    platform::SetMdLinkDll(&kSimTable);
}

// The table is switched back before the state is freed. Handles the caller never closed are freed
// here too, so they must not be used afterwards. Calling it with nothing installed does no harm.
void RemoveMdLinkSim() {
    platform::SetMdLinkDll(nullptr);
    if (!sim)
        return;
    for (SimHandle* h : sim->handles)
        delete h;
    delete sim;
    sim = nullptr;
}

#define MD_SIM_LOCKED std::lock_guard<std::mutex> g(sim->m)

void MdSimSetSilent(bool silent) {
    MD_SIM_LOCKED;
    sim->silent = silent;
}
void MdSimSetVersion(uint16_t word) {
    MD_SIM_LOCKED;
    sim->cfg.versionWord = word;
}
void MdSimFailWrite(int n, int error, int command) {
    MD_SIM_LOCKED;
    sim->failCommand = command;
    sim->failWriteIn = n;
    sim->failWriteError = error;
}
void MdSimTimeOutWrites(int n) {
    MD_SIM_LOCKED;
    sim->timeOutWrites = n;
}
void MdSimSetTamper(std::function<void(uint8_t*, int&)> tamper) {
    MD_SIM_LOCKED;
    sim->cfg.tamper = std::move(tamper);
}
void MdSimSetData2(const std::array<uint8_t, 960>& data2) {
    MD_SIM_LOCKED;
    sim->cfg.data2 = data2;
}
// Unlike InstallMdLinkSim, an empty list stays empty here and SimBusses then returns null, as with
// everything unplugged. The generation does not change, so open handles stay valid.
void MdSimChangeDevices(const std::vector<MdSimDevice>& devices) {
    MD_SIM_LOCKED;
    sim->cfg.devices = devices;
    RebuildBus(*sim);
    ++sim->pendingChanges;
}
std::vector<uint8_t> MdSimWrittenIds() {
    MD_SIM_LOCKED;
    return sim->ids;
}
std::vector<uint8_t> MdSimWrittenCommands() {
    MD_SIM_LOCKED;
    return sim->commands;
}
int MdSimRestarts() {
    MD_SIM_LOCKED;
    return sim->restarts;
}
int MdSimOpenHandles() {
    MD_SIM_LOCKED;
    return static_cast<int>(sim->handles.size());
}
std::array<uint8_t, 960> MdSimData2() {
    MD_SIM_LOCKED;
    return sim->cfg.data2;
}
MdSimFirmwareRun MdSimFirmware() {
    MD_SIM_LOCKED;
    return sim->fw;
}
// The current run is added at the end because it reaches the history only when the next one
// starts; without any start the result is empty.
std::vector<MdSimFirmwareRun> MdSimFirmwareRuns() {
    MD_SIM_LOCKED;
    std::vector<MdSimFirmwareRun> runs = sim->fwHistory;
    if (sim->fw.starts)
        runs.push_back(sim->fw);
    return runs;
}
uint16_t MdSimVersion() {
    MD_SIM_LOCKED;
    return sim->cfg.versionWord;
}
int MdSimStatusAnswers() {
    MD_SIM_LOCKED;
    return sim->statusAnswers;
}

} // namespace meridal
