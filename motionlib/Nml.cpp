/*
 * Runs typed messages through a CMS buffer: it opens channels, reads and writes records, converts
 * them to and from text, and tears channels down. A successful open gets cms from the
 * configuration calls and ends in TakeBuffer, which lists the channel and picks the fast or the
 * formatted path. Reads and writes go through ReadWith and WriteWith; off the fast path,
 * format_output and format_input run the format chain around the buffer access. ErrorFromStatus
 * turns cms->status into error_type. Two global lists, one of open channels and one of heap
 * allocations, let nml_cleanup find what is left.
 */
#include "motionlib/Nml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "motionlib/Cms.h"
#include "motionlib/CmsConfig.h"
#include "motionlib/LinkedList.h"
#include "motionlib/Records.h"
#include "motionlib/Timing.h"

char NML_ERROR_TYPE_STRINGS[8][80] = {
    "NML_NO_ERROR",        "NML_BUFFER_NOT_READ",
    "NML_TIMED_OUT",       "NML_INVALID_CONFIGURATION",
    "NML_FORMAT_ERROR",    "NML_INTERNAL_CMS_ERROR",
    "NML_NO_MASTER_ERROR", "NML_INVALID_MESSAGE_ERROR",
};

// Pointers to open channels, which the list does not own. TakeBuffer enters a channel and
// delete_channel removes it.
LinkedList* NML_Main_Channel_List = nullptr;
// Holds the start of each heap allocation, kSpare bytes before the object. It also covers channels
// whose opening failed, which the main list lacks.
LinkedList* Dynamically_Allocated_NML_Objects = nullptr;
int verbose_nml_error_messages = 1;
int nml_reset_errors_printed = 1;
// Shortened names from the last report, kept so that print_info can recognise a repeat.
char last_bufname[10] = {};
char last_procname[10] = {};
char last_cfg_file[40] = {};

namespace {

// Reports count towards a maximum; nothing prints, so the count stays 0.
int rcsErrorsPrinted = 0;
// Zero or less switches the limit off: both places that test it ask for a positive value first.
int maxRcsErrorsToPrint = 30;

// Cuts the text to capacity - 1 characters and always ends it, so a 10-byte target keeps 9. Null
// copies as empty text. The capacity must be at least 1.
void CopyText(char* to, size_t capacity, const char* from) {
    const char* text = from ? from : "";
    const size_t n = strnlen(text, capacity - 1);
    std::memmove(to, text, n);
    to[n] = 0;
}

// The type is the first four bytes of a record. memcpy reads it without assuming that the buffer
// really holds an object of some class, and null gives 0, which a read does not accept as a type.
int32_t TypeWord(const void* data) {
    int32_t type = 0;
    if (data)
        std::memcpy(&type, data, sizeof type);
    return type;
}

void SetTypeWord(void* data, int32_t type) {
    if (data)
        std::memcpy(data, &type, sizeof type);
}

// The allocation of a heap channel starts this far before the object; the
// spare bytes hold its registry id.
constexpr size_t kSpare = 16;

// Compares addresses only and never reads in front of the object, because a channel outside the
// heap has no spare bytes there. The search moves the registry's current position, so it must not
// run inside another walk over that registry.
bool IsHeapChannel(const NML* channel) {
    if (!Dynamically_Allocated_NML_Objects)
        return false;
    const char* base = reinterpret_cast<const char*>(channel) - kSpare;
    LinkedList* list = Dynamically_Allocated_NML_Objects;
    for (void* d = list->get_head(); d; d = list->get_next())
        if (d == base)
            return true;
    return false;
}

} // namespace

// The answer is fixed and the setter ignores its argument, so saving and restoring the destination
// in nmlWaitOpen has no effect.
RCS_PRINT_DESTINATION_TYPE get_rcs_print_destination() {
    return RCS_PRINT_TO_NULL;
}

void set_rcs_print_destination(RCS_PRINT_DESTINATION_TYPE) {}

// ---- record updates of the family bases ----

void SYStem::update(CMS* buffer) {
    // The base record has no format of its own.
    if (buffer)
        buffer->status = CMS_MISC_ERROR;
}

void RCS_GENERIC_CMD::update(CMS* buffer) {
    if (buffer)
        buffer->update(generic_command);
}

void RCS_GENERIC_STATUS::update(CMS*) {}

int RCS_CMD_MSG_format(long type, void* record, CMS* buffer) {
    if (!record || !buffer)
        return -1;
    auto* message = static_cast<RCS_CMD_MSG*>(record);
    // The common field goes through the buffer before the fields of the derived record. Encoding
    // and decoding make the same calls, so changing this order changes the encoded layout.
    buffer->update(message->command_tag);
    if (type == meridal::kRcsGenericCmdType) {
        static_cast<RCS_GENERIC_CMD*>(record)->update(buffer);
        // 1 tells run_format_chain that the record is finished; 0 passes it on to the next format
        // function.
        return 1;
    }
    return 0;
}

int mac_stat_log_format(long type, void* record, CMS* buffer) {
    if (!record || !buffer)
        return -1;
    auto* status = static_cast<mac_stat_log*>(record);
    // The sequence of these updates is the encoded layout, so both ends of a buffer must agree on
    // it.
    buffer->update_long(status->status_type);
    buffer->update(status->status_word_1);
    buffer->update(status->status_word_2);
    buffer->update(status->status_word_3);
    buffer->update(status->status_word_4);
    buffer->update(status->status_word_5);
    buffer->update(status->status_text, sizeof status->status_text);
    return type == meridal::kRcsGenericStatusType ? 1 : 0;
}

// ---- life cycle ----

void* NML::operator new(size_t n) {
    char* base = static_cast<char*>(std::malloc(n + kSpare));
    if (!base)
        throw std::bad_alloc();
    std::memset(base, 0, n + kSpare);
    if (!Dynamically_Allocated_NML_Objects)
        Dynamically_Allocated_NML_Objects = new LinkedList;
    // Stored without a copy: the registry keeps only the address, and operator delete frees the
    // memory.
    const int32_t id = Dynamically_Allocated_NML_Objects->store_at_tail(base, n + kSpare, 0);
    // The id sits at the very start of the allocation, where operator delete reads it back once
    // the object has been destroyed.
    std::memcpy(base, &id, sizeof id);
    return base + kSpare;
}

void NML::operator delete(void* p) {
    if (!p)
        return;
    char* base = static_cast<char*>(p) - kSpare;
    int32_t id = 0;
    std::memcpy(&id, base, sizeof id);
    if (Dynamically_Allocated_NML_Objects) {
        // Removes the entry but not the memory, which the registry did not copy; the free below
        // does that. The registry itself goes with its last entry.
        Dynamically_Allocated_NML_Objects->delete_node(id);
        if (Dynamically_Allocated_NML_Objects->is_empty()) {
            delete Dynamically_Allocated_NML_Objects;
            Dynamically_Allocated_NML_Objects = nullptr;
        }
    }
    std::free(base);
}

NML::NML(NML_FORMAT_PTR format, const char* buffer, const char* process, const char* file,
         int setToServer, int setToMaster) {
    reconstruct(format, buffer, process, file, setToServer, setToMaster);
}

NML::NML(const char* buffer, const char* process, const char* file, int setToServer,
         int setToMaster) {
    reconstruct(nullptr, buffer, process, file, setToServer, setToMaster);
}

NML::NML(const char* bufferLine, const char* processLine) {
    // A result of 0 is not enough, since a configuration can succeed without creating a buffer.
    // The null test has to come before the status test.
    if (cms_create_from_lines(&cms, bufferLine, processLine) < 0 || !cms || cms->status < 0) {
        error_type = NML_INVALID_CONFIGURATION;
        Report();
        delete cms;
        cms = nullptr;
        return;
    }
    TakeBuffer(false);
}

NML::NML(NML* other, int setToServer, int setToMaster) {
    if (!other)
        return;
    CopyText(bufname, sizeof bufname, other->bufname);
    CopyText(procname, sizeof procname, other->procname);
    CopyText(cfgfilename, sizeof cfgfilename, other->cfgfilename);
    ignore_format_chain = other->ignore_format_chain;
    // Each channel deletes its own chain, so the function pointers are copied into new nodes.
    // Appending at the tail keeps the order in which they run. The walk moves the current position
    // of the other channel's chain.
    if (!ignore_format_chain && other->format_chain) {
        format_chain = new LinkedList;
        LinkedList* theirs = other->format_chain;
        for (void* d = theirs->get_head(); d; d = theirs->get_next())
            format_chain->store_at_tail(d, sizeof(NML_FORMAT_PTR), 1);
    }
    if (cms_copy(&cms, other->cms, setToServer, setToMaster) < 0 || !cms || cms->status < 0) {
        error_type = NML_INVALID_CONFIGURATION;
        Report();
        delete cms;
        cms = nullptr;
        return;
    }
    // The copy starts on the subdivision the source has selected at this moment; later selections
    // are separate.
    cms->set_subdivision(other->cms->current_subdivision);
    if (other->cms->enable_diagnostics && other->cms->dpi)
        cms->set_diag_proc_info(other->cms->dpi);
    TakeBuffer(false);
}

// May run after nml_cleanup has already called delete_channel on this object; the already_deleted
// flag makes the second call do nothing.
NML::~NML() {
    delete_channel();
}

void NML::reconstruct(NML_FORMAT_PTR format, const char* buffer, const char* process,
                      const char* file, int setToServer, int setToMaster) {
    if (!file)
        file = get_default_nml_config_file();
    // The names are kept for later: reset opens the buffer from them again when the channel has
    // none, and reports use them.
    CopyText(bufname, sizeof bufname, buffer);
    CopyText(procname, sizeof procname, process);
    CopyText(cfgfilename, sizeof cfgfilename, file);
    cms_for_msg_string_conversions = nullptr;
    blocking_read_poll_interval = -1.0;
    forced_type = 0;
    channel_type = NML_GENERIC_CHANNEL_TYPE;
    if (maxRcsErrorsToPrint > 0 && rcsErrorsPrinted >= maxRcsErrorsToPrint &&
        nml_reset_errors_printed)
        rcsErrorsPrinted = 0;
    if (format) {
        if (!format_chain)
            format_chain = new LinkedList;
        // The address passed is that of a parameter, so the list must copy the pointer value;
        // without the copy the node would dangle after the return.
        format_chain->store_at_head(&format, sizeof format, 1);
    }
    if (cms_config(&cms, buffer, process, file, setToServer, setToMaster) < 0) {
        // An error that is already set is kept. ErrorFromStatus is told not to report because
        // Report follows for every cause.
        if (error_type == NML_NO_ERROR) {
            if (cms)
                ErrorFromStatus(false);
            else
                error_type = NML_INVALID_CONFIGURATION;
        }
        Report();
        delete cms;
        cms = nullptr;
        return;
    }
    // Catches a configuration that succeeded but left no buffer, as happens for a remote STCP one.
    if (!cms || cms->status < 0) {
        error_type = NML_INVALID_CONFIGURATION;
        Report();
        delete cms;
        cms = nullptr;
        return;
    }
    TakeBuffer(true);
}

void NML::TakeBuffer(bool forReset) {
    add_to_channel_list();
    // The fast path skips set_mode and the format chain, so it is open only to a local,
    // non-neutral buffer that is neither phantom nor server. Enabled diagnostics rule it out only
    // on the paths that pass forReset, which are reconstruct and reset.
    fast_mode = !cms->isPhantom && cms->isLocal && !cms->neutral && !cms->isserver &&
                !(forReset && cms->enable_diagnostics);
    // Both pointers lead into the current buffer object, so every replacement of cms has to come
    // through here again.
    cms_status = reinterpret_cast<int32_t*>(&cms->status);
    cms_inbuffer_header_size = &cms->header.in_buffer_size;
    if (const char* p = std::strstr(cms->buflineupper, "FORCE_TYPE=")) {
        // Base 0 accepts hexadecimal and octal, so FORCE_TYPE=0x10 gives 16. Zero, a negative
        // value or text that is no number leaves the type unforced.
        const long type = std::strtol(p + std::strlen("FORCE_TYPE="), nullptr, 0);
        if (type > 0) {
            forced_type = type;
            // The forced type is put in by format_output, which the fast path would skip.
            fast_mode = 0;
        }
    }
    if (const char* p = std::strstr(cms->buflineupper, "BRPI="))
        blocking_read_poll_interval = std::strtod(p + std::strlen("BRPI="), nullptr);
}

void NML::delete_channel() {
    if (already_deleted)
        return;
    already_deleted = 1;
    // During a text conversion cms and the conversion buffer are the same object, which must be
    // deleted only once.
    if (cms_for_msg_string_conversions != cms)
        delete cms_for_msg_string_conversions;
    cms_for_msg_string_conversions = nullptr;
    delete cms;
    cms = nullptr;
    delete format_chain;
    format_chain = nullptr;
    // nml_cleanup detaches the list and clears the id beforehand, so its own walk is not edited
    // from here.
    if (NML_Main_Channel_List && channel_list_id > 0)
        NML_Main_Channel_List->delete_node(channel_list_id);
    channel_list_id = 0;
}

void NML::add_to_channel_list() {
    if (!NML_Main_Channel_List)
        NML_Main_Channel_List = new LinkedList;
    // A channel that reset gives a new buffer keeps its entry and its id.
    if (channel_list_id <= 0)
        channel_list_id = NML_Main_Channel_List->store_at_tail(this, sizeof(NML), 0);
}

void NML::register_with_server() {}

int NML::prefix_format_chain(NML_FORMAT_PTR format) {
    if (!format_chain)
        format_chain = new LinkedList;
    return format_chain->store_at_head(&format, sizeof format, 1) < 0 ? -1 : 0;
}

// Replaces the whole chain. The family's function sees a record first, and the channel's own
// function runs only if the first one returns neither 1 nor -1.
void NML::UseFamily(NML_FORMAT_PTR family, NML_FORMAT_PTR format, NML_CHANNEL_TYPE type) {
    delete format_chain;
    format_chain = new LinkedList;
    // The family's function goes to the head, so it runs first.
    prefix_format_chain(format);
    prefix_format_chain(family);
    channel_type = type;
    register_with_server();
}

RCS_CMD_CHANNEL::RCS_CMD_CHANNEL(NML_FORMAT_PTR format, const char* buffer, const char* process,
                                 const char* file, int setToServer)
    : NML(buffer, process, file, setToServer) {
    // The base was built without a format function, so the chain is set up here. That happens even
    // when opening failed, so a later reset finds the chain in place.
    UseFamily(RCS_CMD_MSG_format, format, RC_CMD_CHANNEL_TYPE);
}

RCS_STAT_CHANNEL::RCS_STAT_CHANNEL(NML_FORMAT_PTR format, const char* buffer, const char* process,
                                   const char* file, int setToServer)
    : NML(buffer, process, file, setToServer) {
    UseFamily(mac_stat_log_format, format, RC_STAT_CHANNEL_TYPE);
}

NML* nmlWaitOpen(NML_FORMAT_PTR format, const char* buffer, const char* process, const char* file) {
    const RCS_PRINT_DESTINATION_TYPE saved = get_rcs_print_destination();
    // The channel is returned whether or not it became valid, so the caller has to ask valid().
    // The caller also owns it, until nml_cleanup deletes it.
    NML* channel = new NML(format, buffer, process, file);
    // Bounded: without a transport no try can succeed, and esleep does not
    // pause, so an unbounded loop would never return.
    for (int i = 0; i < kNmlWaitOpenTries && !channel->reset(); ++i)
        esleep(0.1);
    set_rcs_print_destination(saved);
    return channel;
}

// Pointers to heap channels are dangling after this call. Channels stored elsewhere lose their
// buffers but stay objects, and their owner still destroys them.
void nml_cleanup() {
    if (NML_Main_Channel_List) {
        // Take the channels out first: deleting one edits the list.
        LinkedList* list = NML_Main_Channel_List;
        NML_Main_Channel_List = nullptr;
        for (void* d = list->get_head(); d; d = list->get_next()) {
            auto* channel = static_cast<NML*>(d);
            channel->channel_list_id = 0;
            // Only memory from NML's operator new may be deleted here; a static or automatic
            // channel just gives up what it holds.
            if (IsHeapChannel(channel))
                delete channel;
            else
                channel->delete_channel();
        }
        delete list;
    }
    // What remains are heap channels missing from the main list, such as those whose opening
    // failed before TakeBuffer.
    while (Dynamically_Allocated_NML_Objects) {
        // The head is fetched anew each round because the delete below changes the registry and,
        // with the last entry, frees it.
        void* base = Dynamically_Allocated_NML_Objects->get_head();
        if (!base) {
            delete Dynamically_Allocated_NML_Objects;
            Dynamically_Allocated_NML_Objects = nullptr;
            break;
        }
        // operator delete takes the entry out and frees the registry with
        // its last entry.
        delete reinterpret_cast<NML*>(static_cast<char*>(base) + kSpare);
    }
    nmlClearHostAliases();
}

// ---- errors and validity ----

void NML::Report() {
    // At most one report per channel: print_info sets the flag, except when it turns back at the
    // error limit.
    if (!info_printed)
        print_info(bufname, procname, cfgfilename);
}

// Translates the buffer's status into error_type and returns 0 for harmless states, -1 for the
// rest. An unset status and an old message count as harmless.
int NML::ErrorFromStatus(bool report) {
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        if (report)
            Report();
        return -1;
    }
    bool tell = true;
    switch (cms->status) {
    case CMS_STATUS_NOT_SET:
    case CMS_READ_OLD:
    case CMS_READ_OK:
    case CMS_WRITE_OK:
    case CMS_CLEAR_OK:
        error_type = NML_NO_ERROR;
        return 0;
    case CMS_WRITE_WAS_BLOCKED:
        error_type = NML_BUFFER_NOT_READ;
        break;
    case CMS_CONFIG_ERROR:
    case CMS_CREATE_ERROR:
    case CMS_RESOURCE_CONFLICT_ERROR:
        error_type = NML_INVALID_CONFIGURATION;
        break;
    case CMS_QUEUE_FULL:
        error_type = NML_QUEUE_FULL_ERROR;
        break;
    case CMS_TIMED_OUT:
        error_type = NML_TIMED_OUT;
        // A timeout sets the error but is not reported.
        tell = false;
        break;
    case CMS_NO_MASTER_ERROR:
        error_type = NML_NO_MASTER_ERROR;
        break;
    // Every status not named above ends here, including CMS_MISC_ERROR and
    // CMS_INSUFFICIENT_SPACE_ERROR.
    default:
        error_type = NML_INTERNAL_CMS_ERROR;
        break;
    }
    if (tell && report)
        Report();
    return -1;
}

int NML::set_error() {
    // The first error wins; the buffer's status is consulted only when none is recorded.
    if (error_type != NML_NO_ERROR)
        return -1;
    return ErrorFromStatus(true);
}

// Overwrites error_type with its own finding, so read an earlier error before calling this.
int NML::valid() {
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return 0;
    }
    // Comes before the status and data tests, so a phantom counts as valid without data or format
    // functions.
    if (cms->isPhantom) {
        error_type = NML_NO_ERROR;
        return 1;
    }
    if (cms->status == CMS_NO_MASTER_ERROR) {
        error_type = NML_NO_MASTER_ERROR;
        return 0;
    }
    if (cms->status == CMS_MISC_ERROR) {
        error_type = NML_INTERNAL_CMS_ERROR;
        return 0;
    }
    // A neutral buffer needs encoded_data as well, unless this side is the server. Without a
    // format chain the channel is valid only if it was told to ignore the chain.
    if (cms->data && (!cms->neutral || cms->encoded_data || cms->isserver) &&
        (format_chain || ignore_format_chain)) {
        error_type = NML_NO_ERROR;
        return 1;
    }
    error_type = NML_INVALID_CONFIGURATION;
    return 0;
}

int NML::reset() {
    if (valid())
        return 1;
    if (cms) {
        // cms_copy writes through the pointer, so the old buffer is set aside first and can be put
        // back if the copy fails.
        CMS* old = cms;
        cms = nullptr;
        if (cms_copy(&cms, old) < 0 || !cms) {
            cms = old; // keep what there was
            return 0;
        }
        // The cached pointers move to the new buffer before the old one is deleted.
        TakeBuffer(true);
        delete old;
    } else {
        if (cms_config(&cms, bufname, procname, cfgfilename) < 0 || !cms) {
            delete cms;
            cms = nullptr;
            return 0;
        }
        TakeBuffer(true);
    }
    // Having a buffer is not yet success: valid() can still refuse it, for example for lack of a
    // format function.
    return valid();
}

// ---- reading ----

int NML::read() {
    return ReadWith(false, 0.0);
}

int NML::blocking_read(double timeout) {
    return ReadWith(true, timeout);
}

// Shared by both reads. A positive result is the record's type, 0 means nothing new and -1 a
// failure. On a server buffer the type word is returned whatever its value.
int NML::ReadWith(bool blocking, double timeout) {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    const auto access = [&] {
        if (blocking)
            cms->blocking_read(timeout);
        else
            cms->read();
    };
    const auto answer = [&]() -> int {
        if (cms->status == CMS_READ_OK) {
            const int32_t type = TypeWord(cms->subdiv_data);
            if (type > 0 || cms->isserver)
                return type;
            return -1;
        }
        if (cms->status == CMS_READ_OLD)
            return 0;
        // Waiting in vain is a normal outcome of a blocking read: it answers 0 and leaves no
        // error.
        if (blocking && cms->status == CMS_TIMED_OUT) {
            error_type = NML_NO_ERROR;
            return 0;
        }
        ErrorFromStatus(true);
        return -1;
    };
    if (fast_mode) {
        access();
        return answer();
    }
    // A phantom only calls its hook, and the same hook serves the blocking read, which does not
    // pass its timeout on. Without a hook the answer is 0.
    if (cms->isPhantom)
        return phantom_read ? phantom_read() : 0;
    if (!cms->force_raw)
        cms->set_mode(CMS_READ);
    access();
    // Only a fresh message is formatted. This must come before answer(), because formatting can
    // change both the type word and the status.
    if (!cms->force_raw && cms->status == CMS_READ_OK && format_output() == -1) {
        error_type = NML_FORMAT_ERROR;
        return -1;
    }
    return answer();
}

int NML::peek() {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    if (cms->isPhantom)
        return phantom_peek ? phantom_peek() : 0;
    // Peeks the buffer directly, but leaves the channel's mode alone: a peek
    // that switched the channel to fast mode for good would make its later
    // reads and writes on a neutral buffer skip the format chain and pass
    // encoded bytes off as records.
    cms->peek();
    if (cms->status == CMS_READ_OK) {
        const int32_t type = TypeWord(cms->subdiv_data);
        return type > 0 || cms->isserver ? type : -1;
    }
    if (cms->status == CMS_READ_OLD)
        return 0;
    ErrorFromStatus(true);
    return -1;
}

namespace {

int CopyOut(CMS* cms, int result, void* block, long size) {
    if (result > 0 && block && size > 0 && cms && cms->subdiv_data) {
        // The copy is limited by the subdivision, or by the whole buffer when no subdivision size
        // is set: asking for 100 bytes from a subdivision of 64 copies 64. The result does not
        // tell how many bytes were copied.
        const long have = cms->subdiv_size > 0 ? cms->subdiv_size : cms->size;
        std::memcpy(block, cms->subdiv_data, static_cast<size_t>(std::min(size, have)));
    }
    return result;
}

} // namespace

int NML::read(void* block, long size) {
    return CopyOut(cms, peek(), block, size);
}

int NML::peek(void* block, long size) {
    return CopyOut(cms, peek(), block, size);
}

int NML::blocking_read_extended(double timeout, double pollInterval) {
    if (!cms || timeout == 0.0) {
        if (!cms)
            error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    esleep(pollInterval);
    return read();
}

// ---- writing ----

int NML::write(SYStem* record) {
    return WriteWith(record, false);
}

int NML::write_if_read(SYStem* record) {
    return WriteWith(record, true);
}

int NML::WriteWith(SYStem* record, bool ifRead) {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    if (!record) {
        error_type = NML_INVALID_MESSAGE_ERROR;
        return -1;
    }
    // format_input does not run on this path, so the record's size is put into the header here,
    // before the buffer is written.
    if (fast_mode) {
        *cms_inbuffer_header_size = record->size;
        if (ifRead)
            cms->write_if_read(record);
        else
            cms->write(record);
        if (cms->status == CMS_WRITE_OK)
            return 0;
        ErrorFromStatus(true);
        return -1;
    }
    // This error lasts only if the write fails: success clears it further down, and a failure
    // keeps it in preference to the buffer's status.
    if ((record->type == 0 || record->size == 0) && !cms->isserver)
        error_type = NML_INVALID_MESSAGE_ERROR; // the write goes on
    if (cms->isPhantom) {
        if (ifRead)
            return phantom_write_if_read ? phantom_write_if_read(record) : 0;
        return phantom_write ? phantom_write(record) : 0;
    }
    cms->set_mode(CMS_WRITE);
    if (format_input(record) == -1) {
        error_type = NML_FORMAT_ERROR;
        return -1;
    }
    // In raw mode the record itself goes to the buffer; otherwise the buffer is given its own data
    // area, after format_input has done the conversion.
    void* what = cms->write_mode == CMS_RAW_OUT ? static_cast<void*>(record) : cms->subdiv_data;
    if (ifRead)
        cms->write_if_read(what);
    else
        cms->write(what);
    if (cms->status == CMS_WRITE_OK) {
        error_type = NML_NO_ERROR;
        return 0;
    }
    if (error_type != NML_NO_ERROR)
        return -1;
    // A harmless status that is not CMS_WRITE_OK, such as an unset one, still counts as success.
    return ErrorFromStatus(true) == 0 ? 0 : -1;
}

// ---- other accesses ----

int NML::clear() {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    if (cms->isPhantom)
        return phantom_clear ? phantom_clear() : 0;
    const int answer = cms->clear();
    if (cms->status == CMS_TIMED_OUT)
        error_type = NML_TIMED_OUT;
    else if (answer > 0)
        error_type = NML_INTERNAL_CMS_ERROR;
    return answer < 0 ? -1 : 0;
}

int NML::check_if_read() {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    // Unlike the reads, a phantom without this hook falls through to the buffer's own answer.
    if (cms->isPhantom && phantom_check_if_read)
        return phantom_check_if_read();
    const int answer = cms->check_if_read();
    // A negative status outweighs the answer, which is then dropped.
    if (cms->status < 0) {
        ErrorFromStatus(true);
        return -1;
    }
    return answer;
}

int NML::get_queue_length() {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    return cms->get_queue_length();
}

int NML::get_space_available() {
    error_type = NML_NO_ERROR;
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    return cms->get_space_available();
}

int NML::get_msg_count() {
    // An error recorded earlier survives this call, whereas get_queue_length clears error_type
    // first.
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return -1;
    }
    return cms->get_msg_count();
}

CMS_DIAGNOSTICS_INFO* NML::get_diagnostics_info() {
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return nullptr;
    }
    return cms->get_diagnostics_info();
}

void NML::clean_buffers() {
    if (cms)
        cms->clean_buffers();
}

void NML::reconnect() {
    if (cms)
        cms->reconnect();
}

void NML::disconnect() {
    if (cms)
        cms->disconnect();
}

int NML::login(const char* name, const char* passwd) {
    if (!cms)
        return 0;
    return cms->login(name, passwd);
}

void* NML::get_address() {
    if (cms && cms->subdiv_data)
        return cms->subdiv_data;
    // This is how the record decoded by str2msg is reached: that call leaves cms null and its
    // result in the conversion buffer.
    if (cms_for_msg_string_conversions && cms_for_msg_string_conversions->subdiv_data)
        return cms_for_msg_string_conversions->subdiv_data;
    error_type = NML_INVALID_CONFIGURATION;
    return nullptr;
}

void* NML::get_address_subdivision(int n) {
    if (!cms) {
        error_type = NML_INVALID_CONFIGURATION;
        return nullptr;
    }
    // The selection stays in force, so later plain reads and writes use subdivision n too.
    if (cms->set_subdivision(n) < 0)
        return nullptr;
    return cms->subdiv_data;
}

int NML::get_total_subdivisions() {
    return cms ? cms->total_subdivisions : 1;
}

namespace {

// Selects subdivision n of the channel's buffer: false without a buffer or
// for a subdivision it does not have.
bool Select(NML* channel, int n) {
    if (!channel->cms) {
        channel->error_type = NML_INVALID_CONFIGURATION;
        return false;
    }
    return channel->cms->set_subdivision(n) == 0;
}

} // namespace

// Select also records the choice in the buffer, so plain calls after any of these five go to the
// same subdivision.
int NML::write_subdivision(int n, SYStem* record) {
    return Select(this, n) ? write(record) : -1;
}

int NML::write_if_read_subdivision(int n, SYStem* record) {
    return Select(this, n) ? write_if_read(record) : -1;
}

int NML::read_subdivision(int n) {
    return Select(this, n) ? read() : -1;
}

int NML::blocking_read_subdivision(int n, double timeout) {
    return Select(this, n) ? blocking_read(timeout) : -1;
}

int NML::peek_subdivision(int n) {
    return Select(this, n) ? peek() : -1;
}

// ---- formats ----

int NML::run_format_chain(long type, void* record) {
    // A missing chain counts as success; the type and size words are then the only thing
    // converted.
    if (!format_chain)
        return 0;
    for (void* d = format_chain->get_head(); d; d = format_chain->get_next()) {
        NML_FORMAT_PTR format = nullptr;
        // Each node holds a copy of a function pointer, which memcpy takes out of the untyped
        // block.
        std::memcpy(&format, d, sizeof format);
        if (!format)
            continue;
        // The walk uses the chain's only current position, so a format function must not run or
        // walk this same chain.
        const int r = format(type, record, cms);
        if (r == -1)
            return -1;
        if (r == 1)
            break;
    }
    // Reached too when no function claimed the type, so an unknown type is not an error here.
    return 0;
}

int NML::format_input(SYStem* record) {
    if (!cms || !record)
        return -1;
    // force_raw overrides whatever mode set_mode has chosen.
    const int modeNow = cms->force_raw ? CMS_RAW_OUT : cms->mode;
    switch (modeNow) {
    case CMS_ENCODE: {
        if (record->size > cms->max_message_size) {
            cms->status = CMS_INSUFFICIENT_SPACE_ERROR;
            return -1;
        }
        // Marks the bounds of the source record for the buffer while it encodes.
        cms->encode_state_start = reinterpret_cast<const char*>(record);
        cms->encode_state_end = cms->encode_state_start + record->size;
        cms->rewind();
        // update_long is given local copies, so the caller's record is not the target of these two
        // updates.
        int32_t type = record->type;
        int32_t size = record->size;
        // Type and size lead every encoded message, and the decoding branches take them off in
        // this same order.
        cms->update_long(type);
        cms->update_long(size);
        if (!ignore_format_chain && run_format_chain(record->type, record) == -1)
            return -1;
        cms->header.in_buffer_size = cms->get_encoded_msg_size();
        break;
    }
    case CMS_DECODE: {
        int32_t type = 0;
        int32_t size = 0;
        cms->rewind();
        cms->update_long(type);
        cms->update_long(size);
        // The size comes from the encoded data and is checked before anything is written into the
        // data area.
        if (size > cms->max_message_size || !cms->subdiv_data) {
            cms->status = CMS_INSUFFICIENT_SPACE_ERROR;
            return -1;
        }
        SetTypeWord(cms->subdiv_data, type);
        // Bytes 0 to 3 of a record are its type and bytes 4 to 7 its size.
        std::memcpy(static_cast<char*>(cms->subdiv_data) + 4, &size, sizeof size);
        if (!ignore_format_chain && run_format_chain(type, cms->subdiv_data) == -1)
            return -1;
        // The two leading words alone take 8 bytes, hence the minimum. With a stated size of 40
        // and 52 bytes used, the size word and the header both become 52; with 30 used, both stay
        // at 40.
        const int32_t decoded = static_cast<int32_t>(std::max<long>(cms->encoded_size_so_far, 8));
        if (decoded > size)
            std::memcpy(static_cast<char*>(cms->subdiv_data) + 4, &decoded, sizeof decoded);
        cms->header.in_buffer_size = std::max(decoded, size);
        break;
    }
    case CMS_RAW_OUT:
        if (record->size > cms->max_message_size) {
            cms->status = CMS_INSUFFICIENT_SPACE_ERROR;
            return -1;
        }
        cms->header.in_buffer_size = record->size;
        break;
    default:
        return -1;
    }
    // Updates do not return errors one by one, so a negative status after the chain is what shows
    // that one failed.
    return cms->status < 0 ? -1 : 0;
}

int NML::format_output() {
    if (!cms)
        return -1;
    if (cms->force_raw)
        return 0;
    void* data = cms->subdiv_data;
    switch (cms->mode) {
    case CMS_ENCODE: {
        if (cms->status == CMS_MISC_ERROR || !data)
            return -1;
        // The forced type goes into the encoded words and also selects the format functions.
        int32_t type = forced_type > 0 ? static_cast<int32_t>(forced_type) : TypeWord(data);
        int32_t size = 0;
        std::memcpy(&size, static_cast<char*>(data) + 4, sizeof size);
        cms->rewind();
        cms->update_long(type);
        cms->update_long(size);
        if (size > cms->max_message_size) {
            cms->status = CMS_INSUFFICIENT_SPACE_ERROR;
            return -1;
        }
        if (!ignore_format_chain && run_format_chain(type, data) == -1)
            return -1;
        cms->get_encoded_msg_size();
        break;
    }
    case CMS_DECODE: {
        // Without a fresh message there is nothing to decode, and the data area keeps its earlier
        // record.
        if (cms->status != CMS_READ_OK || !data)
            break;
        int32_t type = 0;
        int32_t size = 0;
        cms->rewind();
        cms->update_long(type);
        cms->update_long(size);
        if (forced_type > 0)
            type = static_cast<int32_t>(forced_type);
        SetTypeWord(data, type);
        std::memcpy(static_cast<char*>(data) + 4, &size, sizeof size);
        if (size > cms->max_message_size) {
            cms->status = CMS_INSUFFICIENT_SPACE_ERROR;
            return -1;
        }
        if (!ignore_format_chain && run_format_chain(type, data) == -1)
            return -1;
        break;
    }
    case CMS_RAW_IN:
        break;
    default:
        return -1;
    }
    // Reached in raw mode as well. With FORCE_TYPE=5 a stored record of type 12 carries 5 from
    // here on, and a read returns 5.
    if (forced_type > 0)
        SetTypeWord(data, static_cast<int32_t>(forced_type));
    return cms->status < 0 ? -1 : 0;
}

// ---- text conversion ----

bool NML::TextBuffer(long s) {
    CMS*& text = cms_for_msg_string_conversions;
    if (text) {
        const long b = text->size;
        // Keeps the old buffer if it holds at least 4 * s bytes and is either small or no more
        // than 16 times s. A buffer of 40032 bytes serves lengths from 2502 to 10008; length 2500
        // gets a new one of 10028.
        if ((16 * s >= b || b <= 2048) && b >= 4 * s)
            return true;
        delete text;
        text = nullptr;
    }
    // Always leaves more than 4 * s, as the remainder taken off is at most 15 and 32 is added: 100
    // gives 400 - 4 + 32 = 428.
    const long bytes = 4 * s - (s % 16) + 32;
    if (bytes <= 0)
        return false;
    text = new CMS(bytes);
    return true;
}

const char* NML::msg2str(SYStem* record) {
    // Works only on a channel without a buffer, because cms is borrowed for the conversion.
    if (cms || !record || record->size < 0 || !TextBuffer(record->size)) {
        error_type = NML_FORMAT_ERROR;
        return nullptr;
    }
    // format_input and the format functions work on cms, so the conversion buffer takes its place
    // for a moment.
    cms = cms_for_msg_string_conversions;
    cms->set_temp_updater(CMS_DISPLAY_ASCII_ENCODING);
    cms->set_mode(CMS_ENCODE);
    const int r = format_input(record);
    cms->restore_normal_updater();
    const char* text = static_cast<const char*>(cms->encoded_data);
    // Cleared on success and failure alike, so that the channel counts as having no buffer again.
    // The text stays in the conversion buffer and lasts until the next conversion or the end of
    // the channel.
    cms = nullptr;
    if (r == -1 || !text) {
        error_type = NML_FORMAT_ERROR;
        return nullptr;
    }
    return text;
}

int NML::str2msg(const char* text) {
    if (cms || !text || !TextBuffer(static_cast<long>(std::strlen(text)))) {
        error_type = NML_FORMAT_ERROR;
        return -1;
    }
    cms = cms_for_msg_string_conversions;
    cms->set_temp_updater(CMS_DISPLAY_ASCII_ENCODING);
    cms->set_mode(CMS_DECODE);
    int result = -1;
    if (cms->encoded_data) {
        // The terminator is copied along when it fits; longer text is cut at the buffer's encoded
        // capacity.
        const size_t n = std::min<size_t>(std::strlen(text) + 1,
                                          static_cast<size_t>(cms->max_encoded_message_size));
        std::memcpy(cms->encoded_data, text, n);
    }
    // format_output decodes only a message marked as fresh, so the pasted text is given that
    // status.
    cms->status = CMS_READ_OK;
    if (!cms->encoded_data || format_output() == -1) {
        error_type = NML_FORMAT_ERROR;
    } else if (cms->status == CMS_READ_OLD) {
        result = 0;
    } else if (cms->status == CMS_READ_OK) {
        // The result is the record's type; the record itself is fetched with get_address.
        result = TypeWord(cms->subdiv_data);
    } else if (cms->status == CMS_TIMED_OUT) {
        error_type = NML_TIMED_OUT;
    } else if (cms->status == CMS_NO_MASTER_ERROR || cms->status == CMS_MISC_ERROR) {
        error_type = NML_INTERNAL_CMS_ERROR;
    }
    cms->restore_normal_updater();
    cms = nullptr;
    return result;
}

// ---- reports ----

int NML::print_queue_info() {
    // Answers 0 only for a local buffer with queuing enabled.
    return cms && cms->isLocal && cms->queuing_enabled ? 0 : -1;
}

void NML::print_info(const char* buffer, const char* process, const char* file) {
    // Leaves before info_printed is set, so a channel held back by the limit can try again later.
    if ((!cms || error_type != NML_NO_ERROR) && maxRcsErrorsToPrint > 0 &&
        rcsErrorsPrinted >= maxRcsErrorsToPrint)
        return;
    info_printed = 1;
    if (!verbose_nml_error_messages)
        return;
    // The stored names are cut, so only that many characters are compared: "supervisor1" and
    // "supervisor2" share their first 9 and count as the same buffer.
    const bool same =
        std::strncmp(last_bufname, buffer ? buffer : "", sizeof last_bufname - 1) == 0 &&
        std::strncmp(last_procname, process ? process : "", sizeof last_procname - 1) == 0 &&
        std::strncmp(last_cfg_file, file ? file : "", sizeof last_cfg_file - 1) == 0;
    if (same)
        return;
    CopyText(last_bufname, sizeof last_bufname, buffer);
    CopyText(last_procname, sizeof last_procname, process);
    CopyText(last_cfg_file, sizeof last_cfg_file, file);
    // The report would be composed here; nothing in this layer prints.
}
