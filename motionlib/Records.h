#pragma once
// Record bases of the machine-control design: every command and status record
// begins with its type number and size. Records are built on the stack or in
// place and read back by the interpreter that built them; none is ever sent.
//
// The constructors clear the whole record (its given size from the start)
// before the derived constructors set their fields, so the derived records
// carry no default member initialisers: a field they do not set stays 0.
//
// Threads: records belong to whoever built them; automatically_clear is
// process-wide and never changed by the program.

#include <cstdint>

class CMS;

class SYStem {
public:
    // While non-zero, every construction first zeroes the record's storage.
    static int32_t automatically_clear;

    SYStem(int32_t type, int32_t size);
    SYStem(int32_t type, uint64_t size);
    // Builds a header in place over a record that already holds a valid one;
    // keep != 0 leaves the rest of its storage as it is, otherwise the storage
    // is cleared over the size the old header gave. The old size is read from
    // the storage before the new header's lifetime begins, so no constructor
    // ever reads its own uninitialised members.
    static SYStem* BuildInPlace(void* storage, int32_t type, int32_t size, int keep);

    // Zeroes the record over its present size and restores the header.
    void clear();
    // The base record has no format of its own: marks the buffer's status
    // as failed. The updates are not virtual, so records keep their sizes.
    void update(CMS* buffer);

    int32_t type = 0;
    int32_t size = 8; // bytes of the whole record, never below 8

private:
    struct PresentSize {
        int32_t bytes;
        int keep;
    };
    SYStem(int32_t type, int32_t size, PresentSize present);
};
static_assert(sizeof(SYStem) == 8);

class RCS_CMD_MSG : public SYStem {
public:
    RCS_CMD_MSG(int32_t type, int32_t size);

    int32_t command_tag;
};
static_assert(sizeof(RCS_CMD_MSG) == 12);

class RCS_GENERIC_CMD : public RCS_CMD_MSG {
public:
    RCS_GENERIC_CMD();
    // Encodes generic_command through the buffer's int update.
    void update(CMS* buffer);

    int32_t generic_command;
};

class mac_stat_log : public SYStem {
public:
    mac_stat_log(int32_t type, uint64_t size);

    int32_t status_type;
    int32_t status_word_1;
    int32_t status_word_2; // the record's status: 1 done, 2 busy, 3 error
    int32_t status_word_3;
    int32_t status_word_4;
    int32_t status_word_5;
    char status_text[64];
};
static_assert(sizeof(mac_stat_log) == 96);

class RCS_GENERIC_STATUS : public mac_stat_log {
public:
    RCS_GENERIC_STATUS();
    // Nothing to encode beyond the base.
    void update(CMS* buffer);
};

namespace meridal {
// Type numbers of the records built in this system.
inline constexpr int32_t kRcsGenericCmdType = 1000000;
inline constexpr int32_t kRcsGenericStatusType = 2000000;
inline constexpr int32_t kEmcAxisStatType = 199;
inline constexpr int32_t kEmcTrajStatType = 299;
inline constexpr int32_t kEmcMotionStatType = 399;
inline constexpr int32_t kEmcTaskStatType = 599;
inline constexpr int32_t kEmcToolStatType = 1199;
inline constexpr int32_t kEmcAuxStatType = 1299;
inline constexpr int32_t kEmcSpindleStatType = 1399;
inline constexpr int32_t kEmcCoolantStatType = 1499;
inline constexpr int32_t kEmcLubeStatType = 1599;
inline constexpr int32_t kEmcIoStatType = 1699;
inline constexpr int32_t kMacStatType = 1999;
} // namespace meridal
