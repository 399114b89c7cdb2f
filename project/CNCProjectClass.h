#pragma once
// CNCProjectClass: the growable buffer of tagged fields from which the project
// file, the undo snapshots and every record inside them are built. A field is
// {tag u32, length u32 including this 8-byte header, data}, little-endian,
// without padding; a block field may carry another container's bytes, so a
// project is a tree of containers.
//
// A damaged container never makes a getter read outside its data: every
// offset and length is checked in 64 bits before it is used.
//
// Thread safety: a container belongs to the thread that builds or reads it;
// it has no lock.

#include <cstdint>
#include <functional>

namespace meridal {

// The in-memory compressor: raw deflate followed by the CRC-32 and the
// uncompressed length, both 32-bit little-endian. Each function returns
// non-zero on success with *out a new block of the accounted heap (the caller
// frees it with __farfree_Ex1) holding *outSize bytes.
struct ProjectCompressor {
    std::function<int(const void* bytes, uint32_t count, uint8_t** out, uint32_t* outSize)> encode;
    std::function<int(const void* stream, uint32_t size, uint8_t** out, uint32_t* outSize)> decode;
};

// Replaces the compressor (REVid32Encode / REVid32Decode unless replaced; an
// empty one puts those back). Main thread, at start-up or in tests.
void SetProjectCompressor(ProjectCompressor compressor);
const ProjectCompressor& GetProjectCompressor();

inline constexpr uint32_t kProjectFieldHeader = 8;
inline constexpr uint32_t kProjectZipHeader = 16;
// Largest uncompressed size a compressed field may announce.
inline constexpr uint32_t kProjectMaxUnzipped = 512u * 1024u * 1024u;

} // namespace meridal

class CNCProjectClass {
public:
    explicit CNCProjectClass(int32_t startOffset = 0);
    ~CNCProjectClass();
    CNCProjectClass(const CNCProjectClass&) = delete;
    CNCProjectClass& operator=(const CNCProjectClass&) = delete;

    // Appends return 1, or 0 with the container unchanged.
    int AddIntegerField(uint32_t tag, int32_t value);
    int AddDoubleField(uint32_t tag, double value);
    // Refuses null and empty texts.
    int AddStringField(uint32_t tag, const char* text);
    // Refuses null data and n <= 0.
    int AddMemoryField(uint32_t tag, const void* bytes, int32_t n);
    // Refuses null data, n = 0 and compressor failures.
    int AddZipField(uint32_t tag, const void* bytes, uint32_t n);

    int32_t GetIntegerField(uint32_t tag, int32_t defaultValue);
    double GetDoubleField(uint32_t tag, double defaultValue);
    // Copies at most size - 1 characters, always NUL-terminated; 0 when no
    // field matches.
    int GetStringField(uint32_t tag, char* buffer, int32_t size);
    // *out: a new accounted-heap copy of the data (the caller frees it).
    int GetMemoryField(uint32_t tag, uint8_t** out, uint32_t* outLength);
    // *out: the decompressed bytes (the caller frees them); 0 when the field
    // is missing or fails its checks.
    int GetZipField(uint32_t tag, uint8_t** out, uint32_t* outLength);
    // Tag of the field at the start offset; 0 at the end, for no data or an
    // incomplete or impossible field header there.
    uint32_t GetFirstBlockType() const;
    // Moves the start offset behind the field last found.
    void Skip();

    uint8_t* data = nullptr; // accounted heap, owned; a NUL follows the bytes
    uint32_t length = 0;     // bytes in use
    int32_t startOffset = 0; // where every search begins
    int32_t nextOffset = 0;  // behind the field the last successful search found

private:
    // The data of the first field with the tag behind the start offset.
    const uint8_t* Find(uint32_t tag, uint32_t* dataLength);
    bool Reserve(uint64_t extra);
    int AppendField(uint32_t tag, const void* head, uint32_t headLength, const void* body,
                    uint32_t bodyLength);
};
