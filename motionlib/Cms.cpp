/*
 * Keeps the state and common steps of a message buffer. Opening it allocates the data block, works
 * out the message sizes and picks the coding modes; after that the public accesses record their
 * type and run through Access into main_access, with the outcome left in status and the header
 * fields. Record fields travel through the update forwarders to the current updater, and
 * check_pointer tests them against the range between encode_state_start and encode_state_end.
 * check_id tells new messages from old ones and counts the gaps. With diagnostics enabled, a
 * header and one record per connection are kept through PHYSMEM_HANDLE, a bounds-checked window on
 * memory.
 */
#include "motionlib/Cms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "motionlib/LinkedList.h"
#include "motionlib/Timing.h"

int CMS::number_of_cms_objects = 0;
// Sizing assumes that encoded data may take this many times the room of the raw message: a raw
// maximum of 496 bytes allows 1984 encoded bytes.
int cms_encoded_data_explosion_factor = 4;
// Subtracted from etime() to bring diagnostic times onto the scale of std::time. It is shared by
// all CMS objects and set once, so their intervals stay comparable.
double cmsdiag_timebias = 0.0;
int cmsdiag_timebias_set = 0;

namespace {

// These sizes are also the strides in the diagnostics area, so changing either structure moves the
// records for every process that shares the memory.
constexpr long kDiagRecordSize = sizeof(CMS_DIAG_PROC_INFO);
constexpr long kDiagHeaderSize = sizeof(CMS_DIAG_HEADER);

// Rounds down to a multiple of 4, also below zero, where plain division would round towards zero:
// 510 gives 508, -5 gives -8 and -4 stays -4.
long LowerTo4(long x) {
    return x >= 0 ? x - x % 4 : -((-x + 3) / 4 * 4);
}

} // namespace

// ---- construction ----

void* CMS::operator new(size_t n) {
    // The constructors receive zero-filled storage. The block comes from calloc, so operator
    // delete has to release it with free.
    void* p = std::calloc(1, n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void CMS::operator delete(void* p) {
    std::free(p);
}

CMS::CMS(long bufferSize) {
    size = bufferSize;
    max_encoded_message_size = bufferSize;
    // The size fields must be set before open(), which allocates from size and derives the final
    // limits from it.
    free_space = half_size = half_offset = bufferSize / 2;
    total_subdivisions = 1;
    subdiv_size = bufferSize;
    neutral_encoding_method = CMS_XDR_ENCODING;
    open();
}

CMS::CMS(const char* bufferLine, const char* processLine, int setToServer) {
    ReadLines(bufferLine, processLine, setToServer);
}

CMS::~CMS() {
    delete normal_updater;
    // Both pointers may name the same updater, which must be deleted only once.
    if (temp_updater != normal_updater)
        delete temp_updater;
    // Under force raw a block handed to set_encoded_data has become data itself and still belongs
    // to the caller. Otherwise data is the block allocated in open().
    if (!(force_raw && encoded_data_from_caller))
        std::free(data);
    data = encoded_data = subdiv_data = nullptr;
    // Only an object that went through open() was counted, so only such an object is taken off the
    // count.
    if (opened_)
        number_of_cms_objects--;
    delete dpi;
    delete di;
}

// Leaves its result in status. Each early return skips the size and mode steps below, so a caller
// has to check status before using the buffer.
void CMS::open() {
    // 1: a fresh start.
    header = Header{};
    queuing_header = QueuingHeader{};
    encode_state_start = encode_state_end = nullptr;
    updater = normal_updater = temp_updater = nullptr;
    status = CMS_STATUS_NOT_SET;
    // Counted before anything can fail, together with opened_, so the destructor balances the
    // count after a failed open as well.
    number_of_cms_objects++;
    opened_ = true;

    // 2: the local data block, also the first subdivision.
    if (size <= 0 || !(data = std::calloc(1, static_cast<size_t>(size)))) {
        status = CMS_CREATE_ERROR;
        return;
    }
    subdiv_data = data;
    if (force_raw)
        encoded_data = data;

    // 3 and 4: a buffer that must encode needs an updater, and none exists.
    const bool raw = (!isserver && !neutral && isLocal) || force_raw;
    // The updater pointers were cleared above. An encoding other than display ASCII stops here
    // with an update error; display ASCII goes on to the header coding, which answers -1 while
    // there is no updater and so ends in a miscellaneous error.
    if (!raw) {
        if (neutral_encoding_method != CMS_DISPLAY_ASCII_ENCODING) {
            status = CMS_UPDATE_ERROR;
            return;
        }
        if (encode_header() < 0) {
            status = CMS_MISC_ERROR;
            return;
        }
        const double v = min_compatible_version;
        if (v <= 0.0 || v > 3.29)
            encoded_header_size = 16;
        if (queuing_enabled) {
            encoded_queuing_header_size = encode_queuing_header();
            if (v <= 0.0 || v > 3.29)
                encoded_queuing_header_size = 24;
        }
    }

    // 5
    if (split_buffer && total_subdivisions >= 2) {
        status = CMS_MISC_ERROR;
        return;
    }

    // 6: sizes.
    long f = size;
    // The diagnostics header and one record per connection come out of the same buffer, so they
    // reduce the space left for messages.
    if (enable_diagnostics)
        f -= total_connections * kDiagRecordSize + kDiagHeaderSize;
    const long half = f / 2;
    const long k = total_connections;
    const long s = std::max(total_subdivisions, 1);
    const long e = cms_encoded_data_explosion_factor;
    const long h = encoded_header_size;
    if (split_buffer) {
        // One byte per connection is set aside in each half. For f = 1024, two connections and a
        // local buffer that is not neutral, subdiv_size is LowerTo4(510) = 508, max_message_size
        // is 512 - 2 - 14 = 496, and the guaranteed space is the same 496.
        subdiv_size = LowerTo4(half - k);
        if (neutral) {
            max_message_size = half - 2 - k - h;
            max_encoded_message_size = f - k - h;
            guaranteed_message_space = max_message_size / cms_encoded_data_explosion_factor;
        } else {
            max_message_size = half - k - 14;
            max_encoded_message_size = e * max_message_size;
            guaranteed_message_space = isLocal ? max_message_size : max_message_size / e;
        }
    } else {
        // For f = 1000, three connections and two subdivisions, 997 / 2 gives 498, lowered to 496
        // so that each subdivision starts at a multiple of 4. Without neutral coding the largest
        // message is 484 bytes; a buffer that is not local guarantees only 484 / 4 = 121, the size
        // that still fits after the assumed growth.
        subdiv_size = LowerTo4((f - k) / s);
        if (neutral) {
            max_message_size = subdiv_size - h;
            max_encoded_message_size = subdiv_size - h;
            guaranteed_message_space = max_message_size / e;
        } else {
            max_message_size = subdiv_size - 12;
            max_encoded_message_size = e * max_message_size;
            guaranteed_message_space = isLocal ? max_message_size : max_message_size / e;
        }
    }
    // A configured limit can only lower the encoded maximum; zero or less means no limit.
    if (enc_max_size > 0 && static_cast<long>(enc_max_size) < max_encoded_message_size)
        max_encoded_message_size = static_cast<long>(enc_max_size);

    // 7: read and write modes.
    if (!isserver && (neutral || !isLocal)) {
        read_mode = CMS_DECODE;
        read_updater_mode = CMS_DECODE;
        write_mode = CMS_ENCODE;
        write_updater_mode = CMS_ENCODE;
    } else if (isserver && isLocal && !neutral && !force_raw) {
        read_mode = CMS_ENCODE;
        read_updater_mode = CMS_ENCODE;
        write_mode = CMS_DECODE;
        write_updater_mode = CMS_DECODE;
    } else {
        read_mode = CMS_RAW_IN;
        read_updater_mode = kUpdaterRaw;
        write_mode = CMS_RAW_OUT;
        write_updater_mode = kUpdaterRaw;
    }
}

// ---- accesses ----

CMS_STATUS CMS::Access(CMS_INTERNAL_ACCESS_TYPE type, void* local) {
    // The type must be set before main_access runs, because the diagnostics code reads it as well.
    // The result comes from status and not from the return value of main_access, so an
    // implementation has to store its outcome there.
    internal_access_type = type;
    status = CMS_STATUS_NOT_SET;
    main_access(local);
    return status;
}

CMS_STATUS CMS::main_access(void*) {
    return CMS_MISC_ERROR;
}

CMS_STATUS CMS::read() {
    // Clears a timeout that an earlier blocking_read may have left behind.
    blocking_timeout = 0.0;
    return Access(CMS_READ_ACCESS, data);
}

CMS_STATUS CMS::blocking_read(double seconds) {
    blocking_timeout = seconds;
    return Access(CMS_READ_ACCESS, data);
}

CMS_STATUS CMS::peek() {
    blocking_timeout = 0.0;
    return Access(CMS_PEEK_ACCESS, data);
}

CMS_STATUS CMS::write(void* record) {
    return Access(CMS_WRITE_ACCESS, record);
}

CMS_STATUS CMS::write_if_read(void* record) {
    return Access(CMS_WRITE_IF_READ_ACCESS, record);
}

CMS_STATUS CMS::clear() {
    // With the remembered ids gone, check_id treats the next nonzero id as new, even if it equals
    // one seen before the clear.
    in_buffer_id = 0;
    last_id_side0 = last_id_side1 = 0;
    return Access(CMS_CLEAR_ACCESS, data);
}

int CMS::check_if_read() {
    // The answer is whatever header holds after the access; if the access fails it may be an older
    // value, so status tells whether to trust it.
    Access(CMS_CHECK_IF_READ_ACCESS, data);
    return header.was_read;
}

int CMS::get_msg_count() {
    Access(CMS_GET_MSG_COUNT_ACCESS, data);
    return header.write_id;
}

int CMS::get_queue_length() {
    if (!queuing_enabled)
        return 0;
    Access(CMS_GET_QUEUE_LENGTH_ACCESS, data);
    return queuing_header.queue_length;
}

int CMS::get_space_available() {
    // Without queuing no access is made and the whole buffer size is the answer.
    if (!queuing_enabled)
        return static_cast<int>(size);
    Access(CMS_GET_SPACE_AVAILABLE_ACCESS, data);
    return static_cast<int>(free_space);
}

CMS_DIAGNOSTICS_INFO* CMS::get_diagnostics_info() {
    // Null when diagnostics are off. The returned object belongs to this CMS and is refilled by
    // the next retrieval, so callers must not delete it or keep pointers into its list.
    if (!enable_diagnostics)
        return nullptr;
    Access(CMS_GET_DIAG_INFO_ACCESS, data);
    return di;
}

int CMS::login(const char*, const char*) {
    return 0;
}

void CMS::reconnect() {}

void CMS::disconnect() {}

void CMS::clean_buffers() {
    // Forgetting the ids goes with zeroing the blocks: the next message counts as new even if its
    // id repeats.
    in_buffer_id = 0;
    last_id_side0 = last_id_side1 = 0;
    if (data && size > 0)
        std::memset(data, 0, static_cast<size_t>(size));
    // The encoded data is the local block under force raw, otherwise the
    // updater's block of at most the maximum encoded size.
    if (encoded_data && encoded_data != data && max_encoded_message_size > 0)
        std::memset(encoded_data, 0, static_cast<size_t>(max_encoded_message_size));
}

const char* CMS::status_string(int s) {
    switch (s) {
    case CMS_STATUS_NOT_SET:
        return "CMS_STATUS_NOT_SET: The status variable has not been set yet.";
    case CMS_READ_OLD:
        return "CMS_READ_OLD:  Read successful, but data is old. \n";
    case CMS_READ_OK:
        return "CMS_READ_OK: Read successful so far.";
    case CMS_WRITE_OK:
        return "CMS_WRITE_OK:  Write successful so far. ";
    case CMS_WRITE_WAS_BLOCKED:
        return "CMS_WRITE_WAS_BLOCKED: Write if read did not succeed, because the buffer had not "
               "been read yet.";
    case CMS_CLEAR_OK:
        return "CMS_CLEAR_OK: A clear operation was successful.";
    case CMS_CLOSED:
        return "CMS_CLOSED: The channel has been closed.";
    case CMS_MISC_ERROR:
        return "CMS_MISC_ERROR:   A miscellaneous  error occured.";
    case CMS_UPDATE_ERROR:
        return "CMS_UPDATE_ERROR: An error occured during an update. ";
    case CMS_INTERNAL_ACCESS_ERROR:
        return "CMS_INTERNAL_ACCESS_ERROR: An error occured during an internal access function. ";
    case CMS_NO_MASTER_ERROR:
        return "CMS_NO_MASTER_ERROR: An error occured becouse the master was not started.";
    case CMS_CONFIG_ERROR:
        return "CMS_CONFIG_ERROR: There was an error in the configuration.";
    case CMS_TIMED_OUT:
        return "CMS_TIMED_OUT: operation timed out.";
    case CMS_QUEUE_FULL:
        return "CMS_QUEUE_FULL:=  A write failed because queuing was enabled but there was no room "
               "to add to the queue. ";
    case CMS_CREATE_ERROR:
        return "CMS_CREATE_ERROR: Something could not be created because we were out of memory or "
               "another system resource.";
    case CMS_PERMISSIONS_ERROR:
        return "CMS_PERMISSIONS_ERROR: Problem with permissions.";
    case CMS_NO_SERVER_ERROR:
        return " CMS_NO_SERVER_ERROR: The server has not been started or could not be contacted.";
    case CMS_RESOURCE_CONFLICT_ERROR:
        return "CMS_RESOURCE_CONFLICT_ERROR: Two or more CMS buffers are trying to use the same "
               "resource.";
    case CMS_NO_IMPLEMENTATION_ERROR:
        return "CMS_NO_IMPLEMENTATION_ERROR: An operation was attempted which has not yet been "
               "implemented for the current platform or protocol.";
    case CMS_INSUFFICIENT_SPACE_ERROR:
        return "CMS_INSUFFICIENT_SPACE_ERROR: The size of the buffer was insufficient for the "
               "requested operation.";
    case CMS_LIBRARY_UNAVAILABLE_ERROR:
        return "CMS_LIBRARY_UNAVAILABLE_ERROR: A DLL or Shared Object library needed for the "
               "current protocol could not be found or initialized.";
    case CMS_SERVER_SIDE_ERROR:
        return "CMS_SERVER_SIDE_ERROR: The server reported an error.";
    case CMS_NO_BLOCKING_SEM_ERROR:
        return "CMS_NO_BLOCKING_SEM_ERROR: A blocking_read operartion was tried but no semaphore "
               "for the blocking was configured or available.";
    // Takes a plain int, so values outside the enumeration also get an answer. The results are
    // string literals and are not to be freed.
    default:
        return "UNKNOWN";
    }
}

// ---- modes, updaters, ids ----

void CMS::set_mode(CMSMODE m) {
    status = CMS_STATUS_NOT_SET;
    // mode holds the resolved value: CMS_READ is stored as read_mode, for example CMS_DECODE.
    // Asking for CMS_READ again therefore usually passes this test and sets the updater's mode
    // once more.
    if (m == mode)
        return;
    // Raw buffers do no coding, so the requested mode is stored unresolved and no updater is
    // touched.
    if (force_raw) {
        mode = m;
        return;
    }
    if (m == CMS_ENCODE || m == CMS_DECODE) {
        if (updater)
            updater->set_mode(m);
    } else if (m == CMS_READ) {
        m = read_mode;
        if (updater)
            updater->set_mode(read_updater_mode);
    } else if (m == CMS_WRITE) {
        m = write_mode;
        if (updater)
            updater->set_mode(write_updater_mode);
    }
    mode = m;
}

void CMS::set_temp_updater(CMS_NEUTRAL_ENCODING_METHOD encoding) {
    if (force_raw)
        return;
    // A temporary updater of another encoding is dropped. If it is the current one, the normal
    // updater takes over first, so that updater never points at a deleted object.
    if (temp_updater && temp_updater_encoding_method != encoding) {
        if (updater == temp_updater)
            updater = normal_updater;
        delete temp_updater;
        temp_updater = nullptr;
    }
    if (!temp_updater) {
        // With no temporary updater the current one stays in use; an encoding other than display
        // ASCII is also reported in status.
        if (encoding != CMS_DISPLAY_ASCII_ENCODING)
            status = CMS_UPDATE_ERROR;
        return;
    }
    updater = temp_updater;
}

void CMS::restore_normal_updater() {
    updater = normal_updater;
}

void CMS::rewind() {
    // The running size and the updater's position must restart together, or the size would include
    // fields from the previous pass.
    encoded_size_so_far = 0;
    if (updater)
        updater->rewind();
}

int CMS::get_encoded_msg_size() {
    // Returns 0 for a raw buffer and -1 without an updater; otherwise the size is also stored in
    // the header, ready for the header to be encoded.
    if (force_raw)
        return 0;
    if (!updater)
        return -1;
    header.in_buffer_size = updater->get_encoded_msg_size();
    return header.in_buffer_size;
}

void CMS::set_encoded_data(void* block, long blockSize) {
    if (force_raw) {
        // Under force raw the given block takes over all three roles: data, encoded data and first
        // subdivision. Passing the current block again must not free it.
        if (data != block)
            std::free(data);
        data = encoded_data = subdiv_data = block;
    } else {
        // The limit only shrinks: a larger block than before does not raise it, and the clearing
        // below stays within both sizes.
        if (blockSize < max_encoded_message_size)
            max_encoded_message_size = blockSize;
        if (updater)
            updater->set_encoded_data(block, blockSize);
        encoded_data = block;
        if (block && max_encoded_message_size > 0)
            std::memset(block, 0, static_cast<size_t>(max_encoded_message_size));
    }
    encoded_data_from_caller = 1;
}

int CMS::check_pointer(const char* pointer, long bytes) {
    // Raw buffers, an unset range and disabled checking all pass without updating the encoded
    // size.
    if (force_raw || !encode_state_start || pointer_check_disabled)
        return 0;
    // The pointer may lie anywhere, outside the record too: compared and
    // measured as addresses, since pointers into different objects have no
    // defined order and no defined distance.
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    const auto start = reinterpret_cast<std::uintptr_t>(encode_state_start);
    const auto end = reinterpret_cast<std::uintptr_t>(encode_state_end);
    // Comparing bytes with the room left avoids a sum that could wrap. With start 1000 and end
    // 1024, a field at 1008 has 16 bytes of room: 8 bytes pass, 20 fail.
    if (!pointer || at < start || at > end || bytes < 0 ||
        static_cast<std::uintptr_t>(bytes) > end - at) {
        status = CMS_UPDATE_ERROR;
        return -1;
    }
    // Keeps the farthest end reached, so fields may be passed in any order: 8 bytes at offset 8
    // give 16, and a later field at offset 0 leaves it at 16.
    encoded_size_so_far = std::max<long>(
        encoded_size_so_far, static_cast<long>(at + static_cast<std::uintptr_t>(bytes) - start));
    return 0;
}

int CMS::set_subdivision(int n) {
    // A rejected index leaves the current subdivision unchanged. With subdiv_size 496, index 2
    // selects the bytes from 992 on.
    if (n < 0 || n >= total_subdivisions)
        return -1;
    current_subdivision = n;
    subdiv_data = static_cast<char*>(data) + static_cast<long>(n) * subdiv_size;
    return 0;
}

int CMS::check_id(int32_t id) {
    // Errors are negative: one already found by the access is passed on and no id is recorded.
    // Otherwise the result is 1 for old data and 2 for new.
    if (status < 0)
        return status;
    const auto old = [this] {
        status = CMS_READ_OLD;
        messages_missed_on_last_read = 0;
        return 1;
    };
    // Id 0 stands for a buffer without a message, and resetting in_buffer_id lets numbering start
    // again from 1.
    if (id == 0) {
        in_buffer_id = 0;
        return old();
    }
    if (id == in_buffer_id)
        return old();
    // The sides carry separate messages, so the last id of each is remembered. Without this,
    // switching back to a side already read would report its message as new.
    if (split_buffer) {
        if (id == last_id_side0 || id == last_id_side1)
            return old();
        if (toggle_bit)
            last_id_side1 = id;
        else
            last_id_side0 = id;
    }
    status = CMS_READ_OK;
    // Going from id 5 to id 9 counts 3 missed messages. A lower id means the numbering restarted,
    // so none are counted.
    messages_missed_on_last_read = id > in_buffer_id ? id - in_buffer_id - 1 : 0;
    total_messages_missed += messages_missed_on_last_read;
    in_buffer_id = id;
    return 2;
}

// ---- header coding ----

int CMS::HeaderCoding(int updaterMode, bool encode, bool queuing) {
    // Encoding and decoding share this one pass over the fields, which keeps their order identical
    // on both sides. The updater's mode decides the direction.
    if (force_raw)
        return 0;
    if (!updater)
        return -1;
    if (queuing) {
        // check_pointer tests against this range, so it has to cover the structure being coded
        // before its first field is passed.
        encode_state_start = reinterpret_cast<const char*>(&queuing_header);
        encode_state_end = encode_state_start + sizeof queuing_header;
    } else {
        encode_state_start = reinterpret_cast<const char*>(&header);
        encode_state_end = encode_state_start + sizeof header;
    }
    // The caller's mode is put back after the fields, so coding a header in the middle of a
    // transfer does not change how the message is coded.
    const int previous = updater->get_mode();
    updater->set_mode(updaterMode);
    updater->rewind();
    if (queuing) {
        update_long(queuing_header.head);
        update_long(queuing_header.tail);
        update_long(queuing_header.queue_length);
        update_long(queuing_header.end_queue_space);
        update_long(queuing_header.write_id);
    } else {
        update_long(header.was_read);
        update_long(header.write_id);
        update_long(header.in_buffer_size);
    }
    updater->set_mode(previous);
    // A decode has no size to return. status is not reset here, so an error from before this call
    // also gives -1.
    if (!encode)
        return status < 0 ? -1 : 0;
    int encoded = updater->get_encoded_msg_size();
    const double v = min_compatible_version;
    // For display ASCII with no version set, or one above 3.29, the header sizes are fixed at 16
    // and 24 bytes, matching what open() reserves.
    if (neutral_encoding_method == CMS_DISPLAY_ASCII_ENCODING && (v <= 0.0 || v > 3.29))
        encoded = queuing ? 24 : 16;
    return encoded;
}

int CMS::encode_header() {
    return HeaderCoding(kUpdaterEncodeHeader, true, false);
}

int CMS::decode_header() {
    return HeaderCoding(kUpdaterDecodeHeader, false, false);
}

int CMS::encode_queuing_header() {
    return HeaderCoding(kUpdaterEncodeQueuingHeader, true, true);
}

int CMS::decode_queuing_header() {
    return HeaderCoding(kUpdaterDecodeQueuingHeader, false, true);
}

// ---- per-type updates ----

template <typename T> int CMS::Pass(T&& call) {
    // Without an updater a field is left unchanged, and the caller gets -2 together with an update
    // error in status.
    if (!updater) {
        status = CMS_UPDATE_ERROR;
        return -2;
    }
    return call(*updater);
}

// Builds one forwarder per field type, all going through Pass, so the missing updater is handled
// in one place.
#define MERIDAL_CMS_UPDATE(signature, call)                                                        \
    int CMS::signature {                                                                           \
        return Pass([&](CMS_UPDATER& u) { return u.call; });                                       \
    }

MERIDAL_CMS_UPDATE(update(bool& x), update(x))
MERIDAL_CMS_UPDATE(update(char& x), update(x))
MERIDAL_CMS_UPDATE(update(unsigned char& x), update(x))
MERIDAL_CMS_UPDATE(update(short& x), update(x))
MERIDAL_CMS_UPDATE(update(unsigned short& x), update(x))
MERIDAL_CMS_UPDATE(update(int& x), update(x))
MERIDAL_CMS_UPDATE(update(unsigned int& x), update(x))
MERIDAL_CMS_UPDATE(update_long(int32_t& x), update_long(x))
MERIDAL_CMS_UPDATE(update_ulong(uint32_t& x), update_ulong(x))
MERIDAL_CMS_UPDATE(update(float& x), update(x))
MERIDAL_CMS_UPDATE(update(double& x), update(x))
MERIDAL_CMS_UPDATE(update(long double& x), update(x))
MERIDAL_CMS_UPDATE(update(char* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(unsigned char* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(short* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(unsigned short* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(int* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(unsigned int* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update_long(int32_t* x, unsigned int n), update_long(x, n))
MERIDAL_CMS_UPDATE(update_ulong(uint32_t* x, unsigned int n), update_ulong(x, n))
MERIDAL_CMS_UPDATE(update(float* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(double* x, unsigned int n), update(x, n))
MERIDAL_CMS_UPDATE(update(long double* x, unsigned int n), update(x, n))

#undef MERIDAL_CMS_UPDATE

// ---- diagnostics ----

CMS_DIAGNOSTICS_INFO::CMS_DIAGNOSTICS_INFO() : dpis(new LinkedList) {}

CMS_DIAGNOSTICS_INFO::~CMS_DIAGNOSTICS_INFO() {
    // The last writer and last reader pointers refer to entries of this list and end with it.
    delete dpis;
}

CMS_DIAG_PROC_INFO* CMS::get_diag_proc_info() {
    return dpi;
}

void CMS::set_diag_proc_info(CMS_DIAG_PROC_INFO* info) {
    if (!info)
        return;
    // The record is copied, so the caller keeps its own. A null argument leaves the present record
    // as it is.
    if (!dpi)
        dpi = new CMS_DIAG_PROC_INFO{};
    *dpi = *info;
}

void CMS::setup_diag_proc_info() {
    if (!dpi)
        dpi = new CMS_DIAG_PROC_INFO{};
    std::memset(dpi->name, 0, sizeof dpi->name);
    // The name is cut to the field and padded with zeros. A name that fills the field has no
    // terminator, so readers must bound its length.
    std::memcpy(dpi->name, ProcessName, strnlen(ProcessName, sizeof dpi->name));
    std::memset(dpi->host_sysinfo, 0, sizeof dpi->host_sysinfo);
    std::memcpy(dpi->host_sysinfo, ", ", 2);
    dpi->rcslib_ver = 5.01;
    // The access fields, bytes 64 to 127.
    dpi->access_type = dpi->msg_id = dpi->msg_size = dpi->msg_type = 0;
    dpi->number_of_accesses = dpi->number_of_new_messages = 0;
    dpi->bytes_moved = dpi->min_difference = 0.0;
    dpi->first_access_time = dpi->last_access_time = dpi->max_difference = 0.0;
    first_diag_store = 1;
    if (!cmsdiag_timebias_set) {
        // Rounding down keeps the fraction of etime(). If etime() is 100.5 while std::time gives
        // 1000, the bias is -900 and the same moment becomes 1000.5.
        cmsdiag_timebias = std::floor(etime() - static_cast<double>(std::time(nullptr)));
        cmsdiag_timebias_set = 1;
    }
}

void CMS::calculate_and_store_diag_info(PHYSMEM_HANDLE* handle, void* record) {
    if (!enable_diagnostics || !dpi || !handle)
        return;
    // The handle's offset is taken as the start of the diagnostics area. Offset and counting
    // switch are put back on the way out, and counting is off in between so that diagnostic
    // traffic does not add to the bytes reported for messages.
    const int32_t base = handle->offset;
    const int32_t counting = handle->enable_byte_counting;
    handle->enable_byte_counting = 0;

    CMS_DIAG_HEADER head{};
    handle->read(&head, sizeof head);
    if (first_diag_store && connection_number == 0) {
        // 0 cannot tell an unused header from connection 0.
        if (head.last_writer == 0)
            head.last_writer = -1;
        if (head.last_reader == 0)
            head.last_reader = -1;
    }
    const int32_t me = static_cast<int32_t>(connection_number);
    if (internal_access_type == CMS_READ_ACCESS)
        head.last_reader = me;
    else if (internal_access_type == CMS_WRITE_ACCESS ||
             internal_access_type == CMS_WRITE_IF_READ_ACCESS)
        head.last_writer = me;
    handle->write(&head, sizeof head);

    // Computed in 64 bits because the handle's offset has only 32; a slot beyond that range is
    // skipped after restoring the handle.
    const int64_t slot =
        static_cast<int64_t>(base) + kDiagHeaderSize + connection_number * kDiagRecordSize;
    if (slot < 0 || slot > INT32_MAX) {
        handle->offset = base;
        handle->enable_byte_counting = counting;
        return;
    }
    handle->offset = static_cast<int32_t>(slot);
    char first = 0;
    handle->read(&first, 1);
    bool firstStore = first_diag_store != 0;
    // A zero byte marks a slot not used yet, and a first letter matching neither name marks
    // another process's record. Either one starts the record afresh; otherwise the stored counts
    // are loaded and continued.
    if (first == 0 || (first != ProcessName[0] && first != dpi->name[0]))
        firstStore = true;
    else
        handle->read(dpi, sizeof *dpi);

    dpi->access_type = internal_access_type;
    dpi->msg_id = header.write_id;
    dpi->msg_size = header.in_buffer_size;
    // A write takes the type from the caller's record, other accesses from the current
    // subdivision. The first four bytes of a message are read as its type.
    const void* message =
        internal_access_type == CMS_WRITE_ACCESS || internal_access_type == CMS_WRITE_IF_READ_ACCESS
            ? record
            : subdiv_data;
    int32_t type = 0;
    if (message)
        std::memcpy(&type, message, sizeof type);
    dpi->msg_type = type;
    // Writes count as new messages, and reads only when check_id found a new id. A peek or a
    // repeated read counts as an access alone.
    const bool fresh = internal_access_type == CMS_WRITE_ACCESS ||
                       internal_access_type == CMS_WRITE_IF_READ_ACCESS ||
                       (internal_access_type == CMS_READ_ACCESS && status == CMS_READ_OK);
    // The handle keeps a running total, so the bytes of this access are the growth since the
    // previous store.
    const double moved = handle->total_bytes_moved - pre_op_total_bytes_moved;
    pre_op_total_bytes_moved = handle->total_bytes_moved;
    const double now = etime() - cmsdiag_timebias;
    if (!firstStore) {
        const double interval = now - dpi->last_access_time;
        if (interval < 0.0) {
            firstStore = true; // the clock went back: start the record again
        } else {
            // The counters return to 1 at the 32-bit maximum instead of overflowing.
            dpi->number_of_accesses =
                dpi->number_of_accesses < INT32_MAX ? dpi->number_of_accesses + 1 : 1;
            if (fresh)
                dpi->number_of_new_messages =
                    dpi->number_of_new_messages < INT32_MAX ? dpi->number_of_new_messages + 1 : 1;
            dpi->bytes_moved += moved;
            dpi->min_difference = std::min(dpi->min_difference, interval);
            dpi->max_difference = std::max(dpi->max_difference, interval);
            dpi->last_access_time = now;
        }
    }
    if (firstStore) {
        dpi->bytes_moved = moved;
        dpi->first_access_time = dpi->last_access_time = now;
        // Starts high so that the first real interval below it becomes the minimum; the maximum
        // starts at 0 for the same reason.
        dpi->min_difference = 10000.0;
        dpi->max_difference = 0.0;
        dpi->number_of_accesses = 1;
        dpi->number_of_new_messages = 1;
    }
    first_diag_store = 0;
    handle->write(dpi, sizeof *dpi);
    handle->offset = base;
    handle->enable_byte_counting = counting;
}

CMS_DIAGNOSTICS_INFO* CMS::internal_retrieve_diag_info(PHYSMEM_HANDLE* handle) {
    if (!handle)
        return nullptr;
    // The object is reused and its list emptied, so entries obtained from an earlier call are no
    // longer valid.
    if (!di)
        di = new CMS_DIAGNOSTICS_INFO;
    else
        di->dpis->flush_list();
    di->last_writer_dpi = di->last_reader_dpi = nullptr;
    const int32_t base = handle->offset;
    CMS_DIAG_HEADER head{};
    handle->read(&head, sizeof head);
    di->last_writer = head.last_writer;
    di->last_reader = head.last_reader;
    for (long c = 0; c < total_connections; ++c) {
        const int64_t slot = static_cast<int64_t>(base) + kDiagHeaderSize + c * kDiagRecordSize;
        if (slot > INT32_MAX)
            break;
        handle->offset = static_cast<int32_t>(slot);
        CMS_DIAG_PROC_INFO info{};
        // A record that cannot be read ends the scan, and the entries gathered so far are still
        // returned.
        if (handle->read(&info, sizeof info) != 0)
            break;
        // A slot with no name and no accesses has not been used by any connection.
        if (info.name[0] == 0 && info.number_of_accesses == 0)
            continue;
        if (di->dpis->store_at_tail(&info, sizeof info, 1) < 0)
            continue;
        // Points at the entry kept by the list, since info ends with this pass of the loop. The
        // connection number is the slot index, which is how the last writer and reader are
        // recognised.
        auto* copy = static_cast<CMS_DIAG_PROC_INFO*>(di->dpis->lastStoredData);
        if (c == head.last_writer)
            di->last_writer_dpi = copy;
        if (c == head.last_reader)
            di->last_reader_dpi = copy;
    }
    handle->offset = base;
    return di;
}

// ---- memory handle ----

PHYSMEM_HANDLE::PHYSMEM_HANDLE() = default;

PHYSMEM_HANDLE::PHYSMEM_HANDLE(uint64_t physicalAddress, int32_t addressSpace, int32_t regionSize)
    : size(regionSize), address_code(addressSpace), physical_address(physicalAddress) {}

PHYSMEM_HANDLE::~PHYSMEM_HANDLE() {
    // Only the scratch buffer is owned here; memory given to set_to_ptr is left to its owner.
    std::free(temp_buf);
}

bool PHYSMEM_HANDLE::InRange(int64_t at, int64_t n) const {
    // The sum is taken in 64 bits, so a large offset cannot wrap past the test. With size 100, 4
    // bytes at offset 96 fit, 5 do not, and 0 bytes at offset 100 are accepted.
    return at >= 0 && n >= 0 && at + n <= static_cast<int64_t>(size);
}

int PHYSMEM_HANDLE::read(void* to, int32_t n) {
    // Tested before counting, so a refused transfer adds nothing to total_bytes_moved. The offset
    // is not advanced; the caller moves it between transfers.
    if (!to || !InRange(offset, n) || !local_address)
        return -1;
    if (enable_byte_counting)
        total_bytes_moved += n;
    std::memcpy(to, local_address + offset, static_cast<size_t>(n));
    return 0;
}

int PHYSMEM_HANDLE::write(const void* from, int32_t n) {
    if (!from || !InRange(offset, n) || !local_address)
        return -1;
    if (enable_byte_counting)
        total_bytes_moved += n;
    std::memcpy(local_address + offset, from, static_cast<size_t>(n));
    return 0;
}

void PHYSMEM_HANDLE::memsetf(int32_t at, char value, int32_t n) {
    // A range that does not fit wholly is ignored rather than filled in part.
    if (!InRange(at, n))
        return;
    if (local_address) {
        std::memset(local_address + at, value, static_cast<size_t>(n));
        return;
    }
    if (!temp_buf && size > 0)
        temp_buf = static_cast<char*>(std::calloc(1, static_cast<size_t>(size)));
    if (!temp_buf)
        return;
    std::memset(temp_buf, value, static_cast<size_t>(n));
    const int32_t keep = offset;
    offset = at;
    write(temp_buf, n);
    offset = keep;
}

int PHYSMEM_HANDLE::clear_memory() {
    // An empty region counts as cleared.
    if (size <= 0)
        return 0;
    if (local_address) {
        std::memset(local_address, 0, static_cast<size_t>(size));
        return 0;
    }
    if (!temp_buf)
        temp_buf = static_cast<char*>(std::calloc(1, static_cast<size_t>(size)));
    if (!temp_buf)
        return -1;
    std::memset(temp_buf, 0, static_cast<size_t>(size));
    const int32_t keep = offset;
    offset = 0;
    write(temp_buf, size);
    offset = keep;
    return 0;
}

void PHYSMEM_HANDLE::set_to_ptr(void* pointer, int32_t regionSize) {
    // The region must stay allocated while the handle uses it and must hold at least regionSize
    // bytes, since the range tests rely on that number.
    local_address = static_cast<char*>(pointer);
    size = regionSize;
    offset = 0;
}
