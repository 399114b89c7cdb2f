#pragma once
// NML: a message channel over one communication buffer configured from a
// channel configuration file. A channel encodes records through a chain of
// format functions, maps buffer status codes to its own error types, keeps
// registries of channels for clean-up and converts records to text.
// RCS_CMD_CHANNEL and RCS_STAT_CHANNEL are channels preset for the command
// and status record families.
//
// No transport exists, so no configuration yields a buffer: every channel
// constructed from a file or from lines ends without one, with error 3
// (invalid configuration), and every operation on it reports that. The
// operations are complete for a buffer a transport would supply.
//
// Threads: one thread. Channels and their registries are unguarded.

#include <cstddef>
#include <cstdint>

class CMS;
class CMS_DIAGNOSTICS_INFO;
class LinkedList;
class SYStem;

// -1 failure, 1 the record is fully handled (stop the chain), 0 let the next
// function go on.
using NML_FORMAT_PTR = int (*)(long type, void* record, CMS* buffer);

enum NML_ERROR_TYPE : int32_t {
    NML_NO_ERROR = 0,
    NML_BUFFER_NOT_READ = 1,
    NML_TIMED_OUT = 2,
    NML_INVALID_CONFIGURATION = 3,
    NML_FORMAT_ERROR = 4,
    NML_INTERNAL_CMS_ERROR = 5,
    NML_NO_MASTER_ERROR = 6,
    NML_INVALID_MESSAGE_ERROR = 7,
    NML_QUEUE_FULL_ERROR = 8,
};
extern char NML_ERROR_TYPE_STRINGS[8][80];

enum NML_CHANNEL_TYPE : int32_t {
    NML_GENERIC_CHANNEL_TYPE = 1,
    RC_CMD_CHANNEL_TYPE = 2,
    RC_STAT_CHANNEL_TYPE = 3,
};

enum RCS_PRINT_DESTINATION_TYPE : int32_t {
    RCS_PRINT_TO_STDOUT = 0,
    RCS_PRINT_TO_STDERR = 1,
    RCS_PRINT_TO_NULL = 2,
    RCS_PRINT_TO_LIST = 3,
    RCS_PRINT_TO_FILE = 4,
};
// Nothing in the layer prints: both do nothing.
RCS_PRINT_DESTINATION_TYPE get_rcs_print_destination();
void set_rcs_print_destination(RCS_PRINT_DESTINATION_TYPE destination);

class CMS_USER {
public:
    virtual ~CMS_USER() = default;
    CMS* cms = nullptr;
};

class NML : public virtual CMS_USER {
public:
    NML(NML_FORMAT_PTR format, const char* bufname, const char* procname, const char* file,
        int setToServer = 0, int setToMaster = 0);
    NML(const char* bufname, const char* procname, const char* file, int setToServer = 0,
        int setToMaster = 0);
    NML(const char* bufferLine, const char* processLine);
    NML(NML* other, int setToServer, int setToMaster);
    ~NML() override;
    NML(const NML&) = delete;
    NML& operator=(const NML&) = delete;

    // Heap channels are registered in Dynamically_Allocated_NML_Objects
    // until they are freed.
    static void* operator new(size_t n);
    static void operator delete(void* p);

    void reconstruct(NML_FORMAT_PTR format, const char* bufname, const char* procname,
                     const char* file, int setToServer = 0, int setToMaster = 0);
    void delete_channel();
    void add_to_channel_list();
    void register_with_server();
    int prefix_format_chain(NML_FORMAT_PTR format);

    // 0 no new message; the record's type for a new one; -1 on error.
    int read();
    int blocking_read(double timeout);
    int peek();
    int read(void* block, long size);
    int peek(void* block, long size);
    int blocking_read_extended(double timeout, double pollInterval);
    // 0 or -1.
    int write(SYStem* record);
    int write_if_read(SYStem* record);
    int clear();
    int check_if_read();
    int get_queue_length();
    int get_space_available();
    int get_msg_count();
    CMS_DIAGNOSTICS_INFO* get_diagnostics_info();
    void clean_buffers();
    void reconnect();
    void disconnect();
    // Refused (0) without a buffer: nothing can authenticate here. The pass
    // phrase is handed on and never kept.
    int login(const char* name, const char* passwd);
    void* get_address();
    void* get_address_subdivision(int n);
    int get_total_subdivisions();
    int write_subdivision(int n, SYStem* record);
    int write_if_read_subdivision(int n, SYStem* record);
    int read_subdivision(int n);
    int blocking_read_subdivision(int n, double timeout);
    int peek_subdivision(int n);

    // 1 usable, 0 not.
    int valid();
    int reset();
    int set_error();
    // The record as text, or null; the text as a record: 0, the type or -1.
    const char* msg2str(SYStem* record);
    int str2msg(const char* text);
    int print_queue_info();
    void print_info(const char* bufname = nullptr, const char* procname = nullptr,
                    const char* file = nullptr);
    int format_input(SYStem* record);
    int format_output();
    int run_format_chain(long type, void* record);

    LinkedList* format_chain = nullptr;
    int32_t channel_list_id = 0;
    NML_ERROR_TYPE error_type = NML_NO_ERROR;
    int (*phantom_read)() = nullptr;
    int (*phantom_peek)() = nullptr;
    int (*phantom_write)(SYStem* record) = nullptr;
    int (*phantom_write_if_read)(SYStem* record) = nullptr;
    int (*phantom_check_if_read)() = nullptr;
    int (*phantom_clear)() = nullptr;
    int ignore_format_chain = 0;
    int fast_mode = 0;
    int32_t* cms_status = nullptr;
    int32_t* cms_inbuffer_header_size = nullptr;
    int info_printed = 0;
    NML_CHANNEL_TYPE channel_type = NML_GENERIC_CHANNEL_TYPE;
    long forced_type = 0;
    int already_deleted = 0;
    char bufname[40] = {};
    char procname[40] = {};
    char cfgfilename[160] = {};
    double blocking_read_poll_interval = -1.0;
    CMS* cms_for_msg_string_conversions = nullptr;

protected:
    // Steps 6 and 7 of construction once a usable buffer exists.
    void TakeBuffer(bool forReset);
    int ErrorFromStatus(bool report);
    void Report();
    int ReadWith(bool blocking, double timeout);
    int WriteWith(SYStem* record, bool ifRead);
    bool TextBuffer(long size);
    // A fresh chain: the family's format function, then the caller's.
    void UseFamily(NML_FORMAT_PTR family, NML_FORMAT_PTR format, NML_CHANNEL_TYPE type);
};

class RCS_CMD_CHANNEL : public NML {
public:
    RCS_CMD_CHANNEL(NML_FORMAT_PTR format, const char* bufname, const char* procname,
                    const char* file, int setToServer = 0);
};

class RCS_STAT_CHANNEL : public NML {
public:
    RCS_STAT_CHANNEL(NML_FORMAT_PTR format, const char* bufname, const char* procname,
                     const char* file, int setToServer = 0);
};

// A heap channel, reset until it is usable: at most 100 tries with esleep
// between them, then the channel as it is (invalid when nothing can be
// configured, which is always the case here).
NML* nmlWaitOpen(NML_FORMAT_PTR format, const char* bufname, const char* procname,
                 const char* file);
inline constexpr int kNmlWaitOpenTries = 100;

int RCS_CMD_MSG_format(long type, void* record, CMS* buffer);
int mac_stat_log_format(long type, void* record, CMS* buffer);

// Deletes every registered channel (heap channels are freed; others give up
// their buffer and chain), empties both registries and the host aliases.
void nml_cleanup();

extern LinkedList* NML_Main_Channel_List;
extern LinkedList* Dynamically_Allocated_NML_Objects;
extern int verbose_nml_error_messages;
extern int nml_reset_errors_printed;
extern char last_bufname[10];
extern char last_procname[10];
extern char last_cfg_file[40];
