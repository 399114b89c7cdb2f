/*
 * Unpacks the built-in firmware images, turns them into flash records and sends the controller's
 * records over the link. DecodeBinResource unscrambles, checks and expands an image, and the
 * install functions compare its two version words and fill a file-wide record array.
 * MdCNCQOLV_UpdateFirmware runs the whole order: install, walk the records, restart the link,
 * report the end. The walk empties the array, so each one needs a new install before it. While it
 * runs, the in-progress flag keeps the block transfers off the link.
 */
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
// Passed to BuildFlashPayload for every record, so it must belong to the image the array was built
// from; both are set together.
uint16_t imageVersionWord = 0;

// Offsets of the two version words inside the controller image.
constexpr uint32_t kVersionOffset1 = 0xB400;
// The higher of the two offsets, so it also sets the shortest acceptable image: 0xC402, or 50178
// bytes.
constexpr uint32_t kVersionOffset2 = 0xC400;
// Largest image the envelope may announce (the controller's whole flash).
constexpr uint32_t kLargestImage = 1u << 20;

meridal::MdResourceReader& ResourceReader() {
    static meridal::MdResourceReader r;
    return r;
}

bool Post(uint32_t message, uint64_t wParam, int64_t lParam) {
    return meridal::MachinePostMessage(message, wParam, lParam);
}

} // namespace

namespace meridal {

// Passing an empty reader brings back the Qt resources.
void SetMdResourceReader(MdResourceReader reader) {
    ResourceReader() = std::move(reader);
}

bool ReadMdResource(const char* name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // A reader that is set replaces the Qt resources entirely; when it fails, they are not tried
    // as a fallback.
    if (ResourceReader())
        return ResourceReader()(name, bytes);
    QFile f(QStringLiteral(":/BIN_DATA/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    bytes.assign(data.begin(), data.end());
    return true;
}

// Supplies records directly for MdCNCQOLV_UpdateFirmware_Proc. MdCNCQOLV_UpdateFirmware installs
// the built-in image first and so replaces them.
void SetMdFirmwareFlashArray(const FlashArray& array, uint16_t imageVersion) {
    Array_MdCNCQOLV_Firmware = array;
    imageVersionWord = imageVersion;
}

// The counterpart of DecodeBinResource: what it returns can be decoded there. An empty result
// means that compressing failed.
std::vector<uint8_t> MakeMdFirmwareResource(const std::vector<uint8_t>& image) {
    char* stream = nullptr;
    uint32_t streamSize = 0;
    if (!REVid32Encode(image.data(), static_cast<uint32_t>(image.size()), &stream, &streamSize))
        return {};
    // The envelope takes 16 bytes, and the last four stay zero.
    std::vector<uint8_t> out(16 + streamSize, 0);
    MdPutU32(out.data(), static_cast<uint32_t>(image.size()));
    MdPutU32(out.data() + 4, streamSize);
    MdPutU32(out.data() + 8, CalcCheckSum32(stream, static_cast<int32_t>(streamSize)));
    std::memcpy(out.data() + 16, stream, streamSize);
    __farfree_Ex1(&stream);
    // Scrambling comes last and covers the envelope as well. The checksum was taken of the plain
    // stream, so the reader must unscramble before comparing it.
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
    // The sizes below are readable only after this step. The check above makes sure that the 16
    // envelope bytes exist.
    ENCODE_encode_Ex(res.data(), static_cast<int32_t>(res.size()), 0);
    const uint32_t imageSize = MdGetU32(res.data());
    const uint32_t streamSize = MdGetU32(res.data() + 4);
    const uint32_t sum = MdGetU32(res.data() + 8);
    // Comparing with res.size() - 16 cannot wrap, as at least 16 bytes are present. It keeps the
    // checksum and the decoder inside the resource, and the image limit bounds the expanded size.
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
        // The decoder may have produced a buffer of the wrong length, so it is released on this
        // path too.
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

// Both version pointers must be valid, unlike those of InstallMdCNCQOLVFirmware. The words are
// only read here; comparing them is left to the caller.
bool LoadMdCNCQOLVFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2) {
    if (!MdCNCQOLV_BIN_Decode(image) || image.size() < kVersionOffset2 + 2)
        return false;
    *version1 = MdGetU16(image.data() + kVersionOffset1);
    *version2 = MdGetU16(image.data() + kVersionOffset2);
    return true;
}

bool LoadZeVAvazovFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2) {
    // The second version word lies at 0xEE00, so the image needs at least 0xEE02, or 60930 bytes.
    if (!ZeVAvazov_BIN_Decode(image) || image.size() < 0xEE02)
        return false;
    *version1 = MdGetU16(image.data() + 0xE000);
    *version2 = MdGetU16(image.data() + 0xEE00);
    return true;
}

// Record types come in a fixed order: 0, 1, twenty of 4, the page erases, the data, then 5 and 6.
// False means there was no data record, although the array then still holds the others.
bool BuildFirmwareFlashArray(const uint16_t* words, uint32_t count, DriveFlashArray& array) {
    array.clear();
    array.reserve(1000);
    DRIVE_FLASH_RECORD r{};
    auto push = [&](uint16_t type) {
        // The record is shared by all pushes, so it is zeroed each time to keep fields of the
        // previous one from leaking in.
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
        // Byte offsets are halved into word addresses: 600 words are 1200 bytes and need three
        // pages, at words 0, 256 and 512.
        array.back()[2] = static_cast<uint16_t>(byte / 2);
    }
    bool programmed = false;
    uint32_t w = 0;
    while (w < count) {
        // Words of 0xFFFF are what erased flash already holds, so they need no programming.
        while (w < count && words[w] == 0xFFFF)
            ++w;
        if (w >= count)
            break;
        const uint32_t start = w;
        // A run ends at the next 0xFFFF or at the record's capacity. For FFFF FFFF 1234 5678 FFFF,
        // start is 2 and w stops at 4, giving one record with count 2 and address 2. The first
        // word is never 0xFFFF, so each pass advances.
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
    // The versions are reported before they are judged, so a caller can show them even when the
    // image is refused.
    if (version1)
        *version1 = v1;
    if (version2)
        *version2 = v2;
    if (v1 != v2 || (checkVersion && v1 != kZeVAvazovVersion))
        return false;
    // Words are read low byte first, and an odd last byte is left out.
    std::vector<uint16_t> words(image.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = MdGetU16(image.data() + 2 * i);
    return BuildFirmwareFlashArray(words.data(), static_cast<uint32_t>(words.size()),
                                   Array_ZeVAvazov_Firmware);
}

// The result is constantly false and says nothing about success.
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
    // Checked before either version word is read, because both offsets lie far inside the image.
    if (image.size() < kVersionOffset2 + 2) {
        ErrorPrintf("MdCNCQOLV.BIN: the image is too short to carry its version\n");
        return false;
    }
    const uint16_t v1 =
        static_cast<uint16_t>(image[kVersionOffset1] | (image[kVersionOffset1 + 1] << 8));
    const uint16_t v2 =
        static_cast<uint16_t>(image[kVersionOffset2] | (image[kVersionOffset2 + 1] << 8));
    if (version1)
        *version1 = v1;
    if (version2)
        *version2 = v2;
    // The two words must agree even when no version check is asked for.
    if (v1 != v2 || (checkVersion && v1 != MdCNCQOLV_BIN_Version_Full))
        return false;
    uint32_t bytes = 0, programs = 0, erases = 0;
    const bool built =
        BuildMdCNCQOLVFirmwareFlashArray(image.data(), static_cast<uint32_t>(image.size()),
                                         Array_MdCNCQOLV_Firmware, &bytes, &programs, &erases);
    ErrorPrintf("\nCode size: %i bytes, flash: %i,  erase: %i\n", static_cast<int>(image.size()),
                static_cast<int>(bytes), static_cast<int>(erases));
    imageVersionWord = v1;
    if (!built) {
        // An image with nothing to program would only erase the controller.
        ErrorPrintf("MdCNCQOLV.BIN: nothing to program\n");
        // Drops the records already built, so that a later walk cannot send them.
        Array_MdCNCQOLV_Firmware.clear();
        return false;
    }
    return true;
}

bool UnInstallMdCNCQOLVFirmware() {
    Array_MdCNCQOLV_Firmware.clear();
    return false;
}

bool SendFirmwareMdCNCQOLV_USB(uint8_t command, const uint8_t* data, int length) {
    const int r = Send_Data_USB(command, data, length, false);
    SleepMs(3);
    // Results from 1 to 64 count as sent; 0, negative and larger values are failures.
    return r >= 1 && r <= 64;
}

bool MdCNCQOLV_UpdateFirmware_Proc() {
    const uint64_t startMs = meridal::platform::NowMs();
    // A reference, not a copy: the array must stay unchanged until the loop is done, which is why
    // it is cleared only afterwards.
    const FlashArray& a = Array_MdCNCQOLV_Firmware;
    const int count = static_cast<int>(a.size());
    // Carries running values such as the checksum and the record count from one payload to the
    // next, so records must go out in array order.
    FLASH_WALK st;
    int status = 0;
    int lastProgress = -1;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        const FLASH_RECORD& rec = a[static_cast<size_t>(i)];
        uint8_t payload[kMdTxPayload];
        uint8_t command = 0;
        const int length = BuildFlashPayload(rec, st, imageVersionWord, payload, &command);
        // Command 0 means BuildFlashPayload did not recognise the record. It is logged and nothing
        // is sent for it.
        if (!command) {
            ErrorPrintf("#%i UNKNOWN: %X\n", i, rec[0]);
            status = -1;
        } else {
            const int r = Send_Data_USB(command, payload, length, false);
            SleepMs(3);
            status = (r >= 1 && r <= 64) ? 1 : 0;
            if (command == 6) {
                // Command 6 gets 50 ms on top of the usual 3 before the walk goes on.
                SleepMs(50);
                ErrorPrintf(
                    "dwCheckSum32 = %X, PFFRES.dwCheckSum32 = %X Packets = %i, addr_offset = %i\n",
                    st.endChecksum, st.endChecksum, static_cast<int>(st.records),
                    static_cast<int>(st.endOffset));
            }
            if (status != 1) {
                // A controller left with a part of the records must not be
                // told the image is complete.
                ErrorPrintf("firmware update: record #%i could not be written (%i)\n", i, r);
                // The 1 in the last argument marks the failure. Before the first progress message
                // lastProgress is -1, which must become 0 before the unsigned cast.
                Post(kMsgMdFirmwareProgress, static_cast<uint64_t>(std::max(lastProgress, 0)), 1);
                failed = true;
                break;
            }
        }
        // The last record gives exactly 100: with 201 records, i = 100 gives 50 and i = 200 gives
        // 100. A single record is handled apart, as it would divide by zero.
        const int q = count > 1 ? (100 * i) / (count - 1) : 100;
        // Posting only on a change keeps the number of messages small, however many records there
        // are.
        if (q != lastProgress) {
            lastProgress = q;
            Post(kMsgMdFirmwareProgress, static_cast<uint64_t>(q), 0);
        }
    }
    Array_MdCNCQOLV_Firmware.clear();
    ErrorPrintf("progress stop FLASH write: image %i\n", static_cast<int>(st.programBytes));
    // 101 lies above every percentage and so marks the regular end; after a failure it is not
    // posted.
    if (!failed)
        Post(kMsgMdFirmwareProgress, 101, 0);
    SleepMs(100);
    ErrorPrintf("Flash Time %i ms\n", static_cast<int>(meridal::platform::NowMs() - startMs));
    // For an empty array status is still 0, so the walk counts as failed.
    return !failed && status > 0;
}

// The result tells only whether the controller came back, so callers must look at error as well: 1
// means the image could not be installed or sent, 2 that it was sent but the controller did not
// return.
bool MdCNCQOLV_UpdateFirmware(int* error, uint16_t controllerWord) {
    int err = 0;
    ErrorPrintf("firmware update from %X\n", controllerWord);
    uint16_t v1 = 0, v2 = 0;
    // Installing precedes the flag and the start message, so a refused image leaves nothing to
    // undo.
    if (!InstallMdCNCQOLVFirmware(true, &v1, &v2)) {
        if (error)
            *error = 1;
        return false;
    }
    // While this is set, MdCNCQOLV_Read_FlashData2 refuses to start and the restart waits skip
    // their tries.
    MdCNCQOLV_update_firmware_InProgress.store(true);
    Post(kMsgMdFirmwareStart, 0, controllerWord);
    const bool sent = MdCNCQOLV_UpdateFirmware_Proc();
    ErrorPrintf("firmware update: %X\n", sent ? 1u : 0u);
    if (!sent)
        err = 1;
    SleepMs(200);
    // The restart is attempted even after a failed transfer. Its own failure is reported as 2 only
    // if no earlier error stands.
    const bool back = MdCNCQOLV_RestartUSB();
    if (!back && err == 0)
        err = 2;
    Post(kMsgMdFirmwareEnd, (sent && back) ? 1 : 0, 0);
    MdCNCQOLV_update_firmware_InProgress.store(false);
    if (error)
        *error = err;
    return back;
}

// Describes the version this program expects of its built-in image, not what a connected
// controller reports.
std::string GetMdCNCQOLVFirmwareVersionString() {
    return std::string(szMdCNCQOLV) +
           " firmware: " + MdFirmwareVersionText(MdCNCQOLV_BIN_Version_Full);
}
