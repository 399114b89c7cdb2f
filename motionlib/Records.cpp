/*
 * Builds and clears the header that begins a record, and the derived records on top of it. A
 * derived constructor passes its own full size down, so SYStem can zero the derived fields before
 * that constructor sets the ones it wants non-zero. The order matters: a field written before the
 * base constructor ran would be lost. A stored size below 8 is raised to 8, the header's own
 * length.
 */
#include "motionlib/Records.h"

#include <cstddef>
#include <cstring>
#include <new>

int32_t SYStem::automatically_clear = 1;

namespace {

// The record's storage starts at the header and runs over the derived
// record's fields; only the bytes the caller names are cleared.
void ZeroStorage(SYStem* record, uint64_t bytes) {
    if (bytes > 0)
        std::memset(static_cast<void*>(record), 0, static_cast<size_t>(bytes));
}

} // namespace

// A negative size clears nothing and is stored as 8, like any size below 8.
SYStem::SYStem(int32_t type_, int32_t size_)
    : SYStem(type_, static_cast<uint64_t>(size_ < 0 ? 0 : size_)) {}

SYStem::SYStem(int32_t type_, uint64_t size_) {
    type = type_;
    size = static_cast<int32_t>(size_);
    if (automatically_clear) {
        // The clear starts at the header and wipes the type and size just written, so both are set
        // again. A size of 5 zeroes 5 bytes and is then stored as 8.
        ZeroStorage(this, size_);
        type = type_;
        size = static_cast<int32_t>(size_);
    }
    if (size_ <= 7)
        size = 8;
}

SYStem::SYStem(int32_t type_, int32_t size_, PresentSize present) {
    if (automatically_clear && present.keep == 0 && present.bytes > 0)
        ZeroStorage(this, static_cast<uint64_t>(present.bytes));
    type = type_;
    size = size_ < 8 ? 8 : size_;
}

SYStem* SYStem::BuildInPlace(void* storage, int32_t type_, int32_t size_, int keep) {
    int32_t present = 0;
    std::memcpy(&present, static_cast<const unsigned char*>(storage) + offsetof(SYStem, size),
                sizeof present);
    return new (storage) SYStem(type_, size_, PresentSize{present, keep});
}

void SYStem::clear() {
    // Taken aside first, since the zeroing runs over the header too.
    const int32_t t = type;
    const int32_t s = size;
    if (s > 0)
        ZeroStorage(this, static_cast<uint64_t>(s));
    type = t;
    size = s < 8 ? 8 : s;
}

RCS_CMD_MSG::RCS_CMD_MSG(int32_t type_, int32_t size_) : SYStem(type_, size_) {
    command_tag = 0;
}

RCS_GENERIC_CMD::RCS_GENERIC_CMD()
    : RCS_CMD_MSG(meridal::kRcsGenericCmdType, static_cast<int32_t>(sizeof(RCS_GENERIC_CMD))) {}

mac_stat_log::mac_stat_log(int32_t type_, uint64_t size_) : SYStem(type_, size_) {
    status_type = -1;
    status_word_1 = -1;
    status_word_2 = -1;
    status_word_3 = -1;
    status_word_4 = -1;
    status_word_5 = -1;
    std::memset(status_text, 0, sizeof status_text);
}

RCS_GENERIC_STATUS::RCS_GENERIC_STATUS()
    : mac_stat_log(meridal::kRcsGenericStatusType, sizeof(RCS_GENERIC_STATUS)) {}
