#pragma once
// Check values bound to stored data. Their arithmetic (element width,
// wrap-around, start value, final step) is part of the file formats and must
// not change. None of them protects anything: they only detect damage.
//
// Thread safety: all pure, any thread; chksum_crc32gentab runs at start-up
// before any worker thread.

#include <cstdint>

extern uint32_t crc_tab[256];
extern bool f_crc_tab;

// Byte sum, 32-bit wrap; 0 for length <= 0. Guards keyed record array images.
int32_t CalcChkSum32(const void* data, int32_t length);
// Sum of (255 - b) * 256 + b; 0 for length <= 0. Guards compressed fields.
uint32_t CalcCheckSum32(const void* data, int32_t length);
// Byte sum modulo 65536. Guards configuration-information blocks.
uint16_t CalcCheckSum16bit(const void* data, uint16_t length);

void chksum_crc32gentab();
// CRC-32 (zip, PNG); 0 for an empty block.
uint32_t chksum_crc32(const void* data, uint32_t length);
// Incremental CRC-32: 0 starts, a result continues.
uint32_t crc32(uint32_t crc, const void* data, uint32_t length);
// Bit-by-bit CRC-32 step, no inversion at either end.
uint32_t crc32_le(uint32_t crc, const void* data, uint32_t length);
// CRC-16/ARC.
uint32_t calc_crc(const void* data, int32_t length);
// Rounded mean of count 16-bit words.
uint16_t CalcSum16_Ex(const uint16_t* words, uint32_t count);
