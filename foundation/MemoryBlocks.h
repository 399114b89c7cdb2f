#pragma once
// Free functions that combine or test blocks of bytes holding 1-bit raster rows
// (layer masks, rub-out maps) and turn colour pixels into grey.
//
// The *_C routines are plain-loop forms of the packed-footprint row routines
// of BlockMemory.h: (destination, packed source, row bytes, destination
// stride, row count); the checks return 1 when the footprint passes, else 0.
//
// Counts of 0 or less do nothing. Thread safety: no state; any thread.

#include <cstdint>

// Complements every bit of count bytes.
void invert_memory_block(void* block, int32_t count);
// destination byte |= source byte for count bytes.
void OR_memory_blocks(void* destination, const void* source, int32_t count);
// destination &= source: count / 4 32-bit words, then the count mod 4 bytes.
void AND_memory_blocks(void* destination, const void* source, int32_t count);
void AND_memory_blocks_BYTE(void* destination, const void* source, int32_t count);
void OR_memory_blocks_BYTE(void* destination, const void* source, int32_t count);
// Counts in 32-bit words.
void AND_memory_blocks_DWORD(void* destination, const void* source, int32_t words);
void OR_memory_blocks_DWORD(void* destination, const void* source, int32_t words);

// 3-byte pixels to grey: 77 * first + 150 * second + 29 * third (0..65,280);
// the BYTE form stores that sum shifted right by 8.
void GRB2Gray2(const uint8_t* pixels, uint16_t* grey, int32_t count);
void GRB2Gray2BYTE(const uint8_t* pixels, uint8_t* grey, int32_t count);

// Sum of count 16-bit values, wrapping modulo 2^32.
uint32_t CalcSum16(const uint16_t* values, int32_t count);

void OR_memory_blocks_C(uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                        int32_t stride, int32_t rows);
int check_memory_blocks_C(const uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                          int32_t stride, int32_t rows);
int check_inv_memory_blocks_C(const uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                              int32_t stride, int32_t rows);
