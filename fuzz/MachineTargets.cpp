// The machine side's outside files: distributor settings (".dss") as the
// program loads its saved copy and the dialog imports one, and controller
// firmware in S-record form as the probe reads it.
//
// Both formats guard their contents with checksums, which a mutation almost
// always breaks: the harnesses read each input as it is, then again as a
// block or records whose checksums are made to match, so that the fuzzer's
// work reaches the decoders behind them.

#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"
#include "fuzz/FuzzTargets.h"
#include "machine/MdData2.h"
#include "machine/MdData2Fields.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"

namespace meridal::fuzz {

namespace {

constexpr size_t kLargestDss = 959; // the largest ".dss" file the program reads

// A block as the program reads a ".dss" file's bytes; false when refused.
bool DecodeDssBlock(const std::vector<uint8_t>& bytes, std::string* reason) {
    std::vector<uint8_t> list;
    if (!ExpandConfigInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), list, reason))
        return false;
    DISTRIBUTOR_FIELDS fields;
    const int found =
        DecodeDistributorFields(bytes.data(), static_cast<uint32_t>(bytes.size()), fields);
    DecodeConfigInfo_Ex2(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ClearMemoryEULA();
    if (!found) {
        if (reason)
            *reason = "no field";
        return false;
    }
    // What was read builds a block again.
    std::vector<uint8_t> again;
    BuildCompressedInfo(fields, again, nullptr);
    return true;
}

void PutHex(std::string& text, size_t at, uint8_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    text[at] = kDigits[v >> 4];
    text[at + 1] = kDigits[v & 15];
}

} // namespace

std::vector<uint8_t> DssBlockWithHeader(const uint8_t* data, size_t size) {
    using data2::kHeader;
    if (size < kHeader || size - kHeader > 0xFFFF)
        return {};
    std::vector<uint8_t> block(data, data + size);
    const auto c = static_cast<uint32_t>(size - kHeader);
    MdPutU16(block.data(), kData2Format);
    MdPutU16(block.data() + 4, c);
    MdPutU16(block.data() + 6, CalcCheckSum16bit(block.data() + kHeader, static_cast<uint16_t>(c)));
    return block;
}

std::vector<uint8_t> DssBlockFromList(const uint8_t* data, size_t size) {
    using data2::kHeader;
    if (size == 0 || size > 0xFFFF)
        return {};
    char* out = nullptr;
    uint32_t outSize = 0;
    if (!REVid32Encode(data, static_cast<uint32_t>(size), &out, &outSize) || !out ||
        outSize > 0xFFFF) {
        __farfree_Ex1(&out);
        return {};
    }
    std::vector<uint8_t> block(kHeader, 0);
    MdPutU16(block.data(), kData2Format);
    MdPutU16(block.data() + 2, static_cast<uint32_t>(size));
    MdPutU16(block.data() + 4, outSize);
    MdPutU16(block.data() + 6, CalcCheckSum16bit(out, static_cast<uint16_t>(outSize)));
    block.insert(block.end(), out, out + outSize);
    __farfree_Ex1(&out);
    return block;
}

std::string SRecordsWithSums(const std::string& text) {
    std::string fixed = text;
    size_t start = 0;
    while (start < fixed.size()) {
        size_t end = fixed.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = fixed.size();
        if (end - start >= 6 && fixed[start] == 'S' && fixed[start + 1] >= '0' &&
            fixed[start + 1] <= '9') {
            // The hexadecimal pairs after "S<type>": the count, the address
            // and data, and the checksum last.
            size_t pairs = 0;
            while (start + 2 + 2 * pairs + 1 < end && IsDigitHEX(fixed[start + 2 + 2 * pairs]) &&
                   IsDigitHEX(fixed[start + 3 + 2 * pairs]))
                ++pairs;
            if (pairs >= 2 && pairs - 1 <= 0xFF) {
                const auto count = static_cast<uint8_t>(pairs - 1);
                PutHex(fixed, start + 2, count);
                uint32_t sum = count;
                for (size_t i = 1; i + 1 < pairs; ++i) {
                    const size_t at = start + 2 + 2 * i;
                    sum +=
                        static_cast<uint32_t>(DigitHEX(fixed[at]) * 16 + DigitHEX(fixed[at + 1]));
                }
                PutHex(fixed, start + 2 + 2 * (pairs - 1),
                       static_cast<uint8_t>(0xFF - (sum & 0xFF)));
            }
        }
        start = end + 1;
    }
    return fixed;
}

Outcome ReadDistributorSettings(const uint8_t* data, size_t size) {
    Outcome outcome;
    {
        MemoryFile file(data, size);
        if (!file.Ok())
            return {true, "no memory file"};
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!ReadDssFile(file.Path(), bytes, &reason) || !DecodeDssBlock(bytes, &reason))
            outcome = {true, reason};
    }
    // The same bytes behind a header that matches them, and taken as the
    // field list of a block built around them: both pass the checksum, so
    // the stream decoder and the field decoder see the fuzzer's bytes.
    if (size <= kLargestDss)
        DecodeDssBlock(DssBlockWithHeader(data, size), nullptr);
    DecodeDssBlock(DssBlockFromList(data, size), nullptr);
    return outcome;
}

namespace {

Outcome ReadSRecordText(const std::string& text) {
    std::vector<uint8_t> image;
    std::string reason;
    if (!LoadMdCNCQOLVFirmwareSrecText(text, image, &reason))
        return {true, reason};
    FlashArray array;
    if (!BuildMdCNCQOLVFirmwareFlashArray(image.data(), static_cast<uint32_t>(image.size()), array,
                                          nullptr, nullptr, nullptr))
        return {true, "nothing to program"};
    SummariseFlashWalk(array, 0);
    return {};
}

} // namespace

Outcome ReadFirmwareSRecords(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Outcome outcome = ReadSRecordText(text);
    // Records whose sums match, so that a mutated record reaches the image.
    const std::string summed = SRecordsWithSums(text);
    if (summed != text)
        ReadSRecordText(summed);
    return outcome;
}

} // namespace meridal::fuzz
