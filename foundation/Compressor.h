#pragma once
// The REVid32 stream: raw Deflate data followed by an 8-byte trailer, the
// CRC-32 and the length (modulo 2^32) of the uncompressed data, both 32-bit
// little-endian; a gzip member without its header. It carries the compressed
// fields of project files and the built-in controller images. Empty data is
// the ten bytes 03 00 00 00 00 00 00 00 00 00.
//
// Blocks of 2^31 bytes or more are refused (with a log line) both ways, and a
// caller that knows how large the data should be passes that size to the
// decoder, which stops as soon as the output passes it: a damaged or hostile
// stream can't make it expand without end.
//
// Thread safety: every call keeps its own state; any number of threads may
// compress and expand at the same time.

#include <cstdint>

namespace meridal {

// Largest block either way: 2^31 - 1 bytes.
inline constexpr uint32_t kREVid32Largest = 0x7FFFFFFFu;
// "No size known" for the decoder's expected size.
inline constexpr uint32_t kREVid32AnySize = 0xFFFFFFFFu;
// Envelope in front of a stored stream: uncompressed size, stream size,
// CalcCheckSum32 of the stream, 0; four 32-bit little-endian words.
inline constexpr uint32_t kREVid32Envelope = 16;

} // namespace meridal

// Compresses size bytes (zlib raw Deflate at level 1). 1 and a new block of
// the accounted heap holding the stream (*output, *outputSize; the caller
// frees it); 0 and nothing passed back on failure. The block holds one zero
// byte behind the data, not counted in the size.
int REVid32Encode(const void* input, uint32_t size, char** output, uint32_t* outputSize);

// Expands a stream of size bytes (bytes behind its trailer are ignored). 1 and
// a new block with the data and a zero byte behind it; empty data gives size 0
// and a null block. 0 for invalid or cut Deflate data, a trailer that is
// missing or does not match, an output that grows past expectedSize (or past
// 2^31 - 1 bytes), or no memory; nothing is passed back then.
int REVid32Decode(const void* input, uint32_t size, char** output, uint32_t* outputSize,
                  uint32_t expectedSize = meridal::kREVid32AnySize);

// A file holding the 16-byte envelope and one stream, nothing else. Saving
// replaces the file atomically; a null or empty block or a null name fails.
bool SaveFileREVid32(const char* fileName, const void* data, uint32_t size);
// Refuses a file whose size does not match its envelope or whose stream sum
// differs; the decoded data may not exceed the envelope's uncompressed size.
// The caller frees *output (null for empty data).
bool LoadFileREVid32(const char* fileName, char** output, uint32_t* outputSize);
