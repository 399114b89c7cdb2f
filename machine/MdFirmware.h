#pragma once
// Bringing the controller's firmware to the version this program carries:
// the built-in image (stored scrambled and compressed), the list of flash
// records made from it, the walk that sends them over the link, and readers
// of Motorola S-record files. The drive firmware family is offered the same
// way; nothing calls it.
//
// Thread safety: MdCNCQOLV_UpdateFirmware runs on the link thread, which sends
// nothing else meanwhile; the builders and readers work on their arguments
// only (any thread).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint8_t MdCNCQOLV_BIN_Version = 11;
inline constexpr uint8_t MdCNCQOLV_BIN_Version_Build = 132;
inline constexpr uint16_t MdCNCQOLV_BIN_Version_Full = 0x0B84;

// One flash record: type (1 start, 2 program, 3 erase, 5 end), data length,
// uint16 address, running offset (filled by the sender), 32 data bytes, 2 zero.
inline constexpr int kFlashRecordSize = 40;
inline constexpr int kFlashRunLargest = 32;
using FLASH_RECORD = std::array<uint8_t, kFlashRecordSize>;
using FlashArray = std::vector<FLASH_RECORD>;

// The built-in image as its resource stores it: 16-byte envelope (image
// size, stream size, CalcCheckSum32 of the stream, 0) and the REVid32 stream,
// all scrambled. The image itself is the controller's flash from address 0.
bool MdCNCQOLV_BIN_Decode(std::vector<uint8_t>& image);

// True when at least one program record with data was made. programBytes,
// programRecords and eraseRecords may be null.
bool BuildMdCNCQOLVFirmwareFlashArray(const uint8_t* image, uint32_t size, FlashArray& array,
                                      uint32_t* programBytes, uint32_t* programRecords,
                                      uint32_t* eraseRecords);

// Decodes the image, reads its two version words and builds the flash array
// (kept for MdCNCQOLV_UpdateFirmware_Proc) when they agree, and, with
// checkVersion, equal this build's. False when the image can't be used or
// holds nothing to program.
bool InstallMdCNCQOLVFirmware(bool checkVersion, uint16_t* imageVersion, uint16_t* imageVersion2);
bool UnInstallMdCNCQOLVFirmware();

// The running values of the walk over a flash array.
struct FLASH_WALK {
    uint32_t checksum = 0;    // CalcCheckSum16_K20 of every sub-record so far
    uint32_t offset = 0;      // bytes of sub-records so far
    uint32_t records = 0;     // erase and program records
    uint32_t programBytes = 0;
    uint32_t endOffset = 0;   // as the end record states them
    uint32_t endChecksum = 0;
};
// The payload of one record as it is sent (command 3..6); its length, 0 for
// an unknown record type.
int BuildFlashPayload(const FLASH_RECORD& record, FLASH_WALK& walk, uint16_t version,
                      uint8_t* payload60, uint8_t* command);
FLASH_WALK SummariseFlashWalk(const FlashArray& array, uint16_t version);

// Sends the installed flash array; true when every packet was written. The
// walk stops at the first packet that could not be written (reported with a
// non-zero lParam of 3349) and then sends no end record.
bool MdCNCQOLV_UpdateFirmware_Proc();
// The whole update on the link thread; true when the link came back. error:
// 0, 1 (update failed) or 2 (the controller did not come back).
bool MdCNCQOLV_UpdateFirmware(int* error, uint16_t controllerWord);

bool IsValidMdCNCQOLV_BIN_Version(bool showError);
// "%s firmware: v%i.%i.%i.%03i" of the firmware this program carries.
std::string GetMdCNCQOLVFirmwareVersionString();
int32_t CalcCheckSum16_K20(const uint8_t* data, int length);
bool SendFirmwareMdCNCQOLV_USB(uint8_t command, const uint8_t* data, int length);

// ---- S-record files ------------------------------------------------------------------------

bool IsDigitHEX(char c);
int DigitHEX(char c);

// Outcome of one record.
enum class SRecResult { Ok, End, Failed, ChecksumError };

// One record from text[pos..] into a 64 KB image (bytes above 0xFFFF are
// dropped); pos moves past it and its line end.
SRecResult decode_s_record_K20_8bit(const std::string& text, size_t& pos, uint8_t* image64k,
                                    bool* headerSeen);
// Reads a whole S-record file into a 64 KB image filled with 0xFF; true when
// an end record was seen before any record failed. error names the reason.
bool LoadMdCNCQOLVFirmwareSrecText(const std::string& text, std::vector<uint8_t>& image,
                                   std::string* error = nullptr);
bool LoadMdCNCQOLVFirmwareSrec(const char* file, std::vector<uint8_t>& image,
                               std::string* error = nullptr);

// Drive firmware (S3 records only, 4-byte addresses): bytes at addresses up
// to 0xFFFD, or little-endian 16-bit words at word addresses up to 32,766.
bool decode_s_record_dsp56F8037_8bit(const std::string& text, std::vector<uint8_t>& image);
bool decode_s_record_dsp56F8037_16bit(const std::string& text, std::vector<uint16_t>& image);
void encode_flash_data_16bit(uint32_t selector, uint16_t* words, int count);

// ---- the drive firmware family (nothing calls it) ------------------------------------------

inline constexpr uint16_t kZeVAvazovVersion = 534;
// 44-byte records of 16-bit words: type, word count, word address, 0, up to
// 16 data words, 2 zero words.
inline constexpr uint32_t kDriveRunWords = 16;
using DRIVE_FLASH_RECORD = std::array<uint16_t, 22>;
static_assert(sizeof(DRIVE_FLASH_RECORD) == 44);
using DriveFlashArray = std::vector<DRIVE_FLASH_RECORD>;

bool ZeVAvazov_BIN_Decode(std::vector<uint8_t>& image);
// The image and its two version words; false without a usable image.
bool LoadMdCNCQOLVFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2);
bool LoadZeVAvazovFirmwareBIN(std::vector<uint8_t>& image, uint16_t* version1, uint16_t* version2);
// Types 0 and 1, twenty of type 4, an erase (3) every 512 bytes, program
// records (2) of the words that are not erased, then types 5 and 6. True when
// a program record was made.
bool BuildFirmwareFlashArray(const uint16_t* words, uint32_t count, DriveFlashArray& array);
bool InstallZeVAvazovFirmware(bool checkVersion, uint16_t* version1, uint16_t* version2);
bool UnInstallZeVAvazovFirmware();
bool LoadZeVAvazovFirmwareSrec(const std::string& text, std::vector<uint16_t>& image);
bool MdCNCQOLVDec_Test();
bool ZeVAvazovDec_Test();

namespace meridal {

// Reads a built-in data resource by name ("MdCNCQOLV_BIN", "DEFAULT_DSS");
// empty: the ":/BIN_DATA/" entry. False when there is none.
using MdResourceReader = std::function<bool(const char* name, std::vector<uint8_t>& bytes)>;
void SetMdResourceReader(MdResourceReader reader);
bool ReadMdResource(const char* name, std::vector<uint8_t>& bytes);

// Installs a flash array as InstallMdCNCQOLVFirmware would (tests).
void SetMdFirmwareFlashArray(const FlashArray& array, uint16_t imageVersion);

// Stores an image as the firmware resource does (tests, the probe).
std::vector<uint8_t> MakeMdFirmwareResource(const std::vector<uint8_t>& image);

} // namespace meridal
