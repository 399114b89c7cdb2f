/*
 * Moves the distributor block between the controller, the receive buffer MdCNCQOLV_FlashData2, the
 * local files and the six global texts. A read over the link asks for the block chunk by chunk,
 * and the completeness mask decides when the buffer may be decoded. LoadDefaultData2 fills the
 * same buffer and mask from the file, so its data then takes the same decoding path as received
 * data. Writing sends the block, waits for the controller to restart and reads it back before the
 * local copies change. Decoding leaves the text of an absent field alone, so callers wanting a
 * fresh state clear the texts first.
 */
#include "machine/MdData2.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Settings.h"
#include "machine/MachineHooks.h"
#include "machine/MdData2Fields.h"
#include "machine/MdLink.h"
#include "appcore/MessageMap.h"
#include "platform/Clock.h"

using meridal::platform::SleepMs;

namespace {

using meridal::data2::FindField;
using meridal::data2::kHeader;
using meridal::data2::kSmallest;
using meridal::data2::NarrowOf;
using meridal::data2::WideOf;

// Copies at most capacity - 1 units, so the terminator always fits. The capacity must be at least
// 1, because 0 would wrap around in the subtraction.
void PutWide(char16_t* target, size_t capacity, const std::u16string& s) {
    const size_t n = std::min(s.size(), capacity - 1);
    std::copy(s.begin(), s.begin() + static_cast<long>(n), target);
    target[n] = 0;
}
void PutNarrow(char* target, size_t capacity, const std::string& s) {
    const size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(target, s.data(), n);
    target[n] = 0;
}

// Function-local storage is built on first use, so a caller running during static initialisation
// still finds a constructed string.
std::string& FilesFolder() {
    static std::string folder;
    return folder;
}

std::string SettingsFolder() {
    if (!FilesFolder().empty())
        return FilesFolder();
    // The folder is what precedes the last slash of the settings file's path. A bare file name
    // gives ".", and a file in the root gives "", which still yields "/Meridal.dss" once the name
    // is appended.
    std::string ini = GetFileNameINI();
    const size_t slash = ini.rfind('/');
    return slash == std::string::npos ? std::string(".") : ini.substr(0, slash);
}

// The received block as it stands, its c + 8 bytes, when complete and sound.
bool ReceivedBlock(uint32_t* size) {
    // The mask comes first: until it is complete, the size in the header may belong to a chunk
    // that has not arrived.
    if (MdCNCQOLV_FlashData2_Mask.load() != kMdData2Complete)
        return false;
    const uint32_t c = MdGetU16(MdCNCQOLV_FlashData2 + 4);
    // With the 8 header bytes, c may be 1 to 952 here; 953 would make 961 bytes and reach past the
    // buffer.
    if (c == 0 || c + kHeader > kMdData2Size)
        return false;
    *size = c + kHeader;
    return true;
}

} // namespace

// ---- the six global texts ------------------------------------------------------------------

int DecodeConfigInfo_Ex2(const uint8_t* block, uint32_t size) {
    if (!block || size < kSmallest)
        return 0;
    DISTRIBUTOR_FIELDS f;
    std::vector<uint8_t> list, v;
    // One expansion serves all six fields. If it fails, no global text has been touched yet.
    if (!ExpandConfigInfo(block, size, list))
        return 0;
    int found = 0;
    if (FindField(list, 1, v)) {
        // The value is cut twice: to 79 bytes here and to the size of the target in PutNarrow.
        PutNarrow(szConfigInfo_URL, sizeof szConfigInfo_URL, NarrowOf(v, 79));
        ErrorPrintf("DECODE URL: %i chars\n", static_cast<int>(strlen(szConfigInfo_URL)));
        ++found;
    }
    // Looks up one UTF-16 field, stores it and counts it. An absent field keeps its previous text,
    // and the logged length is the one after cutting.
    auto wide = [&](uint8_t tag, char16_t* target, size_t capacity, const char* log) {
        if (!FindField(list, tag, v))
            return;
        const std::u16string s = WideOf(v, capacity - 1);
        PutWide(target, capacity, s);
        ErrorPrintf(log, static_cast<int>(s.size()));
        ++found;
    };
    wide(2, wzConfigInfo_CONTACT, std::size(wzConfigInfo_CONTACT), "DECODE CONTACTS: %i chars\n");
    wide(6, wzConfigInfo_EULA_MISC, std::size(wzConfigInfo_EULA_MISC),
         "DECODE EULA_MISC: %i chars\n");
    wide(3, wzConfigInfo_ADDR, std::size(wzConfigInfo_ADDR), "DECODE ADDR: %i chars\n");
    if (FindField(list, 4, v)) {
        PutNarrow(szConfigInfo_FILE_NAME, sizeof szConfigInfo_FILE_NAME, NarrowOf(v, 79));
        ErrorPrintf("DECODE FNAME: %i chars\n", static_cast<int>(strlen(szConfigInfo_FILE_NAME)));
        ++found;
    }
    wide(5, wzConfigInfo_EULA_NAME, std::size(wzConfigInfo_EULA_NAME), "DECODE EULA: %i chars\n");
    return found;
}

int DecodeConfigInfo_Ex1(const uint8_t* block, uint32_t bufferSize) {
    if (!block || bufferSize < kHeader)
        return 0;
    // The buffer is usually larger than the block, so the real size is taken from the header. With
    // c = 100 the block is 108 bytes, and only those are passed on, as ExpandConfigInfo demands an
    // exact size.
    const uint32_t size = MdGetU16(block + 4) + kHeader;
    // The header is the device's word: it may not reach past the buffer.
    if (size > bufferSize)
        return 0;
    return DecodeConfigInfo_Ex2(block, size);
}

int DecodeConfigInfo() {
    if (MdCNCQOLV_FlashData2_Mask.load() != kMdData2Complete)
        return 0;
    return DecodeConfigInfo_Ex1(MdCNCQOLV_FlashData2, kMdData2Size);
}

// Only the first unit of each text is zeroed, which makes it an empty string; the remaining units
// keep their old contents.
void ClearMemoryEULA() {
    szConfigInfo_URL[0] = 0;
    wzConfigInfo_CONTACT[0] = 0;
    wzConfigInfo_ADDR[0] = 0;
    szConfigInfo_FILE_NAME[0] = 0;
    wzConfigInfo_EULA_NAME[0] = 0;
    wzConfigInfo_EULA_MISC[0] = 0;
}

bool ClearComputerEULA() {
    bool any = false;
    // The |= operator does not short-circuit, so the second file is deleted whatever happened to
    // the first. A file that did not exist does not count as deleted.
    any |= ::unlink(GetDefaultEULAFileName().c_str()) == 0;
    any |= ::unlink(GetDefaultData2FileName().c_str()) == 0;
    ClearMemoryEULA();
    return any;
}

// ---- files ---------------------------------------------------------------------------------

std::string GetDefaultData2FileName() {
    return SettingsFolder() + "/Meridal.dss";
}

std::string GetDefaultEULAFileName() {
    return SettingsFolder() + "/Meridal_EULA.TXT";
}

std::u16string GetDefaultEULAFileNameOnly() {
    std::u16string s;
    for (char c : std::string("Meridal_EULA.TXT"))
        s.push_back(static_cast<char16_t>(c));
    return s;
}

// Checks only the lower size bound and not the contents; SaveDefaultData2 does the full check
// before calling it.
bool SaveDefaultData2_Ex(const uint8_t* block, uint32_t size) {
    if (!block || size < kSmallest)
        return false;
    return meridal::SaveBytesAtomically(GetDefaultData2FileName().c_str(), block, size);
}

bool SaveDefaultData2() {
    uint32_t size = 0;
    // The limit of 951 is one below what ReceivedBlock accepts. It keeps the file at 959 bytes or
    // less, the largest that ReadDssFile takes back.
    if (!ReceivedBlock(&size) || MdGetU16(MdCNCQOLV_FlashData2) != kData2Format ||
        MdGetU16(MdCNCQOLV_FlashData2 + 4) > 951)
        return false;
    std::vector<uint8_t> list;
    // The expanded list is thrown away. Expanding serves as the check of checksum and stream, so
    // that a damaged block does not replace a good file.
    if (!ExpandConfigInfo(MdCNCQOLV_FlashData2, size, list))
        return false;
    return SaveDefaultData2_Ex(MdCNCQOLV_FlashData2, size);
}

// Fills the texts straight from the file and leaves the receive buffer and its mask alone, unlike
// LoadDefaultData2.
bool LoadDefaultDataFromFile() {
    std::vector<uint8_t> bytes, list;
    if (!ReadDssFile(GetDefaultData2FileName(), bytes, nullptr) ||
        !ExpandConfigInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), list))
        return false;
    return DecodeConfigInfo_Ex2(bytes.data(), static_cast<uint32_t>(bytes.size())) > 0;
}

bool LoadDefaultData2() {
    std::vector<uint8_t> bytes, list;
    std::string reason;
    const std::string path = GetDefaultData2FileName();
    if (!ReadDssFile(path, bytes, &reason))
        return false;
    if (!ExpandConfigInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), list, &reason)) {
        ErrorPrintf("%s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    Copy2FlashData2(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The mask is set only after the bytes are in place. From here on the file's block counts as
    // received: DecodeConfigInfo, SaveDefaultData2 and IsValid_MdCNCQOLV_FlashData2 all accept it.
    MdCNCQOLV_FlashData2_Mask.store(kMdData2Complete);
    return DecodeConfigInfo() > 0;
}

void Copy2FlashData2(const uint8_t* block, uint32_t size) {
    // Zeroing first keeps the tail of a longer earlier block from staying behind a shorter one.
    std::memset(MdCNCQOLV_FlashData2, 0, sizeof MdCNCQOLV_FlashData2);
    std::memcpy(MdCNCQOLV_FlashData2, block, std::min<uint32_t>(size, kMdData2Size));
}

std::string SafeExportName(const std::string& field) {
    std::string name = field;
    // Both separators count, so "C:\docs\a.txt" and "docs/a.txt" each give "a.txt". A name ending
    // in a separator gives an empty result.
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    std::string clean;
    // Control characters are dropped. The unsigned cast keeps bytes from 128 up, which UTF-8 names
    // need; as signed values they would fall below 32.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            clean.push_back(c);
    // Tested after the filtering, since dropping a control character can leave exactly "..".
    if (clean == "." || clean == "..")
        return {};
    return clean;
}

bool GetEULA_SN(std::u16string& out) {
    out.clear();
    const std::string sn = GetSerialNumberMdCNCQOLV();
    if (sn.empty())
        return false;
    // At most 14 characters are taken. The cast through unsigned char stops bytes from 128 up
    // being sign-extended into 0xFFxx units.
    for (size_t i = 0; i < sn.size() && i < 14; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(sn[i])));
    return true;
}

std::u16string GetEULA_DATE() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    // Local date as day-month-year. tm_mon counts from 0 and tm_year from 1900, so 5 March 2024
    // becomes "05-03-2024".
    std::snprintf(text, sizeof text, "%02i-%02i-%04i", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900);
    std::u16string s;
    for (const char* p = text; *p; ++p)
        s.push_back(static_cast<char16_t>(*p));
    return s;
}

namespace {
// Copies text with every line end turned into "\r\n" and returns the units written without the
// terminator. Dropping each '\r' and adding one before each '\n' gives the same result for "\n"
// and "\r\n" input. A null source gives an empty text.
template <typename C> int CopyMultiline(char16_t* target, const C* source, int count) {
    if (!target || count <= 0)
        return 0;
    // Zeroing the whole target supplies the terminator, because the loop never writes the last
    // unit.
    std::fill(target, target + count, u'\0');
    int n = 0;
    for (const C* p = source; p && *p && n < count - 1; ++p) {
        const char16_t c = static_cast<char16_t>(static_cast<std::make_unsigned_t<C>>(*p));
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            // A line end is written as a pair or not at all. With count 4 and "ab\n", n is 2 and 2
            // + 2 exceeds 3, so the result is "ab" without a lone '\r'.
            if (n + 2 > count - 1)
                break;
            target[n++] = u'\r';
        }
        target[n++] = c;
    }
    return n;
}
} // namespace

int CopyMultilineUnicodeTextW(char16_t* target, const char16_t* source, int count) {
    return CopyMultiline(target, source, count);
}

int CopyMultilineUnicodeTextA(char16_t* target, const char* source, int count) {
    return CopyMultiline(target, source, count);
}

// ---- transfers over the link ---------------------------------------------------------------

bool IsValid_MdCNCQOLV_FlashData2() {
    return MdCNCQOLV_FlashData2_Mask.load() == kMdData2Complete;
}

bool MdCNCQOLV_Read_FlashData2() {
    // The reset comes before the update check, so even a refused read leaves no earlier block
    // marked as valid.
    Reset_MdCNCQOLV_FlashData2();
    if (MdCNCQOLV_update_firmware_InProgress.load())
        return false;
    const uint64_t start = meridal::platform::NowMs();
    fMdCNCQOLVWait.store(true);
    SleepMs(20);
    uint32_t expected = 0;
    for (int offset = 0; offset < kMdData2Size; offset += kMdData2Chunk) {
        uint8_t payload[51] = {};
        MdPutU16(payload, static_cast<uint32_t>(offset));
        payload[2] = kMdData2Chunk;
        // One bit per chunk, accumulated: after the third request expected is 7. The wait below
        // therefore ends early only when this chunk and all before it have arrived.
        expected |= 1u << (offset / kMdData2Chunk);
        if (Send_Data_USB(12, payload, sizeof payload, false) < 52)
            break;
        // Waits up to 60 ms per chunk. A missing chunk does not end the loop; the remaining ones
        // are still requested, and the mask decides at the end.
        for (int k = 0; k < 20 && MdCNCQOLV_FlashData2_Mask.load() != expected; ++k)
            SleepMs(3);
    }
    ErrorPrintf("READ CONFIG %ims \n", static_cast<int>(meridal::platform::NowMs() - start));
    const bool complete = MdCNCQOLV_FlashData2_Mask.load() == kMdData2Complete;
    if (complete)
        SleepMs(20);
    // A failed send leaves the loop by break rather than by return, so this flag is cleared on
    // that path too.
    fMdCNCQOLVWait.store(false);
    return complete;
}

bool ReadMdQOLVData2_Ex() {
    // Without an open device no status can arrive during the tries: the
    // program starts without a controller at once instead of waiting.
    if (!IsReadyMdLink())
        return false;
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            SleepMs(200);
        // A running firmware update uses up the try, so the loop stays bounded; the pauses between
        // tries add up to 800 ms.
        if (MdCNCQOLV_update_firmware_InProgress.load())
            continue;
        if (IsValid_MdCNCQOLV_Flash_Params()) {
            SleepMs(20);
            if (MdCNCQOLV_Read_FlashData2())
                return true;
        }
    }
    return false;
}

bool ReadMdQOLVData2() {
    return ReadMdQOLVData2_Ex() || ReadMdQOLVData2_Ex();
}

bool MdCNCQOLV_WriteFlash_Data2(uint8_t command, uint16_t value, const uint8_t* data, int length,
                                int flags) {
    uint8_t payload[kMdTxPayload] = {};
    MdPutU16(payload, value);
    // Data beyond the payload's room behind the 4 leading bytes is cut without an error, and a
    // negative length becomes 0. Clamping precedes the store, so the length byte matches what is
    // copied.
    length = std::clamp(length, 0, kMdTxPayload - 4);
    payload[2] = static_cast<uint8_t>(length);
    payload[3] = static_cast<uint8_t>(flags | 8);
    if (data && length)
        std::memcpy(payload + 4, data, static_cast<size_t>(length));
    const int r = Send_Data_USB(command, payload, length + 4, false);
    SleepMs(10);
    return r >= 53;
}

// Sends command 9, then a command 10 per chunk, then command 11, and waits for the restart. The
// block must hold all 960 bytes. A failed send returns at once, so command 11 is sent only after
// every chunk was written.
bool MdCNCQOLV_Save_FlashData2(const uint8_t* block, int flags) {
    uint8_t payload[kMdTxPayload] = {};
    payload[3] = static_cast<uint8_t>(flags | 8);
    if (Send_Data_USB(9, payload, 4, false) < 53)
        return false;
    SleepMs(10);
    uint32_t mask = 0;
    for (int offset = 0; offset < kMdData2Size; offset += kMdData2Chunk) {
        std::memset(payload, 0, sizeof payload);
        MdPutU16(payload, static_cast<uint32_t>(offset));
        payload[2] = kMdData2Chunk;
        payload[3] = static_cast<uint8_t>(flags | 8);
        std::memcpy(payload + 4, block + offset, kMdData2Chunk);
        if (Send_Data_USB(10, payload, 4 + kMdData2Chunk, false) < 53)
            return false;
        // Serves the log line only: 20 chunks give FFFFF.
        mask |= 1u << (offset / kMdData2Chunk);
        SleepMs(10);
    }
    ErrorPrintf("MASK = %i %X\n", kMdData2Size / kMdData2Chunk, mask);
    std::memset(payload, 0, sizeof payload);
    payload[3] = static_cast<uint8_t>(flags | 8);
    if (Send_Data_USB(11, payload, 4, false) < 53)
        return false;
    SleepMs(10);
    return WaitRestartMdCNCQOLV();
}

bool MdCNCQOLV_Clear_FlashData2(int flags) {
    uint8_t payload[kMdTxPayload] = {};
    payload[3] = static_cast<uint8_t>(flags | 8);
    return Send_Data_USB(13, payload, 4, false) >= 53;
}

bool WaitRestartMdCNCQOLV() {
    auto& state = meridal::GetMessageMapState();
    // The controller leaves and comes back: that device-list change is ours.
    const bool wasRestarting = state.fMdCNCQOLVRestartInProgress;
    state.fMdCNCQOLVRestartInProgress = true;
    meridal::MachineCursorWait();
    UnInstallMdQOLV();
    // Forgets the status from before the restart; otherwise the first check in the loop would take
    // it for the controller's return.
    Clear_MdCNCQOLV_Flash_Params();
    SleepMs(2000);
    bool ok = false;
    // Up to ten tries, 500 ms apart: with the 2 seconds before, the sleeps reach 6.5 seconds.
    for (int i = 0; i < 10 && !ok; ++i) {
        if (i > 0)
            SleepMs(500);
        if (MdCNCQOLV_update_firmware_InProgress.load())
            continue;
        if (IsValid_MdCNCQOLV_Flash_Params()) {
            ok = true;
        } else if (!InstallMdQOLV()) {
            // A failed install is undone, so the next try starts from a closed link.
            UnInstallMdQOLV();
        } else {
            ok = IsValid_MdCNCQOLV_Flash_Params();
        }
    }
    meridal::MachineCursorArrow();
    state.fMdCNCQOLVRestartInProgress = wasRestarting;
    return ok;
}

// A single try without pauses, for callers that do their own waiting. Unlike WaitRestartMdCNCQOLV
// it does not touch the restart flag or the cursor.
bool WaitRestartMdCNCQOLV_Ex() {
    if (MdCNCQOLV_update_firmware_InProgress.load())
        return false;
    if (IsValid_MdCNCQOLV_Flash_Params())
        return true;
    if (InstallMdQOLV())
        return IsValid_MdCNCQOLV_Flash_Params();
    UnInstallMdQOLV();
    return false;
}

namespace meridal {

void SetDistributorFilesFolder(const std::string& folder) {
    FilesFolder() = folder;
}

bool WriteDistributorBlock(const std::vector<uint8_t>& block) {
    // Accepts 9 to 959 bytes, the same range as a block file.
    if (block.size() <= kHeader || block.size() >= static_cast<size_t>(kMdData2Size))
        return false;
    // The transfer reads all 960 bytes, so the block is padded with zeros.
    uint8_t buffer[kMdData2Size] = {};
    std::memcpy(buffer, block.data(), block.size());
    if (!MdCNCQOLV_Save_FlashData2(buffer, kData2Flags))
        return false;
    if (!ReadMdQOLVData2_Ex() && !ReadMdQOLVData2_Ex())
        return false;
    // What the controller now holds replaces the local copies.
    ::unlink(GetDefaultEULAFileName().c_str());
    // Must precede the decoding, which would otherwise leave the old text of any field the new
    // block lacks.
    ClearMemoryEULA();
    DecodeConfigInfo();
    SaveDefaultData2();
    return true;
}

} // namespace meridal
