/*
 * Computes additive sums, CRCs and a rounded mean over raw memory blocks. The CRC code shifts low
 * bit first: crc32_le goes bit by bit, the others take a byte per table lookup. crc32 and calc_crc
 * read constant tables built at compile time, while chksum_crc32 reads the writable crc_tab and
 * fills it first if f_crc_tab is still false. A null block gives 0, except in crc32 and crc32_le,
 * which return the incoming value.
 */
#include "foundation/Checksum.h"

#include <cmath>

uint32_t crc_tab[256];
bool f_crc_tab = false;

namespace {

constexpr uint32_t kCrc32Poly = 0xEDB88320u;

// Each entry is its index after eight shift steps, so one lookup replaces eight bit steps.
struct Crc32Table {
    uint32_t v[256];
    constexpr Crc32Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kCrc32Poly : c >> 1;
            v[i] = c;
        }
    }
};

struct Crc16Table {
    uint32_t v[256];
    constexpr Crc16Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            v[i] = c;
        }
    }
};

constexpr Crc32Table kCrc32Table;
constexpr Crc16Table kCrc16Table;
static_assert(kCrc16Table.v[1] == 0xC0C1 && kCrc16Table.v[3] == 0x0140);

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

} // namespace

int32_t CalcChkSum32(const void* data, int32_t length) {
    if (!data || length <= 0)
        return 0;
    uint32_t sum = 0;
    const uint8_t* b = Bytes(data);
    for (int32_t i = 0; i < length; ++i)
        sum += b[i];
    return static_cast<int32_t>(sum);
}

uint32_t CalcCheckSum32(const void* data, int32_t length) {
    if (!data || length <= 0)
        return 0;
    uint32_t sum = 0;
    const uint8_t* b = Bytes(data);
    // A zero byte adds 0xFF00, so the length of a run of zeros counts; a byte of 1 adds 0xFE01.
    for (int32_t i = 0; i < length; ++i)
        sum += ((static_cast<uint32_t>(b[i]) << 8) | b[i]) ^ 0xFF00u;
    return sum;
}

uint16_t CalcCheckSum16bit(const void* data, uint16_t length) {
    if (!data)
        return 0;
    uint32_t sum = 0;
    const uint8_t* b = Bytes(data);
    for (uint32_t i = 0; i < length; ++i)
        sum += b[i];
    // The 32-bit sum cannot wrap (at most 65535 * 255), so only this cast reduces it: 300 bytes of
    // 255 make 76500 and return 10964.
    return static_cast<uint16_t>(sum);
}

void chksum_crc32gentab() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kCrc32Poly : c >> 1;
        crc_tab[i] = c;
    }
    f_crc_tab = true;
}

uint32_t chksum_crc32(const void* data, uint32_t length) {
    if (!data || length == 0)
        return 0;
    if (!f_crc_tab)
        chksum_crc32gentab();
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* b = Bytes(data);
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc_tab[(crc ^ b[i]) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

uint32_t crc32(uint32_t crc, const void* data, uint32_t length) {
    if (!data)
        return crc;
    // Undoes the previous call's final inversion so that blocks chain; a starting 0 becomes all
    // ones.
    crc = ~crc;
    const uint8_t* b = Bytes(data);
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrc32Table.v[(crc ^ b[i]) & 0xFF];
    return ~crc;
}

// Gives the same value as ~crc32(~crc, data, length).
uint32_t crc32_le(uint32_t crc, const void* data, uint32_t length) {
    if (!data)
        return crc;
    const uint8_t* b = Bytes(data);
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? kCrc32Poly : 0);
    }
    return crc;
}

uint32_t calc_crc(const void* data, int32_t length) {
    if (!data || length <= 0)
        return 0;
    uint32_t value = 0;
    const uint8_t* b = Bytes(data);
    // The register starts at 0 and entry 0 is 0, so leading zero bytes do not change the result.
    for (int32_t i = 0; i < length; ++i)
        value = ((value >> 8) & 0xFF) ^ kCrc16Table.v[(value ^ b[i]) & 0xFF];
    return value;
}

uint16_t CalcSum16_Ex(const uint16_t* words, uint32_t count) {
    if (!words || count == 0)
        return 0;
    float total = 0.0f;
    // 65500 words of 65535 total 4,292,542,500, which still fits the 32-bit chunk.
    for (uint32_t start = 0; start < count; start += 65500) {
        const uint32_t n = count - start < 65500 ? count - start : 65500;
        uint32_t chunk = 0;
        for (uint32_t i = 0; i < n; ++i)
            chunk += words[start + i];
        // Float rounds large totals, so a wider type could change the result.
        total += static_cast<float>(chunk);
    }
    return static_cast<uint16_t>(std::floor(total / static_cast<float>(count) + 0.5f));
}
