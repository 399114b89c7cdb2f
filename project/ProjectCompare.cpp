/*
 * Walks two project images in step, field by field and by position, and stops at the first
 * difference. Each level is split into fields, nested containers are compared by recursion, and
 * the path of tags grows on the way down so that a mismatch can be located. The tag picks the
 * rule: ids by their pairing, paths by name part, contour states after unpacking, other plain data
 * byte for byte. The id pairing is shared by all levels of one comparison, so each comparison
 * starts with a fresh Comparer.
 */
#include "project/ProjectCompare.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/FarMalloc.h"
#include "project/CNCProjectClass.h"
#include "project/ProjectFile.h"

namespace meridal {
namespace {

// Points into the caller's image without copying, so it is valid only while that image is.
struct Field {
    uint32_t tag;
    const uint8_t* data;
    uint32_t size;
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The fields of a container when they fill it exactly.
bool Split(const uint8_t* p, uint32_t n, std::vector<Field>* out) {
    out->clear();
    uint64_t at = 0;
    while (at < n) {
        // The 64-bit offset keeps these sums from wrapping when n is close to the 32-bit limit.
        if (at + 8 > n)
            return false;
        const uint32_t len = Le32(p + at + 4);
        // The length counts the 8-byte header: 12 means 4 data bytes. Refusing less than 8 also
        // guarantees that the loop advances.
        if (len < 8 || at + len > n)
            return false;
        out->push_back({Le32(p + at), p + at + 8, len - 8});
        at += len;
    }
    return true;
}

bool IsIdTag(uint32_t tag) {
    return tag == 0x10000003 || tag == 0x10000028 || tag == 0x10000029;
}

bool IsPathTag(uint32_t tag) {
    return tag == 0x20000001 || tag == 0x20000003 || tag == 0x20000004 || tag == 0x20000007;
}

// The contour states of a mechanical layer: their visible flags and tools
// must agree; where each contour starts belongs to the computation that
// made it, and a later one may begin the same outline at another corner.
bool SameContourStates(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb) {
    const auto& decode = GetProjectCompressor().decode;
    if (!decode)
        return na == nb && std::memcmp(a, b, na) == 0;
    uint8_t *ua = nullptr, *ub = nullptr;
    uint32_t sa = 0, sb = 0;
    const uint32_t head = kProjectZipHeader;
    // The packed data starts behind a header of kProjectZipHeader bytes; a block no longer than
    // that is not unpacked.
    const bool da = na > head && decode(a + head, na - head, &ua, &sa) != 0;
    const bool db = nb > head && decode(b + head, nb - head, &ub, &sb) != 0;
    bool same = da && db && sa == sb && sa % 16 == 0;
    // Of each 16-byte record only the first 8 bytes must agree; for the second record that is
    // bytes 16 to 23, while 24 to 31 may differ.
    for (uint32_t at = 0; same && at < sa; at += 16)
        same = std::memcmp(ua + at, ub + at, 8) == 0;
    // If either side cannot be unpacked, the packed bytes themselves decide.
    if (!da || !db)
        same = na == nb && std::memcmp(a, b, na) == 0;
    if (ua)
        __farfree_Ex1(&ua);
    if (ub)
        __farfree_Ex1(&ub);
    return same;
}

std::string Hex(uint32_t tag) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", tag);
    return b;
}

struct Comparer {
    // One map per direction, so that the pattern of equal ids must match.
    std::map<int32_t, int32_t> forward, backward;

    // Ids 5, 5, 7 match 9, 9, 4, but not 9, 9, 9: there 7 is new while 9 already belongs to 5.
    bool SameId(int32_t a, int32_t b) {
        auto f = forward.find(a);
        auto r = backward.find(b);
        if (f == forward.end() && r == backward.end()) {
            forward[a] = b;
            backward[b] = a;
            return true;
        }
        return f != forward.end() && r != backward.end() && f->second == b && r->second == a;
    }

    bool Compare(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb,
                 const std::string& path, std::string* where) {
        std::vector<Field> fa, fb;
        const bool sa = Split(a, na, &fa);
        const bool sb = Split(b, nb, &fb);
        if (!sa || !sb) {
            if (sa != sb || na != nb || std::memcmp(a, b, na) != 0) {
                *where = path.empty() ? "/" : path;
                return false;
            }
            return true;
        }
        // Runs to the end of the longer list, so a surplus field at the end is reported too.
        for (size_t i = 0; i < fa.size() || i < fb.size(); ++i) {
            if (i >= fa.size() || i >= fb.size() || fa[i].tag != fb[i].tag) {
                const uint32_t tag = i < fa.size() ? fa[i].tag : fb[i].tag;
                *where = path + Hex(tag) + "[" + std::to_string(i) + "]";
                return false;
            }
            const Field& x = fa[i];
            const Field& y = fb[i];
            const std::string here = path + Hex(x.tag) + "[" + std::to_string(i) + "]";
            bool same;
            if (IsIdTag(x.tag) && x.size >= 4 && y.size >= 4) {
                same = SameId(static_cast<int32_t>(Le32(x.data)), static_cast<int32_t>(Le32(y.data)));
            } else if (IsPathTag(x.tag)) {
                // strnlen stops at the field's end when the stored path has no terminating zero.
                const std::string s(reinterpret_cast<const char*>(x.data), strnlen(reinterpret_cast<const char*>(x.data), x.size));
                const std::string t(reinterpret_cast<const char*>(y.data), strnlen(reinterpret_cast<const char*>(y.data), y.size));
                same = std::strcmp(StoredNamePart(s.c_str()), StoredNamePart(t.c_str())) == 0;
            } else if (x.tag == 0x4000000B) {
                // Must come before the test for a leading 4, which this tag would also pass.
                same = SameContourStates(x.data, x.size, y.data, y.size);
            } else if ((x.tag >> 28) == 4) {
                std::vector<Field> probeA, probeB;
                // Such a field may hold a container or plain bytes, so both sides are split on
                // trial; Compare splits them again itself.
                if (x.size > 0 && Split(x.data, x.size, &probeA) && Split(y.data, y.size, &probeB)) {
                    if (!Compare(x.data, x.size, y.data, y.size, here + "/", where))
                        return false;
                    continue;
                }
                same = x.size == y.size && std::memcmp(x.data, y.data, x.size) == 0;
            } else {
                same = x.size == y.size && std::memcmp(x.data, y.data, x.size) == 0;
            }
            if (!same) {
                *where = here;
                return false;
            }
        }
        return true;
    }
};

} // namespace

bool CompareProjectImages(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize,
                          std::string* where) {
    // Gives Compare a place to write to when the caller passes no where.
    std::string dummy;
    Comparer c;
    return c.Compare(a, aSize, b, bSize, "", where ? where : &dummy);
}

} // namespace meridal
