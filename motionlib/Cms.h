#pragma once
// CMS: one end of a communication buffer of the machine-control design (the
// latest message or a queue of them, a small header, an optional
// diagnostics area, and the state that encodes records into a neutral
// form), and PHYSMEM_HANDLE, the bounded window through which bytes move
// into and out of a memory region.
//
// No transport and no neutral-format updater exist here: every access
// through main_access fails without changing the status, so reads and
// writes answer 0 (status not set), and a buffer that would need an updater
// ends with CMS_UPDATE_ERROR. The object's state, sizing, status texts and
// diagnostics records are complete so that a transport can be added behind
// main_access.
//
// Threads: one thread; there is no lock.

#include <cstddef>
#include <cstdint>

class LinkedList;

enum CMS_STATUS : int32_t {
    CMS_STATUS_NOT_SET = 0,
    CMS_READ_OLD = 1,
    CMS_READ_OK = 2,
    CMS_WRITE_OK = 3,
    CMS_WRITE_WAS_BLOCKED = 4,
    CMS_CLEAR_OK = 5,
    CMS_CLOSED = 6,
    CMS_MISC_ERROR = -1,
    CMS_UPDATE_ERROR = -2,
    CMS_INTERNAL_ACCESS_ERROR = -3,
    CMS_NO_MASTER_ERROR = -4,
    CMS_CONFIG_ERROR = -5,
    CMS_TIMED_OUT = -6,
    CMS_QUEUE_FULL = -7,
    CMS_CREATE_ERROR = -8,
    CMS_PERMISSIONS_ERROR = -9,
    CMS_NO_SERVER_ERROR = -10,
    CMS_RESOURCE_CONFLICT_ERROR = -11,
    CMS_NO_IMPLEMENTATION_ERROR = -12,
    CMS_INSUFFICIENT_SPACE_ERROR = -13,
    CMS_LIBRARY_UNAVAILABLE_ERROR = -14,
    CMS_SERVER_SIDE_ERROR = -15,
    CMS_NO_BLOCKING_SEM_ERROR = -16,
};

enum CMSMODE : int32_t {
    CMS_NOT_A_MODE = 0,
    CMS_ENCODE = 1,
    CMS_DECODE = 2,
    CMS_RAW_IN = 3,
    CMS_RAW_OUT = 4,
    CMS_READ = 5,  // the buffer's read mode
    CMS_WRITE = 6, // the buffer's write mode
};

enum CMS_NEUTRAL_ENCODING_METHOD : int32_t {
    CMS_XDR_ENCODING = 1,
    CMS_ASCII_ENCODING = 2,
    CMS_DISPLAY_ASCII_ENCODING = 3,
};

enum CMS_INTERNAL_ACCESS_TYPE : int32_t {
    CMS_ZERO_ACCESS = 0,
    CMS_READ_ACCESS = 1,
    CMS_CHECK_IF_READ_ACCESS = 2,
    CMS_PEEK_ACCESS = 3,
    CMS_WRITE_ACCESS = 4,
    CMS_WRITE_IF_READ_ACCESS = 5,
    CMS_CLEAR_ACCESS = 6,
    CMS_GET_MSG_COUNT_ACCESS = 7,
    CMS_GET_DIAG_INFO_ACCESS = 8,
    CMS_GET_QUEUE_LENGTH_ACCESS = 9,
    CMS_GET_SPACE_AVAILABLE_ACCESS = 10,
};

// Updater modes besides encode (1) and decode (2): raw (0) and the header
// codings.
inline constexpr int kUpdaterRaw = 0;
inline constexpr int kUpdaterEncodeHeader = 3;
inline constexpr int kUpdaterDecodeHeader = 4;
inline constexpr int kUpdaterEncodeQueuingHeader = 5;
inline constexpr int kUpdaterDecodeQueuingHeader = 6;

// What a neutral encoding implements; none exists in this system. The
// record formats' 32-bit "long" goes through the long slot as a 32-bit
// value (update_long).
class CMS_UPDATER {
public:
    virtual ~CMS_UPDATER() = default;
    virtual int update(bool& x) = 0;
    virtual int update(char& x) = 0;
    virtual int update(unsigned char& x) = 0;
    virtual int update(short& x) = 0;
    virtual int update(unsigned short& x) = 0;
    virtual int update(int& x) = 0;
    virtual int update(unsigned int& x) = 0;
    virtual int update_long(int32_t& x) = 0;
    virtual int update_ulong(uint32_t& x) = 0;
    virtual int update(float& x) = 0;
    virtual int update(double& x) = 0;
    virtual int update(long double& x) = 0;
    virtual int update(char* x, unsigned int n) = 0;
    virtual int update(unsigned char* x, unsigned int n) = 0;
    virtual int update(short* x, unsigned int n) = 0;
    virtual int update(unsigned short* x, unsigned int n) = 0;
    virtual int update(int* x, unsigned int n) = 0;
    virtual int update(unsigned int* x, unsigned int n) = 0;
    virtual int update_long(int32_t* x, unsigned int n) = 0;
    virtual int update_ulong(uint32_t* x, unsigned int n) = 0;
    virtual int update(float* x, unsigned int n) = 0;
    virtual int update(double* x, unsigned int n) = 0;
    virtual int update(long double* x, unsigned int n) = 0;
    virtual void rewind() = 0;
    virtual int get_encoded_msg_size() = 0;
    virtual void set_mode(int mode) = 0;
    virtual int get_mode() = 0;
    virtual void set_encoded_data(void* data, long size) = 0;
};

// Diagnostics records, stored in the diagnostics area at the end of a
// buffer: the header, then one record per connection at 8 + connection x 136.
struct CMS_DIAG_HEADER {
    int32_t last_writer = 0;
    int32_t last_reader = 0;
};
static_assert(sizeof(CMS_DIAG_HEADER) == 8);

struct CMS_DIAG_PROC_INFO {
    char name[16];
    char host_sysinfo[32];
    char reserved1[8];
    double rcslib_ver;
    int32_t access_type;
    int32_t msg_id;
    int32_t msg_size;
    int32_t msg_type;
    int32_t number_of_accesses;
    int32_t number_of_new_messages;
    double bytes_moved;
    double min_difference; // shortest interval, s
    double first_access_time;
    double last_access_time;
    double max_difference; // longest interval, s
    char reserved2[8];
};
static_assert(sizeof(CMS_DIAG_PROC_INFO) == 136);

class CMS_DIAGNOSTICS_INFO : public CMS_DIAG_HEADER {
public:
    CMS_DIAGNOSTICS_INFO();
    virtual ~CMS_DIAGNOSTICS_INFO();
    CMS_DIAGNOSTICS_INFO(const CMS_DIAGNOSTICS_INFO&) = delete;
    CMS_DIAGNOSTICS_INFO& operator=(const CMS_DIAGNOSTICS_INFO&) = delete;

    CMS_DIAG_PROC_INFO* last_writer_dpi = nullptr;
    CMS_DIAG_PROC_INFO* last_reader_dpi = nullptr;
    LinkedList* dpis; // copies of the records found
};

class PHYSMEM_HANDLE {
public:
    PHYSMEM_HANDLE();
    PHYSMEM_HANDLE(uint64_t physicalAddress, int32_t addressSpace, int32_t size);
    virtual ~PHYSMEM_HANDLE();
    PHYSMEM_HANDLE(const PHYSMEM_HANDLE&) = delete;
    PHYSMEM_HANDLE& operator=(const PHYSMEM_HANDLE&) = delete;

    // n bytes between block and the region at offset (offset not advanced):
    // 0, or -1 for a null block, a negative count or offset, a range past
    // the region's end (computed in 64 bits) or an unmapped region.
    int read(void* to, int32_t n);
    int write(const void* from, int32_t n);
    // Fills n bytes at offset; nothing for a negative count or offset or a
    // range past the end. Unmapped: fills the scratch block and writes it.
    void memsetf(int32_t offset, char value, int32_t n);
    // Zeroes the whole region: 0, or -1 when no scratch block can be made.
    int clear_memory();
    void set_to_ptr(void* pointer, int32_t size);
    int valid() const { return isvalid; }

    int32_t offset = 0;
    int32_t size = 0;
    int32_t address_code = 0;
    int32_t isvalid = 1;
    char* temp_buf = nullptr;
    uint64_t physical_address = 0;
    char* local_address = nullptr;
    double total_bytes_moved = 0.0;
    int32_t enable_byte_counting = 0;

private:
    bool InRange(int64_t at, int64_t n) const;
};

class CMS {
public:
    // A buffer for local encoding work (the channels' text conversion).
    explicit CMS(long size);
    // A buffer from its configuration lines; a fault leaves
    // CMS_CONFIG_ERROR. Either line null: unconfigured, status 0.
    CMS(const char* bufferLine, const char* processLine, int setToServer);
    virtual ~CMS();
    CMS(const CMS&) = delete;
    CMS& operator=(const CMS&) = delete;

    // Zeroed storage: the object starts from all zero bytes.
    static void* operator new(size_t n);
    static void operator delete(void* p);

    // Accesses; each answers the status after main_access unless noted.
    virtual CMS_STATUS clear();
    virtual int check_if_read(); // the header's read flag
    virtual int get_msg_count(); // the header's write count
    virtual CMS_STATUS read();
    virtual CMS_STATUS blocking_read(double timeout);
    virtual CMS_STATUS peek();
    virtual CMS_STATUS write(void* record);
    virtual CMS_STATUS write_if_read(void* record);
    // No transport authenticates anyone: every login is refused (0). The
    // pass phrase is not looked at, kept or copied.
    virtual int login(const char* name, const char* passwd);
    virtual void reconnect();
    virtual void disconnect();
    virtual int get_queue_length();    // 0 without queuing
    virtual int get_space_available(); // the buffer size without queuing
    // The transport's access: the base has none (-1, nothing changed).
    virtual CMS_STATUS main_access(void* local);
    virtual void clean_buffers();
    virtual const char* status_string(int status);
    virtual CMS_DIAG_PROC_INFO* get_diag_proc_info();
    virtual void set_diag_proc_info(CMS_DIAG_PROC_INFO* dpi);
    virtual void setup_diag_proc_info();
    virtual void calculate_and_store_diag_info(PHYSMEM_HANDLE* handle, void* record);
    // Null without diagnostics.
    CMS_DIAGNOSTICS_INFO* get_diagnostics_info();
    CMS_DIAGNOSTICS_INFO* internal_retrieve_diag_info(PHYSMEM_HANDLE* handle);

    void set_mode(CMSMODE mode);
    void set_temp_updater(CMS_NEUTRAL_ENCODING_METHOD encoding);
    void restore_normal_updater();
    void rewind();
    int get_encoded_msg_size();
    void set_encoded_data(void* data, long size);
    int check_pointer(const char* pointer, long bytes);
    int set_subdivision(int n);
    int check_id(int32_t id);
    void set_cms_status(CMS_STATUS s) { status = s; }

    int encode_header();
    int decode_header();
    int encode_queuing_header();
    int decode_queuing_header();

    // Per-type updates through the updater; -2 and CMS_UPDATE_ERROR without
    // one.
    int update(bool& x);
    int update(char& x);
    int update(unsigned char& x);
    int update(short& x);
    int update(unsigned short& x);
    int update(int& x);
    int update(unsigned int& x);
    int update_long(int32_t& x);
    int update_ulong(uint32_t& x);
    int update(float& x);
    int update(double& x);
    int update(long double& x);
    int update(char* x, unsigned int n);
    int update(unsigned char* x, unsigned int n);
    int update(short* x, unsigned int n);
    int update(unsigned short* x, unsigned int n);
    int update(int* x, unsigned int n);
    int update(unsigned int* x, unsigned int n);
    int update_long(int32_t* x, unsigned int n);
    int update_ulong(uint32_t* x, unsigned int n);
    int update(float* x, unsigned int n);
    int update(double* x, unsigned int n);
    int update(long double* x, unsigned int n);

    static int number_of_cms_objects;

    // Identity from the configuration lines.
    char BufferName[80] = {};
    char ProcessName[80] = {};
    char BufferHost[80] = {};
    char ProcessHost[80] = {};
    char BufferLine[200] = {};
    char ProcessLine[200] = {};
    char buflineupper[200] = {};
    char proclineupper[200] = {};
    long buffer_number = 0;
    long connection_number = 0;
    long total_connections = 0;
    long buffer_kept = 0; // word 7 of the buffer line, not used further

    // Roles and options.
    int isPhantom = 0;
    int isserver = 0;
    int is_a_master = 0;
    int neutral = 0;
    int queuing_enabled = 0;
    int split_buffer = 0;
    int enable_diagnostics = 0;
    int force_raw = 0;
    int confirm_write = 0;
    int autoCnum = 0;
    int isLocal = 0;
    int isRemote = 0;
    int isPhantomConnection = 0;
    int read_permission_flag = 0;
    int write_permission_flag = 0;
    int remote_port_type = 0; // 1 serial, 2 TCP, 3 STCP, 4 UDP
    long remote_port = 0;
    CMS_NEUTRAL_ENCODING_METHOD neutral_encoding_method = CMS_XDR_ENCODING;
    double min_compatible_version = 0.0;
    double timeout = 0.0; // s, -1 for none
    int total_subdivisions = 1;
    unsigned long enc_max_size = 0; // 0: no cap

    // Sizes, bytes.
    long size = 0;
    long free_space = 0;
    long subdiv_size = 0;
    long max_message_size = 0;
    long max_encoded_message_size = 0;
    long guaranteed_message_space = 0; // the largest raw message
    long encoded_header_size = 0;
    long encoded_queuing_header_size = 0;
    long half_size = 0;
    long half_offset = 0;

    // Memory.
    void* data = nullptr;
    void* encoded_data = nullptr;
    void* subdiv_data = nullptr;
    int current_subdivision = 0;
    int encoded_data_from_caller = 0;

    // Copies of the buffer's headers.
    struct Header {
        int32_t was_read;
        int32_t write_id;
        int32_t in_buffer_size;
    } header{};
    struct QueuingHeader {
        int32_t head;
        int32_t tail;
        int32_t queue_length;
        int32_t end_queue_space;
        int32_t write_id;
    } queuing_header{};

    // Access state.
    CMS_STATUS status = CMS_STATUS_NOT_SET;
    CMS_INTERNAL_ACCESS_TYPE internal_access_type = CMS_ZERO_ACCESS;
    double blocking_timeout = 0.0;
    CMSMODE mode = CMS_NOT_A_MODE;
    CMSMODE read_mode = CMS_NOT_A_MODE;
    CMSMODE write_mode = CMS_NOT_A_MODE;
    int read_updater_mode = 0;
    int write_updater_mode = 0;
    int32_t in_buffer_id = 0;
    int32_t last_id_side0 = 0;
    int32_t last_id_side1 = 0;
    int32_t messages_missed_on_last_read = 0;
    long total_messages_missed = 0;
    int toggle_bit = 0; // the half of a split buffer being read

    // Encoding.
    CMS_UPDATER* updater = nullptr;
    CMS_UPDATER* normal_updater = nullptr;
    CMS_UPDATER* temp_updater = nullptr;
    CMS_NEUTRAL_ENCODING_METHOD temp_updater_encoding_method = CMS_XDR_ENCODING;
    const char* encode_state_start = nullptr;
    const char* encode_state_end = nullptr;
    long encoded_size_so_far = 0;
    int pointer_check_disabled = 0;

    // Diagnostics.
    CMS_DIAG_PROC_INFO* dpi = nullptr;
    CMS_DIAGNOSTICS_INFO* di = nullptr;
    int first_diag_store = 0;
    double pre_op_total_bytes_moved = 0.0;

private:
    bool opened_ = false; // counted in number_of_cms_objects
    void open();
    void ReadLines(const char* bufferLine, const char* processLine, int setToServer);
    CMS_STATUS Access(CMS_INTERNAL_ACCESS_TYPE type, void* local);
    int HeaderCoding(int updaterMode, bool encode, bool queuing);
    template <typename T> int Pass(T&& call);
};

extern int cms_encoded_data_explosion_factor;
extern double cmsdiag_timebias;
extern int cmsdiag_timebias_set;
