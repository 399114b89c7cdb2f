#pragma once
// The distributor data block: six texts (web address, contact, postal
// address, a file name, the agreement's product name and extra text) kept
// compressed in the controller's 960-byte "Data2" flash block, read and
// written over the link, and copied to "Meridal.dss" in the settings folder
// so they are known at the next start before the controller answers.
//
// Block: uint16 format 258, uint16 list size, uint16 compressed size c,
// uint16 CalcCheckSum16bit of the c bytes, then the REVid32 stream; c + 8
// bytes in all. The list: tag byte and value per field; tags 1 and 4 are
// 8-bit texts, 2, 3, 5, 6 UTF-16LE, each with its terminator, no alignment.
//
// Everything read from the controller or a ".dss" file is outside input:
// sizes are checked against the buffer that holds them and texts are cut to
// their fields.
//
// Thread safety: main thread only (the six global texts are written here).

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kData2Format = 258;
inline constexpr int kData2Flags = 16; // option flags; payloads carry flags | 8

// The six texts as the dialog edits them.
struct DISTRIBUTOR_FIELDS {
    std::string url;         // tag 1, 8-bit
    std::u16string contact;  // tag 2
    std::u16string addr;     // tag 3
    std::string fileName;    // tag 4, 8-bit (UTF-8 here)
    std::u16string eulaName; // tag 5
    std::u16string eulaMisc; // tag 6
};

// ---- the block format ----------------------------------------------------------------------

// Finds a field: its bytes with the terminator (and two zero bytes behind,
// not counted); false when the block is malformed or has no such field.
bool GetCompressedInfoFieldType(uint8_t tag, const uint8_t* block, uint32_t size,
                                std::vector<uint8_t>& value);
// Checks the header and the stream and expands the field list; false (with
// the reason) for anything malformed.
bool ExpandConfigInfo(const uint8_t* block, uint32_t size, std::vector<uint8_t>& list,
                      std::string* reason = nullptr);
// Decodes every field of a block into fields; the number found (0..6).
int DecodeDistributorFields(const uint8_t* block, uint32_t size, DISTRIBUTOR_FIELDS& fields);
// Builds a block from the fields in the order 3, 2, 6, 1, 4, 5; false when
// compressing failed.
bool BuildCompressedInfo(const DISTRIBUTOR_FIELDS& fields, std::vector<uint8_t>& block,
                         uint32_t* listSize);
// The web address as the writer stores it: the low byte of each UTF-16 unit.
std::string LowBytesOf(const std::u16string& text);

// ---- the six global texts ------------------------------------------------------------------

// Into the global texts; the number of fields found. bufferSize is the size
// of the buffer holding the block: a header claiming more is refused.
int DecodeConfigInfo_Ex2(const uint8_t* block, uint32_t size);
int DecodeConfigInfo_Ex1(const uint8_t* block, uint32_t bufferSize);
// The received block, when all 20 chunks are there.
int DecodeConfigInfo();
void ClearMemoryEULA();
// Deletes the agreement and block files and empties the texts; true when a
// file was deleted.
bool ClearComputerEULA();

// ---- files ---------------------------------------------------------------------------------

std::string GetDefaultData2FileName(); // "<settings folder>/Meridal.dss"
std::string GetDefaultEULAFileName();  // "<settings folder>/Meridal_EULA.TXT"
std::u16string GetDefaultEULAFileNameOnly();
bool SaveDefaultData2();
bool SaveDefaultData2_Ex(const uint8_t* block, uint32_t size);
bool LoadDefaultData2();
bool LoadDefaultDataFromFile();
void Copy2FlashData2(const uint8_t* block, uint32_t size);
// A ".dss" file's bytes when it is 9..959 bytes; reason otherwise.
bool ReadDssFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason);
// The name proposed for an export: the last component of the file-name
// field, never "." or ".."; "" when nothing usable is left.
std::string SafeExportName(const std::string& fileNameField);

bool GetEULA_SN(std::u16string& out);
std::u16string GetEULA_DATE();
int CopyMultilineUnicodeTextW(char16_t* target, const char16_t* source, int count);
int CopyMultilineUnicodeTextA(char16_t* target, const char* source, int count);

// ---- transfers over the link ---------------------------------------------------------------

bool ReadMdQOLVData2();
bool ReadMdQOLVData2_Ex();
bool MdCNCQOLV_Read_FlashData2();
bool IsValid_MdCNCQOLV_FlashData2();
bool MdCNCQOLV_Save_FlashData2(const uint8_t* block960, int flags);
bool MdCNCQOLV_WriteFlash_Data2(uint8_t command, uint16_t value, const uint8_t* data, int length,
                                int flags);
// Sends the clear command; false when it could not be written.
bool MdCNCQOLV_Clear_FlashData2(int flags);
bool WaitRestartMdCNCQOLV();
bool WaitRestartMdCNCQOLV_Ex();

namespace meridal {
// The folder of the block and agreement files; empty: the settings folder
// (tests point it elsewhere).
void SetDistributorFilesFolder(const std::string& folder);

// "Write to dongle": writes the block into the controller, waits for its
// restart and reads it back. Only when all of that succeeded are the local
// block file, the agreement file and the six texts replaced by what came
// back; otherwise they stay as they were. 1 written and read back, 0 failed.
bool WriteDistributorBlock(const std::vector<uint8_t>& block);
} // namespace meridal
