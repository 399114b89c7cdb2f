// The controller's firmware image as data: the flash records an update
// sends for an image, the walk over them and the S-record files. Kept apart
// from the update over the link, so that a program checking images from
// files links none of the controller's code.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/MdFirmware.h"
#include "machine/MdLink.h"

namespace {

// Erase records are made in steps of this size: an image of 2500 bytes gets three, at addresses 0,
// 1024 and 2048.
constexpr uint32_t kSectorSize = 1024;
// The records address 16 bits: only the first 64 KB can be programmed.
constexpr uint32_t kProgrammable = 0x10000;
// Bytes past the image read as 0xFF, the value of erased flash, so a last word that is only partly
// inside the image can be tested without reading beyond it.
uint32_t WordAt(const uint8_t* image, uint32_t size, uint32_t p) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(p + i < size ? image[p + i] : 0xFF) << (8 * i);
    return w;
}

} // namespace

// The array is one start record, the erases, the program runs and one end record. Erases must come
// first because blank words are skipped below and rely on the erase to hold 0xFF. An image that is
// blank throughout returns false, yet the array still holds its start, erase and end records.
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
    // A run stops after 32 bytes or at a 64 KB boundary, whichever comes first: from 0xFFF0 the
    // end is 0x10000, not 0x10010.
    auto windowEnd = [](uint32_t p) {
        const uint32_t boundary = (p / kProgrammable + 1) * kProgrammable;
        return std::min(p + kFlashRunLargest, boundary);
    };
    uint32_t p = 0;
    while (p < n) {
        const uint32_t end = windowEnd(p);
        // Blank words are passed over one at a time. p moves in steps of 4 throughout, so record
        // addresses stay multiples of 4.
        while (p < end && WordAt(image, n, p) == 0xFFFFFFFFu)
            p += 4;
        if (p >= end || p >= n)
            continue;
        if (p > 0xFFFF)
            break;
        // The window is measured afresh from the first word with data, so blank words in front
        // don't shorten the run: with data from address 8 on, the first record starts at 8 and can
        // still take 32 bytes.
        const uint32_t runEnd = windowEnd(p);
        uint32_t len = 4;
        // A blank word ends the run. Data at 0 to 11, a blank word at 12 and data again at 16 give
        // two records, the first with length 12.
        while (p + len < runEnd && p + len < n && WordAt(image, n, p + len) != 0xFFFFFFFFu)
            len += 4;
        r.fill(0);
        r[0] = 2;
        r[1] = static_cast<uint8_t>(len);
        MdPutU16(&r[2], p);
        // The length is a multiple of 4, so the tail is padded: a 6-byte image gives a run of 8
        // whose last two bytes are 0xFF. The padding counts in programBytes too.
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

// A plain sum of the bytes, not cut to 16 bits; the walk adds these sums up in 32 bits.
int32_t CalcCheckSum16_K20(const uint8_t* data, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<int32_t>(sum);
}

// Turns one record into the bytes to send and moves the walk on by them. Each payload carries the
// offset at which it starts, so records must be passed in array order with the same walk. The
// payload buffer needs room for kMdTxPayload bytes, since it is cleared in full first.
int BuildFlashPayload(const FLASH_RECORD& rec, FLASH_WALK& st, uint16_t version, uint8_t* payload,
                      uint8_t* command) {
    std::memset(payload, 0, kMdTxPayload);
    switch (rec[0]) {
    case 1:
        payload[0] = 3;
        payload[1] = 20;
        MdPutU32(payload + 2, version);
        *command = 3;
        // The start record sets the sum and offset instead of adding to them, so a walk begins
        // anew here. With version 0x0B84 the sum is 3 + 20 + 0x84 + 0x0B = 166.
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
        // Summed only after the offset is in place, because the offset bytes are part of the
        // checksum.
        st.checksum += static_cast<uint32_t>(CalcCheckSum16_K20(payload, 8));
        st.offset += 8;
        ++st.records;
        return 8;
    case 2: {
        // The limit keeps the copy inside the record's data area whatever its length byte says.
        // What is sent is 6 header bytes, the data and 2 zero bytes, so 12 data bytes make 20.
        // Byte 1 keeps the data length here, while the other kinds put their whole length there.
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
        // The end record states the totals before itself. After a start, one erase and one full
        // program record it gives offset 20 + 8 + 40 = 68, and the walk then moves on to 96.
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

// Runs the records through BuildFlashPayload and throws the payloads away, so the totals follow
// the same rules as a real transfer without touching the link.
FLASH_WALK SummariseFlashWalk(const FlashArray& array, uint16_t version) {
    FLASH_WALK st;
    uint8_t payload[kMdTxPayload];
    uint8_t command = 0;
    for (const FLASH_RECORD& rec : array)
        BuildFlashPayload(rec, st, version, payload, &command);
    return st;
}

// ---- S-records -----------------------------------------------------------------------------

bool IsDigitHEX(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Gives 0 for a character that isn't a hex digit, the same as for '0', so callers have to test
// with IsDigitHEX first, as SRec_get_byte does.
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

// Two digits make one byte, high digit first: "4F" gives 79. On failure neither pos nor the value
// changes.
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
    // The end of the text also fails here, so a file cut off before its end record is reported as
    // bad instead of being taken as complete.
    if (pos + 2 > t.size() || t[pos] != 'S' || t[pos + 1] < '0' || t[pos + 1] > '9')
        return SRecResult::Failed;
    rec.type = t[pos + 1] - '0';
    pos += 2;
    uint8_t count = 0;
    if (!SRec_get_byte(t, pos, &count))
        return SRecResult::Failed;
    // The count byte belongs to the checksum. For "S9030000FC" the sum is 3 + 0 + 0 + 0xFC = 0xFF,
    // which passes the test below.
    uint32_t sum = count;
    int addressBytes = 0;
    switch (rec.type) {
    case 0:
    case 1:
    case 5:
    case 9:
        addressBytes = 2;
        break;
    case 2:
    case 8:
        addressBytes = 3;
        break;
    case 3:
    case 7:
        addressBytes = 4;
        break;
    default:
        return SRecResult::Failed;
    }
    // The count covers address, data and checksum byte, so anything smaller would make the
    // checksum part of the address.
    if (count < addressBytes + 1)
        return SRecResult::Failed;
    rec.address = 0;
    rec.data.clear();
    // Address bytes come high byte first, and the last byte is summed but not stored: an S1 record
    // with count 5 has 2 address bytes, 2 data bytes and the checksum.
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
    case 1:
    case 2:
    case 3:
        // Bytes are tested one by one, so a record that crosses the end of the image keeps its
        // lower part: four bytes at 0xFFFE store two.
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
        // Counts records, not text lines; blank lines are stepped over inside ReadRecord and don't
        // add to the number in the error text.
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
        // Records before the bad one have already been handed on, so after a failure the caller's
        // image is partly filled, not cleared.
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
            // Addresses count words, so two data bytes advance by one: bytes 34 12 78 56 at 0x100
            // give 0x1234 there and 0x5678 at 0x101. An odd last byte gets 0xFF as its high half.
            const uint32_t word = rec.address + static_cast<uint32_t>(i / 2);
            const uint8_t hi = i + 1 < rec.data.size() ? rec.data[i + 1] : 0xFF;
            if (word <= 32766)
                image[word] = static_cast<uint16_t>(rec.data[i] | (hi << 8));
        }
    });
}

// XOR with one table word, so a second call with the same selector restores the data. 0xFFFF is
// tested before the mask because it would otherwise select entry 7; it leaves the words as they
// are.
void encode_flash_data_16bit(uint32_t selector, uint16_t* words, int count) {
    static constexpr uint16_t kTable[8] = {0x5AA5, 0xC33C, 0x3CC3, 0xA55A,
                                           0x6996, 0x9669, 0x0FF0, 0xF00F};
    if (selector == 0xFFFF || count == 0)
        return;
    for (int i = 0; i < count; ++i)
        words[i] ^= kTable[selector & 7];
}
