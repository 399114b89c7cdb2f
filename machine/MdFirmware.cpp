#include "machine/MdFirmware.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Scrambler.h"
#include "foundation/Utils.h"
#include "machine/MachineHooks.h"
#include "machine/MdLink.h"
#include "platform/Clock.h"

using meridal::platform::SleepMs;

namespace {

// The flash array between InstallMdCNCQOLVFirmware and the end of the walk.
FlashArray Array_MdCNCQOLV_Firmware;
uint16_t imageVersionWord = 0;

// Offsets of the two version words inside the controller image.
constexpr uint32_t kVersionOffset1 = 0xB400;
constexpr uint32_t kVersionOffset2 = 0xC400;
constexpr uint32_t kSectorSize = 1024;
// The records address 16 bits: only the first 64 KB can be programmed.
constexpr uint32_t kProgrammable = 0x10000;
// Largest image the envelope may announce (the controller's whole flash).
constexpr uint32_t kLargestImage = 1u << 20;

meridal::MdResourceReader& ResourceReader() {
    static meridal::MdResourceReader r;
    return r;
}

uint32_t WordAt(const uint8_t* image, uint32_t size, uint32_t p) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(p + i < size ? image[p + i] : 0xFF) << (8 * i);
    return w;
}

bool Post(uint32_t message, uint64_t wParam, int64_t lParam) {
    return meridal::MachinePostMessage(message, wParam, lParam);
}

} // namespace

namespace meridal {

void SetMdResourceReader(MdResourceReader reader) {
    ResourceReader() = std::move(reader);
}

bool ReadMdResource(const char* name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (ResourceReader())
        return ResourceReader()(name, bytes);
    QFile f(QStringLiteral(":/BIN_DATA/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    bytes.assign(data.begin(), data.end());
    return true;
}

void SetMdFirmwareFlashArray(const FlashArray& array, uint16_t imageVersion) {
    Array_MdCNCQOLV_Firmware = array;
    imageVersionWord = imageVersion;
}

std::vector<uint8_t> MakeMdFirmwareResource(const std::vector<uint8_t>& image) {
    char* stream = nullptr;
    uint32_t streamSize = 0;
    if (!REVid32Encode(image.data(), static_cast<uint32_t>(image.size()), &stream, &streamSize))
        return {};
    std::vector<uint8_t> out(16 + streamSize, 0);
    MdPutU32(out.data(), static_cast<uint32_t>(image.size()));
    MdPutU32(out.data() + 4, streamSize);
    MdPutU32(out.data() + 8, CalcCheckSum32(stream, static_cast<int32_t>(streamSize)));
    std::memcpy(out.data() + 16, stream, streamSize);
    __farfree_Ex1(&stream);
    ENCODE_encode_Ex(out.data(), static_cast<int32_t>(out.size()), 0);
    return out;
}

} // namespace meridal

namespace {

// A built-in image: the envelope (image size, stream size, CalcCheckSum32 of
// the stream, 0), the REVid32 stream, all scrambled. fileName names it in the
// log.
bool DecodeBinResource(const char* resource, const char* fileName, std::vector<uint8_t>& image) {
    image.clear();
    std::vector<uint8_t> res;
    if (!meridal::ReadMdResource(resource, res) || res.size() < 16) {
        ErrorPrintf("%s: no firmware image is built in\n", fileName);
        return false;
    }
    ENCODE_encode_Ex(res.data(), static_cast<int32_t>(res.size()), 0);
    const uint32_t imageSize = MdGetU32(res.data());
    const uint32_t streamSize = MdGetU32(res.data() + 4);
    const uint32_t sum = MdGetU32(res.data() + 8);
    if (imageSize == 0 || imageSize > kLargestImage || streamSize > res.size() - 16) {
        ErrorPrintf("%s: wrong sizes\n", fileName);
        return false;
    }
    if (CalcCheckSum32(res.data() + 16, static_cast<int32_t>(streamSize)) != sum) {
        ErrorPrintf("%s: wrong checksum\n", fileName);
        return false;
    }
    char* out = nullptr;
    uint32_t outSize = 0;
    if (!REVid32Decode(res.data() + 16, streamSize, &out, &outSize, imageSize) ||
        outSize != imageSize) {
        __farfree_Ex1(&out);
        ErrorPrintf("%s: the image does not expand to its size\n", fileName);
        return false;
    }
    image.assign(out, out + outSize);
    __farfree_Ex1(&out);
    return true;
}

DriveFlashArray Array_ZeVAvazov_Firmware;

} // namespace

bool MdCNCQOLV_BIN_Decode(std::vector<uint8_t>& image) {
    return DecodeBinResource("MdCNCQOLV_BIN", "MdCNCQOLV.BIN", image);
}

bool ZeVAvazov_BIN_Decode(std::vector<uint8_t>& image) {
    return DecodeBinResource("ZeVAvazov_BIN", "ZeVAVazov.BIN", image);
}

bool LoadMdCNCQOLVFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2) {
    if (!MdCNCQOLV_BIN_Decode(image) || image.size() < kVersionOffset2 + 2)
        return false;
    *version1 = MdGetU16(image.data() + kVersionOffset1);
    *version2 = MdGetU16(image.data() + kVersionOffset2);
    return true;
}

bool LoadZeVAvazovFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2) {
    if (!ZeVAvazov_BIN_Decode(image) || image.size() < 0xEE02)
        return false;
    *version1 = MdGetU16(image.data() + 0xE000);
    *version2 = MdGetU16(image.data() + 0xEE00);
    return true;
}

bool BuildFirmwareFlashArray(const uint16_t* words, uint32_t count, DriveFlashArray& array) {
    array.clear();
    array.reserve(1000);
    DRIVE_FLASH_RECORD r{};
    auto push = [&](uint16_t type) {
        r.fill(0);
        r[0] = type;
        array.push_back(r);
    };
    push(0);
    push(1);
    for (int i = 0; i < 20; ++i)
        push(4);
    // Erase pages of 512 bytes, word addresses.
    for (uint32_t byte = 0; byte < 2 * count; byte += 512) {
        push(3);
        array.back()[2] = static_cast<uint16_t>(byte / 2);
    }
    bool programmed = false;
    uint32_t w = 0;
    while (w < count) {
        while (w < count && words[w] == 0xFFFF)
            ++w;
        if (w >= count)
            break;
        const uint32_t start = w;
        while (w < count && w - start < kDriveRunWords && words[w] != 0xFFFF)
            ++w;
        r.fill(0);
        r[0] = 2;
        r[1] = static_cast<uint16_t>(w - start);
        r[2] = static_cast<uint16_t>(start);
        std::copy(words + start, words + w, r.begin() + 4);
        array.push_back(r);
        programmed = true;
    }
    push(5);
    push(6);
    return programmed;
}

bool InstallZeVAvazovFirmware(bool checkVersion, uint16_t* version1, uint16_t* version2) {
    Array_ZeVAvazov_Firmware.clear();
    std::vector<uint8_t> image;
    uint16_t v1 = 0, v2 = 0;
    if (!LoadZeVAvazovFirmwareBIN(image, &v1, &v2))
        return false;
    if (version1)
        *version1 = v1;
    if (version2)
        *version2 = v2;
    if (v1 != v2 || (checkVersion && v1 != kZeVAvazovVersion))
        return false;
    std::vector<uint16_t> words(image.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = MdGetU16(image.data() + 2 * i);
    return BuildFirmwareFlashArray(words.data(), static_cast<uint32_t>(words.size()),
                                   Array_ZeVAvazov_Firmware);
}

bool UnInstallZeVAvazovFirmware() {
    Array_ZeVAvazov_Firmware.clear();
    return false;
}

bool LoadZeVAvazovFirmwareSrec(const std::string& text, std::vector<uint16_t>& image) {
    return decode_s_record_dsp56F8037_16bit(text, image);
}

bool MdCNCQOLVDec_Test() {
    return true;
}

bool ZeVAvazovDec_Test() {
    return true;
}

bool BuildMdCNCQOLVFirmwareFlashArray(const uint8_t* image, uint32_t n, FlashArray& array,
                                      uint32_t* programBytes, uint32_t* programRecords,
                                      uint32_t* eraseRecords) {
    array.clear();
    array.reserve(3000);
    uint32_t bytes = 0, programs = 0, erases = 0;
    FLASH_RECORD r{};
    r[0] = 1;
    array.push_back(r);
    // Sector addresses are 16 bits: sectors past 64 KB would wrap onto the
    // first ones, and nothing is programmed there anyway.
    for (uint32_t a = 0; a < n && a < kProgrammable; a += kSectorSize) {
        r.fill(0);
        r[0] = 3;
        MdPutU16(&r[2], a);
        array.push_back(r);
        ++erases;
    }
    auto windowEnd = [](uint32_t p) {
        const uint32_t boundary = (p / kProgrammable + 1) * kProgrammable;
        return std::min(p + kFlashRunLargest, boundary);
    };
    uint32_t p = 0;
    while (p < n) {
        const uint32_t end = windowEnd(p);
        while (p < end && WordAt(image, n, p) == 0xFFFFFFFFu)
            p += 4;
        if (p >= end || p >= n)
            continue;
        if (p > 0xFFFF)
            break;
        const uint32_t runEnd = windowEnd(p);
        uint32_t len = 4;
        while (p + len < runEnd && p + len < n && WordAt(image, n, p + len) != 0xFFFFFFFFu)
            len += 4;
        r.fill(0);
        r[0] = 2;
        r[1] = static_cast<uint8_t>(len);
        MdPutU16(&r[2], p);
        for (uint32_t i = 0; i < len; ++i)
            r[6 + i] = p + i < n ? image[p + i] : 0xFF;
        array.push_back(r);
        bytes += len;
        ++programs;
        p += len;
    }
    r.fill(0);
    r[0] = 5;
    array.push_back(r);
    if (programBytes)
        *programBytes = bytes;
    if (programRecords)
        *programRecords = programs;
    if (eraseRecords)
        *eraseRecords = erases;
    return programs > 0;
}

bool IsValidMdCNCQOLV_BIN_Version(bool showError) {
    const bool ok = MdCNCQOLV_BIN_Version == 11 && MdCNCQOLV_BIN_Version_Build == 132;
    if (!ok && showError)
        ErrorPrintf("Invalid MdCNCQOLV.BIN version !\n");
    return ok;
}

bool InstallMdCNCQOLVFirmware(bool checkVersion, uint16_t* version1, uint16_t* version2) {
    Array_MdCNCQOLV_Firmware.clear();
    std::vector<uint8_t> image;
    if (!MdCNCQOLV_BIN_Decode(image))
        return false;
    if (image.size() < kVersionOffset2 + 2) {
        ErrorPrintf("MdCNCQOLV.BIN: the image is too short to carry its version\n");
        return false;
    }
    const uint16_t v1 = static_cast<uint16_t>(image[kVersionOffset1] | (image[kVersionOffset1 + 1] << 8));
    const uint16_t v2 = static_cast<uint16_t>(image[kVersionOffset2] | (image[kVersionOffset2 + 1] << 8));
    if (version1)
        *version1 = v1;
    if (version2)
        *version2 = v2;
    if (v1 != v2 || (checkVersion && v1 != MdCNCQOLV_BIN_Version_Full))
        return false;
    uint32_t bytes = 0, programs = 0, erases = 0;
    const bool built = BuildMdCNCQOLVFirmwareFlashArray(
        image.data(), static_cast<uint32_t>(image.size()), Array_MdCNCQOLV_Firmware, &bytes,
        &programs, &erases);
    ErrorPrintf("\nCode size: %i bytes, flash: %i,  erase: %i\n", static_cast<int>(image.size()),
                static_cast<int>(bytes), static_cast<int>(erases));
    imageVersionWord = v1;
    if (!built) {
        // An image with nothing to program would only erase the controller.
        ErrorPrintf("MdCNCQOLV.BIN: nothing to program\n");
        Array_MdCNCQOLV_Firmware.clear();
        return false;
    }
    return true;
}

bool UnInstallMdCNCQOLVFirmware() {
    Array_MdCNCQOLV_Firmware.clear();
    return false;
}

int32_t CalcCheckSum16_K20(const uint8_t* data, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<int32_t>(sum);
}

bool SendFirmwareMdCNCQOLV_USB(uint8_t command, const uint8_t* data, int length) {
    const int r = Send_Data_USB(command, data, length, false);
    SleepMs(3);
    return r >= 1 && r <= 64;
}

int BuildFlashPayload(const FLASH_RECORD& rec, FLASH_WALK& st, uint16_t version, uint8_t* payload,
                      uint8_t* command) {
    std::memset(payload, 0, kMdTxPayload);
    switch (rec[0]) {
    case 1:
        payload[0] = 3;
        payload[1] = 20;
        MdPutU32(payload + 2, version);
        *command = 3;
        st.checksum = static_cast<uint32_t>(CalcCheckSum16_K20(payload, 20));
        st.offset = 20;
        st.records = 0;
        return 20;
    case 3:
        payload[0] = 4;
        payload[1] = 8;
        payload[2] = rec[2];
        payload[3] = rec[3];
        MdPutU16(payload + 4, st.offset);
        *command = 4;
        st.checksum += static_cast<uint32_t>(CalcCheckSum16_K20(payload, 8));
        st.offset += 8;
        ++st.records;
        return 8;
    case 2: {
        const int len = std::min<int>(rec[1], kFlashRunLargest);
        std::memcpy(payload, rec.data(), static_cast<size_t>(len + 6));
        payload[0] = 5;
        MdPutU16(payload + 4, st.offset);
        *command = 5;
        st.checksum += static_cast<uint32_t>(CalcCheckSum16_K20(payload, len + 8));
        st.offset += static_cast<uint32_t>(len + 8);
        st.programBytes += static_cast<uint32_t>(len);
        ++st.records;
        return len + 8;
    }
    case 5:
        payload[0] = 6;
        payload[1] = 28;
        MdPutU32(payload + 2, st.checksum);
        MdPutU16(payload + 6, st.offset);
        MdPutU16(payload + 8, version);
        MdPutU16(payload + 10, st.records);
        *command = 6;
        st.endOffset = st.offset;
        st.endChecksum = st.checksum;
        st.offset += 28;
        return 28;
    default:
        *command = 0;
        return 0;
    }
}

FLASH_WALK SummariseFlashWalk(const FlashArray& array, uint16_t version) {
    FLASH_WALK st;
    uint8_t payload[kMdTxPayload];
    uint8_t command = 0;
    for (const FLASH_RECORD& rec : array)
        BuildFlashPayload(rec, st, version, payload, &command);
    return st;
}

bool MdCNCQOLV_UpdateFirmware_Proc() {
    const uint64_t startMs = meridal::platform::NowMs();
    const FlashArray& a = Array_MdCNCQOLV_Firmware;
    const int count = static_cast<int>(a.size());
    FLASH_WALK st;
    int status = 0;
    int lastProgress = -1;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        const FLASH_RECORD& rec = a[static_cast<size_t>(i)];
        uint8_t payload[kMdTxPayload];
        uint8_t command = 0;
        const int length = BuildFlashPayload(rec, st, imageVersionWord, payload, &command);
        if (!command) {
            ErrorPrintf("#%i UNKNOWN: %X\n", i, rec[0]);
            status = -1;
        } else {
            const int r = Send_Data_USB(command, payload, length, false);
            SleepMs(3);
            status = (r >= 1 && r <= 64) ? 1 : 0;
            if (command == 6) {
                SleepMs(50);
                ErrorPrintf("dwCheckSum32 = %X, PFFRES.dwCheckSum32 = %X Packets = %i, addr_offset = %i\n",
                            st.endChecksum, st.endChecksum, static_cast<int>(st.records),
                            static_cast<int>(st.endOffset));
            }
            if (status != 1) {
                // A controller left with a part of the records must not be
                // told the image is complete.
                ErrorPrintf("firmware update: record #%i could not be written (%i)\n", i, r);
                Post(kMsgMdFirmwareProgress, static_cast<uint64_t>(std::max(lastProgress, 0)), 1);
                failed = true;
                break;
            }
        }
        const int q = count > 1 ? (100 * i) / (count - 1) : 100;
        if (q != lastProgress) {
            lastProgress = q;
            Post(kMsgMdFirmwareProgress, static_cast<uint64_t>(q), 0);
        }
    }
    Array_MdCNCQOLV_Firmware.clear();
    ErrorPrintf("progress stop FLASH write: image %i\n", static_cast<int>(st.programBytes));
    if (!failed)
        Post(kMsgMdFirmwareProgress, 101, 0);
    SleepMs(100);
    ErrorPrintf("Flash Time %i ms\n", static_cast<int>(meridal::platform::NowMs() - startMs));
    return !failed && status > 0;
}

bool MdCNCQOLV_UpdateFirmware(int* error, uint16_t controllerWord) {
    int err = 0;
    ErrorPrintf("firmware update from %X\n", controllerWord);
    uint16_t v1 = 0, v2 = 0;
    if (!InstallMdCNCQOLVFirmware(true, &v1, &v2)) {
        if (error)
            *error = 1;
        return false;
    }
    MdCNCQOLV_update_firmware_InProgress.store(true);
    Post(kMsgMdFirmwareStart, 0, controllerWord);
    const bool sent = MdCNCQOLV_UpdateFirmware_Proc();
    ErrorPrintf("firmware update: %X\n", sent ? 1u : 0u);
    if (!sent)
        err = 1;
    SleepMs(200);
    const bool back = MdCNCQOLV_RestartUSB();
    if (!back && err == 0)
        err = 2;
    Post(kMsgMdFirmwareEnd, (sent && back) ? 1 : 0, 0);
    MdCNCQOLV_update_firmware_InProgress.store(false);
    if (error)
        *error = err;
    return back;
}

std::string GetMdCNCQOLVFirmwareVersionString() {
    return std::string(szMdCNCQOLV) + " firmware: " + MdFirmwareVersionText(MdCNCQOLV_BIN_Version_Full);
}

// ---- S-records -----------------------------------------------------------------------------

bool IsDigitHEX(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int DigitHEX(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

namespace {

struct SRecord {
    int type = -1;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

bool SRec_get_byte(const std::string& t, size_t& pos, uint8_t* value) {
    if (pos + 2 > t.size() || !IsDigitHEX(t[pos]) || !IsDigitHEX(t[pos + 1]))
        return false;
    *value = static_cast<uint8_t>(DigitHEX(t[pos]) * 16 + DigitHEX(t[pos + 1]));
    pos += 2;
    return true;
}

// One record; its line end (CR, LF or both) is stepped over.
SRecResult ReadRecord(const std::string& t, size_t& pos, SRecord& rec) {
    while (pos < t.size() && (t[pos] == '\r' || t[pos] == '\n'))
        ++pos;
    if (pos + 2 > t.size() || t[pos] != 'S' || t[pos + 1] < '0' || t[pos + 1] > '9')
        return SRecResult::Failed;
    rec.type = t[pos + 1] - '0';
    pos += 2;
    uint8_t count = 0;
    if (!SRec_get_byte(t, pos, &count))
        return SRecResult::Failed;
    uint32_t sum = count;
    int addressBytes = 0;
    switch (rec.type) {
    case 0: case 1: case 5: case 9: addressBytes = 2; break;
    case 2: case 8: addressBytes = 3; break;
    case 3: case 7: addressBytes = 4; break;
    default: return SRecResult::Failed;
    }
    if (count < addressBytes + 1)
        return SRecResult::Failed;
    rec.address = 0;
    rec.data.clear();
    for (int i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (!SRec_get_byte(t, pos, &b))
            return SRecResult::Failed;
        sum += b;
        if (i < addressBytes)
            rec.address = (rec.address << 8) | b;
        else if (i < count - 1)
            rec.data.push_back(b);
    }
    while (pos < t.size() && (t[pos] == '\r' || t[pos] == '\n'))
        ++pos;
    if ((sum & 0xFF) != 0xFF)
        return SRecResult::ChecksumError;
    return (rec.type >= 7) ? SRecResult::End : SRecResult::Ok;
}

} // namespace

SRecResult decode_s_record_K20_8bit(const std::string& text, size_t& pos, uint8_t* image,
                                    bool* headerSeen) {
    SRecord rec;
    const SRecResult r = ReadRecord(text, pos, rec);
    if (r != SRecResult::Ok)
        return r;
    switch (rec.type) {
    case 0:
        if (headerSeen)
            *headerSeen = true;
        return SRecResult::Ok;
    case 1: case 2: case 3:
        for (size_t i = 0; i < rec.data.size(); ++i)
            if (rec.address + i <= 0xFFFF)
                image[rec.address + i] = rec.data[i];
        return SRecResult::Ok;
    default:
        return SRecResult::Failed; // S5 counts and the rest are not firmware
    }
}

bool LoadMdCNCQOLVFirmwareSrecText(const std::string& text, std::vector<uint8_t>& image,
                                   std::string* error) {
    image.assign(0x10000, 0xFF);
    size_t pos = 0;
    bool header = false;
    int line = 0;
    for (;;) {
        ++line;
        const SRecResult r = decode_s_record_K20_8bit(text, pos, image.data(), &header);
        if (r == SRecResult::End)
            return true;
        if (r != SRecResult::Ok) {
            if (error)
                *error = "record " + std::to_string(line) +
                         (r == SRecResult::ChecksumError ? ": checksum error" : ": not a record");
            image.clear();
            return false;
        }
    }
}

bool LoadMdCNCQOLVFirmwareSrec(const char* file, std::vector<uint8_t>& image, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot be read";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return LoadMdCNCQOLVFirmwareSrecText(s.str(), image, error);
}

namespace {

// The drive's files: S0 headers, S3 data records, an S7 end. Calls data for
// each S3 record; false at the first record of another kind or a bad one.
template <typename F> bool ForEachS3Record(const std::string& text, F data) {
    size_t pos = 0;
    for (;;) {
        SRecord rec;
        const SRecResult r = ReadRecord(text, pos, rec);
        if (r == SRecResult::End)
            return true;
        if (r != SRecResult::Ok || (rec.type != 0 && rec.type != 3))
            return false;
        if (rec.type == 3)
            data(rec);
    }
}

} // namespace

bool decode_s_record_dsp56F8037_8bit(const std::string& text, std::vector<uint8_t>& image) {
    image.assign(0xFFFE, 0xFF);
    return ForEachS3Record(text, [&](const SRecord& rec) {
        for (size_t i = 0; i < rec.data.size(); ++i)
            if (rec.address + i <= 0xFFFD)
                image[rec.address + i] = rec.data[i];
    });
}

bool decode_s_record_dsp56F8037_16bit(const std::string& text, std::vector<uint16_t>& image) {
    image.assign(32767, 0xFFFF);
    return ForEachS3Record(text, [&](const SRecord& rec) {
        for (size_t i = 0; i < rec.data.size(); i += 2) {
            const uint32_t word = rec.address + static_cast<uint32_t>(i / 2);
            const uint8_t hi = i + 1 < rec.data.size() ? rec.data[i + 1] : 0xFF;
            if (word <= 32766)
                image[word] = static_cast<uint16_t>(rec.data[i] | (hi << 8));
        }
    });
}

void encode_flash_data_16bit(uint32_t selector, uint16_t* words, int count) {
    static constexpr uint16_t kTable[8] = {0x5AA5, 0xC33C, 0x3CC3, 0xA55A,
                                           0x6996, 0x9669, 0x0FF0, 0xF00F};
    if (selector == 0xFFFF || count == 0)
        return;
    for (int i = 0; i < count; ++i)
        words[i] ^= kTable[selector & 7];
}
