// The distributor block's format alone: what reading and writing a block
// needs without the link to the controller, so that a program decoding
// blocks from files links none of the controller's code.

#include <algorithm>
#include <cstring>
#include <fstream>

#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "machine/MdData2.h"
#include "machine/MdData2Fields.h"
#include "machine/MdLink.h"

using meridal::data2::FindField;
using meridal::data2::kHeader;
using meridal::data2::kSmallest;
using meridal::data2::NarrowOf;
using meridal::data2::WideOf;

namespace {

// With the 8 header bytes this bounds the compressed size at 951, the limit SaveDefaultData2
// applies before writing.
constexpr uint32_t kLargestFile = kMdData2Size - 1; // 959

// Decides how a value's end is found: a zero unit of two bytes for these tags, a single zero byte
// for 1 and 4.
bool IsWideTag(uint8_t t) {
    return t == 2 || t == 3 || t == 5 || t == 6;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which counts as 0 here and makes the caller report the file as too
    // short.
    const auto size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (size > limit) {
        // An oversized file is not read at all. Its place is taken by limit + 1 zero bytes, 960
        // for block files, enough for the size check while memory stays bounded.
        bytes.assign(static_cast<size_t>(std::min<uint64_t>(size, limit + 1)), 0);
        return true; // the caller refuses it by its size
    }
    in.seekg(0);
    bytes.assign(static_cast<size_t>(size), 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(in) || size == 0;
}

} // namespace

namespace meridal::data2 {

// The value of the first field with the tag in an expanded list.
bool FindField(const std::vector<uint8_t>& list, uint8_t tag, std::vector<uint8_t>& value) {
    // Fields have no length, so each one before the wanted tag must be walked to its terminator.
    // Damage behind the wanted field goes unnoticed, as the search has ended by then.
    size_t i = 0;
    while (i < list.size()) {
        const uint8_t t = list[i];
        if (t == 0 || t > 6)
            return false;
        size_t j = i + 1;
        if (IsWideTag(t)) {
            for (;;) {
                // The end is checked before each unit is read, so a value without a terminator
                // fails instead of running past the list.
                if (j + 2 > list.size())
                    return false;
                j += 2;
                // Steps are whole units from the value's start. In 41 00 00 01 the two middle
                // zeros belong to different units and do not end the text.
                if (list[j - 2] == 0 && list[j - 1] == 0)
                    break;
            }
        } else {
            for (;;) {
                if (j + 1 > list.size())
                    return false;
                ++j;
                if (list[j - 1] == 0)
                    break;
            }
        }
        if (t == tag) {
            // Takes the bytes from behind the tag through the terminator. For 01 61 62 00, i is 0
            // and j is 4, giving 61 62 00, and the next field would start at 4.
            value.assign(list.begin() + static_cast<long>(i + 1),
                         list.begin() + static_cast<long>(j));
            value.push_back(0);
            value.push_back(0);
            return true;
        }
        i = j;
    }
    return false;
}

std::u16string WideOf(const std::vector<uint8_t>& v, size_t keep) {
    std::u16string s;
    // The bound i + 1 skips a single byte left over at the end.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        // Low byte first: 41 04 becomes 0x0441.
        const char16_t c = static_cast<char16_t>(v[i] | (v[i + 1] << 8));
        if (c == 0)
            break;
        s.push_back(c);
    }
    if (s.size() > keep)
        s.resize(keep);
    return s;
}

// The cut counts bytes, not characters, which matters for UTF-8 text.
std::string NarrowOf(const std::vector<uint8_t>& v, size_t keep) {
    std::string s;
    for (uint8_t b : v) {
        if (b == 0)
            break;
        s.push_back(static_cast<char>(b));
    }
    if (s.size() > keep)
        s.resize(keep);
    return s;
}

} // namespace meridal::data2

// ---- the block format ----------------------------------------------------------------------

bool ExpandConfigInfo(const uint8_t* block, uint32_t size, std::vector<uint8_t>& list,
                      std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Cleared before any check, so every failure leaves the list empty.
    list.clear();
    if (!block || size < kSmallest)
        return fail("too short");
    if (MdGetU16(block) != kData2Format)
        return fail("unknown format");
    const uint32_t listSize = MdGetU16(block + 2);
    const uint32_t c = MdGetU16(block + 4);
    // The sizes must match exactly, so trailing bytes are refused too. This also keeps the
    // checksum and the decoder within the block, and with at least 9 bytes c is never 0.
    if (c + kHeader != size)
        return fail("size does not match its header");
    // The sum covers the compressed bytes, so damage is found before the decoder sees them.
    if (CalcCheckSum16bit(block + kHeader, static_cast<uint16_t>(c)) != MdGetU16(block + 6))
        return fail("checksum error");
    char* out = nullptr;
    uint32_t outSize = 0;
    // The announced list size goes to the decoder, and the result must have exactly that length.
    if (!REVid32Decode(block + kHeader, c, &out, &outSize, listSize) || outSize != listSize) {
        __farfree_Ex1(&out);
        return fail("damaged compressed data");
    }
    list.assign(out, out + outSize);
    __farfree_Ex1(&out);
    return true;
}

bool GetCompressedInfoFieldType(uint8_t tag, const uint8_t* block, uint32_t size,
                                std::vector<uint8_t>& value) {
    value.clear();
    std::vector<uint8_t> list;
    return ExpandConfigInfo(block, size, list) && FindField(list, tag, value);
}

// Unlike DecodeConfigInfo_Ex2 this leaves the global texts alone. A field missing from the block
// keeps whatever the caller had in f.
int DecodeDistributorFields(const uint8_t* block, uint32_t size, DISTRIBUTOR_FIELDS& f) {
    std::vector<uint8_t> list, v;
    if (!ExpandConfigInfo(block, size, list))
        return 0;
    int found = 0;
    if (FindField(list, 1, v))
        f.url = NarrowOf(v, 79), ++found;
    if (FindField(list, 2, v))
        f.contact = WideOf(v, 199), ++found;
    if (FindField(list, 6, v))
        f.eulaMisc = WideOf(v, 2047), ++found;
    if (FindField(list, 3, v))
        f.addr = WideOf(v, 199), ++found;
    if (FindField(list, 4, v))
        f.fileName = NarrowOf(v, 79), ++found;
    if (FindField(list, 5, v))
        f.eulaName = WideOf(v, 79), ++found;
    return found;
}

// The high byte is lost: U+0444 becomes 0x44, the letter D. Only characters up to U+00FF survive
// as a single byte.
std::string LowBytesOf(const std::u16string& text) {
    std::string s;
    for (char16_t c : text)
        s.push_back(static_cast<char>(c & 0xFF));
    return s;
}

bool BuildCompressedInfo(const DISTRIBUTOR_FIELDS& f, std::vector<uint8_t>& block,
                         uint32_t* listSize) {
    std::vector<uint8_t> list;
    // Writes the tag, the units low byte first and the terminator. An empty text still takes 3
    // bytes, so the field is present in every block.
    auto wide = [&](uint8_t tag, const std::u16string& s, const char* log) {
        list.push_back(tag);
        size_t n = 0;
        for (char16_t c : s) {
            // An embedded zero ends the text: the reader would take it for the terminator and read
            // the rest as further tags.
            if (c == 0)
                break;
            list.push_back(static_cast<uint8_t>(c));
            list.push_back(static_cast<uint8_t>(c >> 8));
            ++n;
        }
        list.push_back(0);
        list.push_back(0);
        ErrorPrintf(log, static_cast<int>(n));
    };
    auto narrow = [&](uint8_t tag, const std::string& s, const char* log) {
        list.push_back(tag);
        size_t n = 0;
        for (char c : s) {
            if (c == 0)
                break;
            list.push_back(static_cast<uint8_t>(c));
            ++n;
        }
        list.push_back(0);
        ErrorPrintf(log, static_cast<int>(n));
    };
    wide(3, f.addr, "ADDR: %i chars\n");
    wide(2, f.contact, "CONTACT: %i chars\n");
    wide(6, f.eulaMisc, "EULA MISC: %i chars\n");
    narrow(1, f.url, "URL: %i chars\n");
    narrow(4, f.fileName, "FNAME: %i chars\n");
    wide(5, f.eulaName, "EULA: %i chars\n");
    block.clear();
    // The list size and the stream size each have 16 bits in the header. The 960-byte limit is not
    // applied here; WriteDistributorBlock refuses a block that is too long.
    if (list.size() > 0xFFFF)
        return false;
    char* out = nullptr;
    uint32_t outSize = 0;
    if (!REVid32Encode(list.data(), static_cast<uint32_t>(list.size()), &out, &outSize))
        return false;
    if (outSize > 0xFFFF) {
        __farfree_Ex1(&out);
        return false;
    }
    // The header is filled in before the stream is appended, and the pointers are taken afresh
    // from block.data(), as the insertion may move the storage.
    block.assign(kHeader, 0);
    MdPutU16(block.data(), kData2Format);
    MdPutU16(block.data() + 2, static_cast<uint32_t>(list.size()));
    MdPutU16(block.data() + 4, outSize);
    MdPutU16(block.data() + 6, CalcCheckSum16bit(out, static_cast<uint16_t>(outSize)));
    block.insert(block.end(), out, out + outSize);
    __farfree_Ex1(&out);
    if (listSize)
        *listSize = static_cast<uint32_t>(list.size());
    return true;
}

// ---- files ---------------------------------------------------------------------------------

bool ReadDssFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason) {
    bytes.clear();
    if (!ReadWholeFile(path, bytes, kLargestFile)) {
        if (reason)
            *reason = "cannot be read";
        return false;
    }
    // The lower bound refuses a header without a stream; the upper one catches the placeholder
    // ReadWholeFile returns for oversized files.
    if (bytes.size() < kSmallest || bytes.size() > kLargestFile) {
        if (reason)
            *reason = bytes.size() < kSmallest ? "too short" : "too long";
        // The caller gets no bytes from a refused file, neither short contents nor placeholder
        // zeros.
        bytes.clear();
        return false;
    }
    return true;
}
