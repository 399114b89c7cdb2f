/*
 * Finds the "B" line of a buffer and the "P" line of a process in a configuration file and turns
 * the two into the settings of a CMS object. The search takes its lines from a cache of loaded
 * files when the file is there, otherwise from disk, and collects the result in a
 * CONFIG_SEARCH_STRUCT; a process without a line of its own is retried under the name "default".
 * CMS::ReadLines then parses both lines word by word and ends in open(). The cache, the loading
 * flag, the host aliases and the connection mode are shared by all callers without a lock. Aliases
 * and connection mode act only on lines read after they are set.
 */
#include "motionlib/CmsConfig.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "motionlib/Cms.h"
#include "motionlib/LinkedList.h"

LinkedList* cmsHostAliases = nullptr;
// 0 goes by the type word of the process line, 1 forces LOCAL, 2 forces REMOTE.
int32_t cms_connection_mode = 0;

namespace {

constexpr int kLineChars = 199; // per read, and the longest line kept

// Null until a file has been opened for loading. The entries belong to this list's users here and
// are released through FreeEntry, not by deleting the list alone.
LinkedList* configCache = nullptr;
// Non-zero while a file is being loaded or searched; loading and unloading are refused then, so
// the lists cannot change under a walk.
int loading = 0;
std::string defaultConfigFile;
// Tells "no default file" (null) apart from a default set to an empty string.
bool defaultConfigFileSet = false;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Cuts the text to capacity - 1 characters and always terminates it; null gives an empty string.
// The capacity must be at least 1.
void CopyText(char* to, size_t capacity, const char* from) {
    const char* text = from ? from : "";
    const size_t n = strnlen(text, capacity - 1);
    std::memmove(to, text, n);
    to[n] = 0;
}

// Works in place. The cast matters because toupper is undefined for negative char values.
void Upper(char* text) {
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// One line of a configuration file: at most 199 characters a read; a read
// ending in a backslash is continued over the backslash and the character
// before it. The line end is dropped. False at the end of the file.
bool ReadConfigLine(std::FILE* fp, std::string& line) {
    char buf[kLineChars + 1];
    // A line longer than the buffer is not dropped: the next call returns its remainder as a line
    // of its own.
    if (!std::fgets(buf, sizeof buf, fp))
        return false;
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '\\' && n < kLineChars) {
        const size_t at = n >= 2 ? n - 2 : 0;
        if (!std::fgets(buf + at, static_cast<int>(sizeof buf - at), fp))
            break;
        n = std::strlen(buf);
    }
    // Files are opened in binary mode, so a carriage return before the newline arrives here and
    // has to be removed too.
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
        buf[--n] = 0;
    line.assign(buf, n);
    return true;
}

// Lines that take part: at least 3 characters and not a comment. Lines that
// start with white space are kept (the search skips them).
bool Keep(const std::string& line) {
    return line.size() >= 3 && line[0] != '#';
}

// The entry owns its list of lines, so both go together.
void FreeEntry(CONFIG_FILE_INFO* entry) {
    if (!entry)
        return;
    delete entry->lines;
    delete entry;
}

// Names are compared over the length that file_name can hold, because longer paths were cut when
// stored; two paths that differ only beyond it count as one file. The walk moves the cache list's
// own cursor.
CONFIG_FILE_INFO* FindEntry(const char* file) {
    if (!configCache || !file)
        return nullptr;
    for (void* d = configCache->get_head(); d; d = configCache->get_next()) {
        auto* entry = static_cast<CONFIG_FILE_INFO*>(d);
        if (std::strncmp(entry->file_name, file, sizeof entry->file_name - 1) == 0)
            return entry;
    }
    return nullptr;
}

// A whole number of the line grammar (automatic base, "C" locale: strtol
// reads no locale) that fits 32 bits; false for anything else.
bool Number(const char* word, long* out) {
    if (!word || !*word)
        return false;
    // strtol sets errno only on failure, so an old value must be cleared first.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word, &end, 0);
    // Refuses a word without digits, trailing text and values outside 32 bits, leaving *out
    // untouched. "0x10" gives 16, "010" gives 8, and "12a" fails.
    if (end == word || *end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = v;
    return true;
}

// The text after option inside word, or null.
const char* OptionValue(const char* word, const char* option) {
    // Matches anywhere in the word, not just at its start, so an option whose name ends in another
    // option's name has to be tested first.
    const char* p = std::strstr(word, option);
    return p ? p + std::strlen(option) : nullptr;
}

// Replaces the first what at or after from; gives the position just past the
// replacement (from itself when there was none), so that a second call goes
// on after the first and never looks inside the text it put in.
size_t ReplaceFirst(std::string& text, const std::string& what, const std::string& with,
                    size_t from = 0) {
    const size_t at = text.find(what, from);
    if (at == std::string::npos)
        return from;
    text.replace(at, what.size(), with);
    return at + with.size();
}

} // namespace

// Splits text in place by writing zeros over the white space that ends a word; the words point
// into text and live only as long as it does. At most maxWords are found and the rest is ignored,
// so a full count means "at least that many". Slots beyond the count are not written.
int separate_words(char** words, int maxWords, char* text) {
    if (!words || !text || maxWords <= 0)
        return 0;
    int count = 0;
    char* p = text;
    while (count < maxWords) {
        while (*p && IsSpace(*p))
            ++p;
        if (!*p)
            break;
        words[count++] = p;
        while (*p && !IsSpace(*p))
            ++p;
        if (!*p)
            break;
        *p++ = 0;
    }
    return count;
}

// ---- cache ----

int load_nml_config_file(const char* file) {
    if (!file)
        return -1;
    // Drops an earlier copy so that loading again refreshes the file. The answer is ignored, since
    // "not loaded" is normal here. If the file then cannot be opened, it stays out of the cache.
    unload_nml_config_file(file);
    if (loading)
        return -1;
    loading = 1;
    std::FILE* fp = std::fopen(file, "rb");
    if (!fp) {
        loading = 0;
        return -1;
    }
    if (!configCache)
        configCache = new LinkedList;
    auto* entry = new CONFIG_FILE_INFO{new LinkedList, {}};
    CopyText(entry->file_name, sizeof entry->file_name, file);
    std::string line;
    // The stored size includes the terminating zero, because the search reads each line back as a
    // C string.
    while (ReadConfigLine(fp, line))
        if (Keep(line))
            entry->lines->store_at_tail(line.data(), line.size() + 1, 1);
    std::fclose(fp);
    // Stored with 0, unlike the lines: the list hands this same pointer back and FreeEntry deletes
    // it later.
    configCache->store_at_tail(entry, sizeof *entry, 0);
    loading = 0;
    return 0;
}

// Answers -1 during a load or search, and also when the file is not in the cache.
int unload_nml_config_file(const char* file) {
    if (!file || loading || !configCache)
        return -1;
    for (void* d = configCache->get_head(); d; d = configCache->get_next()) {
        auto* entry = static_cast<CONFIG_FILE_INFO*>(d);
        if (std::strncmp(entry->file_name, file, sizeof entry->file_name - 1) == 0) {
            // The node leaves the list before its entry is freed, and the walk stops there, so no
            // freed entry is reached through the list.
            configCache->delete_current_node();
            FreeEntry(entry);
            return 0;
        }
    }
    return -1;
}

// The entry stays owned by the cache and is gone once the file is unloaded or loaded again.
CONFIG_FILE_INFO* get_loaded_nml_config_file(const char* file) {
    return FindEntry(file);
}

int unload_all_nml_config_file() {
    if (loading || !configCache)
        return -1;
    // The entries are freed one by one before the list that leads to them is deleted.
    for (void* d = configCache->get_head(); d; d = configCache->get_next())
        FreeEntry(static_cast<CONFIG_FILE_INFO*>(d));
    delete configCache;
    configCache = nullptr;
    return 0;
}

// ---- search ----

namespace {

// The search over one line; true ends the search.
bool SearchLine(CONFIG_SEARCH_STRUCT* s, const std::string& line, int number) {
    // An entry must start in the first column; an indented line is passed over.
    if (line.size() < 3 || line[0] == '#' || IsSpace(line[0]))
        return false;
    char copy[kLineChars + 1];
    // Splitting writes zeros into the text, so it works on a copy and the whole line can still be
    // stored below.
    CopyText(copy, sizeof copy, line.c_str());
    char* words[4] = {};
    const int count = separate_words(words, 4, copy);
    // The first matching line wins, as later ones fail the bufline_found test. Names are compared
    // with case.
    if (line[0] == 'B' && count >= 2 && !s->bufline_found && s->bufname &&
        std::strcmp(words[1], s->bufname) == 0) {
        CopyText(s->buffer_line, sizeof s->buffer_line, line.c_str());
        CopyText(s->buffer_type, sizeof s->buffer_type, count >= 3 ? words[2] : "");
        Upper(s->buffer_type);
        s->bufline_found = 1;
        s->bufline_number = number;
        // The two lines may come in either order; whichever is found second ends the search with
        // result 1.
        if (s->procline_found) {
            s->result = 1;
            return true;
        }
    } else if (line[0] == 'P' && count >= 3 && !s->procline_found && s->procname &&
               s->bufname_for_proc && std::strcmp(words[1], s->procname) == 0 &&
               std::strcmp(words[2], s->bufname_for_proc) == 0) {
        CopyText(s->proc_line, sizeof s->proc_line, line.c_str());
        // A forced connection mode replaces the line's own type, so the AUTO rule below does not
        // apply then.
        if (cms_connection_mode == 2) {
            CopyText(s->proc_type, sizeof s->proc_type, "REMOTE");
        } else if (cms_connection_mode == 1) {
            CopyText(s->proc_type, sizeof s->proc_type, "LOCAL");
        } else {
            CopyText(s->proc_type, sizeof s->proc_type, count >= 4 ? words[3] : "");
            Upper(s->proc_type);
            // AUTO is accepted only when the buffer line stands above the process line, and then
            // becomes LOCAL; otherwise the search ends with result 5.
            if (std::strcmp(s->proc_type, "AUTO") == 0) {
                if (!s->bufline_found) {
                    s->result = 5;
                    return true;
                }
                CopyText(s->proc_type, sizeof s->proc_type, "LOCAL");
            }
        }
        s->procline_found = 1;
        s->procline_number = number;
        if (s->bufline_found) {
            s->result = 1;
            return true;
        }
    }
    return false;
}

} // namespace

// Results: 1 both lines found, 2 file not opened, 3 buffer line only, 4 no buffer line, 5 AUTO
// before its buffer line. The found flags are not cleared here, so each search needs a fresh
// struct.
void find_proc_and_buffer_lines(CONFIG_SEARCH_STRUCT* s) {
    if (!s)
        return;
    loading = 1;
    // Counts the lines handed to SearchLine: the kept lines of a cached file, but every line read
    // from disk, comments included.
    int number = 0;
    bool ended = false;
    // A cached copy is preferred, so changes on disk stay unseen until the file is loaded again.
    if (CONFIG_FILE_INFO* entry = FindEntry(s->filename)) {
        for (void* d = entry->lines->get_head(); d && !ended; d = entry->lines->get_next())
            ended = SearchLine(s, static_cast<const char*>(d), ++number);
    } else {
        std::FILE* fp = s->filename ? std::fopen(s->filename, "rb") : nullptr;
        if (!fp) {
            s->result = 2;
            loading = 0;
            return;
        }
        std::string line;
        while (!ended && ReadConfigLine(fp, line))
            ended = SearchLine(s, line, ++number);
        std::fclose(fp);
    }
    if (!ended)
        s->result = s->bufline_found ? 3 : 4;
    loading = 0;
}

const char* get_buffer_line(const char* bufname, const char* file) {
    // Shared by all calls: the text returned is overwritten by the next successful call.
    static char line[kLineChars + 1];
    CONFIG_SEARCH_STRUCT s;
    s.bufname = bufname;
    s.filename = file;
    if (!bufname || !file)
        return nullptr;
    find_proc_and_buffer_lines(&s);
    // The result code is not asked, because a buffer line without a process line (3) is enough
    // here.
    if (!s.bufline_found)
        return nullptr;
    CopyText(line, sizeof line, s.buffer_line);
    return line;
}

// Tries the exact pair, then this process with buffer "default", then "default" for both. Only
// result 3 is retried, since no default can stand in for a buffer line. When the retries fail, s
// keeps its first result. s must not be null.
int cms_config_search(CONFIG_SEARCH_STRUCT* s) {
    find_proc_and_buffer_lines(s);
    if (s->result != 3)
        return s->result;
    const char* bufname = s->bufname;
    const char* procname = s->procname;

    CONFIG_SEARCH_STRUCT byBuffer;
    byBuffer.bufname = bufname;
    byBuffer.bufname_for_proc = "default";
    byBuffer.procname = procname;
    byBuffer.filename = s->filename;
    find_proc_and_buffer_lines(&byBuffer);
    if (byBuffer.result == 1) {
        std::string line = byBuffer.proc_line;
        // For process ctl and buffer cmd, "P ctl default LOCAL" becomes "P ctl cmd LOCAL", with
        // the marker word added at the end.
        ReplaceFirst(line, "default", bufname);
        line += " defaultbuf";
        *s = byBuffer;
        CopyText(s->proc_line, sizeof s->proc_line, line.c_str());
        // The struct just copied still says "default" here, so the caller's name is put back.
        s->bufname_for_proc = bufname;
        return s->result;
    }

    CONFIG_SEARCH_STRUCT byBoth;
    byBoth.bufname = bufname;
    byBoth.bufname_for_proc = "default";
    byBoth.procname = "default";
    byBoth.filename = s->filename;
    find_proc_and_buffer_lines(&byBoth);
    if (byBoth.result == 1) {
        std::string line = byBoth.proc_line;
        // With ctl and cmd, "P default default" first becomes "P ctl default" and next is 5, just
        // past ctl; the second replacement starts there and gives "P ctl cmd". Starting at next
        // protects a process name that itself contains "default".
        const size_t next = ReplaceFirst(line, "default", procname);
        ReplaceFirst(line, "default", bufname, next);
        line += " defaultproc defaultbuf";
        *s = byBoth;
        CopyText(s->proc_line, sizeof s->proc_line, line.c_str());
        s->procname = procname;
        s->bufname_for_proc = bufname;
        return s->result;
    }
    return s->result;
}

int cms_config(CMS** cms, const char* bufname, const char* procname, const char* file, int, int) {
    if (!bufname || !procname || !file)
        return -1;
    CONFIG_SEARCH_STRUCT s;
    s.bufname = s.bufname_for_proc = bufname;
    s.procname = procname;
    s.filename = file;
    if (cms_config_search(&s) != 1 || !cms)
        return -1;
    // proc_type is already in upper case and reflects a forced mode, so forcing local connections
    // always ends here.
    if (std::strcmp(s.proc_type, "REMOTE") != 0 || std::strstr(s.proc_line, "serialPortDevName="))
        return -1;
    // A remote STCP buffer would be created here; no transport exists.
    return std::strstr(s.buffer_line, "STCP=") ? 0 : -1;
}

// Goes by the kind passed in; unlike cms_config, it does not look at the connection mode. Nothing
// is stored through cms, so 0 says only that the lines qualify.
int cms_create(CMS** cms, const char* bufferLine, const char* processLine, const char*,
               const char* processKind, int, int) {
    if (!cms || !bufferLine || !processLine || !processKind)
        return -1;
    char kind[kLineChars + 1];
    CopyText(kind, sizeof kind, processKind);
    Upper(kind);
    if (std::strcmp(kind, "REMOTE") != 0 || std::strstr(processLine, "serialPortDevName="))
        return -1;
    return std::strstr(bufferLine, "STCP=") ? 0 : -1;
}

int cms_create_from_lines(CMS** cms, const char* bufferLine, const char* processLine,
                          int setToServer, int setToMaster) {
    if (!bufferLine || !processLine)
        return -1;
    char b[kLineChars + 1];
    char p[kLineChars + 1];
    CopyText(b, sizeof b, bufferLine);
    CopyText(p, sizeof p, processLine);
    char* bw[4] = {};
    char* pw[4] = {};
    // The split stops at four words, so this accepts any line with four or more. The untouched
    // originals are passed on, as b and p are now cut up.
    if (separate_words(bw, 4, b) != 4 || separate_words(pw, 4, p) != 4)
        return -1;
    Upper(bw[2]);
    return cms_create(cms, bufferLine, processLine, bw[2], pw[3], setToServer, setToMaster);
}

// Works from the line texts the source kept, not from its state. An unconfigured source has empty
// lines and gives -1.
int cms_copy(CMS** dest, CMS* source, int setToServer, int setToMaster) {
    if (!dest || !source)
        return -1;
    return cms_create_from_lines(dest, source->BufferLine, source->ProcessLine, setToServer,
                                 setToMaster);
}

// Matches every host, so a process line of type AUTO becomes local in ReadLines.
int hostname_matches_bufferline(const char*) {
    return 1;
}

// ---- host aliases, connection mode, default file ----

CMS_HOST_ALIAS_ENTRY* cms_check_for_host_alias(const char* name) {
    if (!cmsHostAliases || !name)
        return nullptr;
    for (void* d = cmsHostAliases->get_head(); d; d = cmsHostAliases->get_next()) {
        auto* entry = static_cast<CMS_HOST_ALIAS_ENTRY*>(d);
        // The compare takes in the terminating zero, so only whole names match, not prefixes.
        if (std::strncmp(entry->alias, name, sizeof entry->alias) == 0)
            return entry;
    }
    return nullptr;
}

// An alias set twice is not replaced: entries are added at the tail and looked up from the head,
// so the first stays in force until the list is cleared.
int nmlSetHostAlias(const char* host, const char* alias) {
    if (!cmsHostAliases)
        cmsHostAliases = new LinkedList;
    CMS_HOST_ALIAS_ENTRY entry{};
    // Names are kept to 63 characters so that each stays terminated.
    CopyText(entry.host, sizeof entry.host, host);
    CopyText(entry.alias, sizeof entry.alias, alias);
    return cmsHostAliases->store_at_tail(&entry, sizeof entry, 1);
}

// Entries obtained from cms_check_for_host_alias must not be used after this.
void nmlClearHostAliases() {
    delete cmsHostAliases;
    cmsHostAliases = nullptr;
}

void nmlAllowNormalConnection() {
    cms_connection_mode = 0;
}

void nmlForceLocalConnection() {
    cms_connection_mode = 1;
}

void nmlForceRemoteConnection() {
    cms_connection_mode = 2;
}

void set_default_nml_config_file(const char* file) {
    defaultConfigFileSet = file != nullptr;
    defaultConfigFile = file ? file : "";
}

// The pointer holds only until the default is set again.
const char* get_default_nml_config_file() {
    return defaultConfigFileSet ? defaultConfigFile.c_str() : nullptr;
}

// ---- a buffer from its two lines ----

void CMS::ReadLines(const char* bufferLine, const char* processLine, int setToServer) {
    if (!bufferLine || !processLine)
        return; // unconfigured, status 0
    // Every fault returns before open(), leaving the fields parsed so far in place.
    const auto fail = [this] { status = CMS_CONFIG_ERROR; };
    CopyText(BufferLine, sizeof BufferLine, bufferLine);
    CopyText(ProcessLine, sizeof ProcessLine, processLine);
    CopyText(buflineupper, sizeof buflineupper, bufferLine);
    CopyText(proclineupper, sizeof proclineupper, processLine);
    Upper(buflineupper);
    Upper(proclineupper);

    char b[sizeof BufferLine];
    CopyText(b, sizeof b, BufferLine);
    char* bw[9] = {};
    // The first nine words have fixed places: name at 1, type at 2, host at 3, then size, neutral
    // flag, the kept word, buffer number and total connections.
    if (separate_words(bw, 9, b) < 9)
        return fail();
    CopyText(BufferName, sizeof BufferName, bw[1]);
    // Only the buffer's host goes through the aliases; the process host below is taken as written.
    const CMS_HOST_ALIAS_ENTRY* alias = cms_check_for_host_alias(bw[3]);
    CopyText(BufferHost, sizeof BufferHost, alias ? alias->host : bw[3]);
    long neutralWord = 0;
    if (!Number(bw[4], &size) || size < 0 || !Number(bw[5], &neutralWord) ||
        !Number(bw[6], &buffer_kept) || !Number(bw[7], &buffer_number) ||
        !Number(bw[8], &total_connections) || total_connections < 0)
        return fail();
    neutral = neutralWord != 0 ? 1 : 0;

    char kind[sizeof BufferLine];
    CopyText(kind, sizeof kind, bw[2]);
    Upper(kind);
    // Phantom is the one buffer type accepted, in upper or lower case.
    if (std::strcmp(kind, "PHANTOM") != 0)
        return fail();
    isPhantom = 1;
    char u[sizeof buflineupper];
    CopyText(u, sizeof u, buflineupper);
    char* uw[32] = {};
    const int options = separate_words(uw, 32, u);
    if (options < 8)
        return fail();
    // Index 8 is the total connections word, already proved to be a number, so it matches no
    // option. Words past the 32nd are not looked at.
    for (int i = 8; i < options; ++i) {
        const char* w = uw[i];
        const char* v = nullptr;
        if (std::strcmp(w, "QUEUE") == 0) {
            queuing_enabled = 1;
        } else if (std::strcmp(w, "DIAG") == 0) {
            enable_diagnostics = 1;
        } else if (std::strcmp(w, "SPLIT") == 0) {
            split_buffer = 1;
        } else if (std::strcmp(w, "DISP") == 0) {
            neutral_encoding_method = CMS_DISPLAY_ASCII_ENCODING;
        } else if (std::strcmp(w, "ASCII") == 0) {
            neutral_encoding_method = CMS_ASCII_ENCODING;
        } else if (std::strcmp(w, "XDR") == 0) {
            neutral_encoding_method = CMS_XDR_ENCODING;
        } else if ((v = OptionValue(w, "STCP="))) {
            // Must be tested before TCP=, because "STCP=5005" also contains "TCP=5005" and would
            // be taken as type 2.
            remote_port_type = 3;
            remote_port = std::strtol(v, nullptr, 0);
        } else if ((v = OptionValue(w, "TCP="))) {
            remote_port_type = 2;
            remote_port = std::strtol(v, nullptr, 0);
        } else if ((v = OptionValue(w, "UDP="))) {
            remote_port_type = 4;
            remote_port = std::strtol(v, nullptr, 0);
        } else if ((v = OptionValue(w, "VERSION="))) {
            min_compatible_version = std::strtod(v, nullptr);
        } else if ((v = OptionValue(w, "SUBDIV="))) {
            long n = 0;
            // No subdivision count below one: it divides the buffer.
            if (!Number(v, &n) || n < 1)
                return fail();
            total_subdivisions = static_cast<int>(n);
            // Rounded down to a multiple of 4: size 1000 in 3 parts gives 333, then 332.
            subdiv_size = (size / n) - (size / n) % 4;
        } else if ((v = OptionValue(w, "ENC_MAX_SIZE="))) {
            enc_max_size = std::strtoul(v, nullptr, 0);
        } else if (std::strcmp(w, "CONFIRM_WRITE") == 0) {
            confirm_write = 1;
        } else if (std::strcmp(w, "FORCE_RAW") == 0) {
            force_raw = 1;
        } else if (std::strcmp(w, "AUTOCNUM") == 0) {
            autoCnum = 1;
        }
    }

    char p[sizeof ProcessLine];
    CopyText(p, sizeof p, ProcessLine);
    char* pw[10] = {};
    const int words = separate_words(pw, 10, p);
    // AUTOCNUM on the buffer line means the connection number word is absent, which is why the
    // options are read first. The split stops at ten, so further words, such as the default
    // markers, do no harm to a ten-word line.
    if (words != (autoCnum ? 9 : 10))
        return fail();
    CopyText(ProcessName, sizeof ProcessName, pw[1]);
    CopyText(ProcessHost, sizeof ProcessHost, pw[4]);
    long serverFlag = 0;
    long masterFlag = 0;
    if (!Number(pw[6], &serverFlag) || !Number(pw[8], &masterFlag))
        return fail();
    if (std::strcmp(pw[7], "INF") == 0)
        timeout = -1.0;
    else
        timeout = std::strtod(pw[7], nullptr);
    is_a_master = masterFlag != 0 ? 1 : 0;
    if (!autoCnum) {
        // Numbers run from 0 to total_connections - 1: with 4 connections, 3 is accepted and 4 is
        // a fault.
        if (!Number(pw[9], &connection_number) || connection_number < 0 ||
            connection_number >= total_connections)
            return fail();
    }

    // The caller's sign overrides the line; with 0 the line decides, and only the value 1 makes a
    // server. A REMOTE or PHANTOM type below can still take the role away.
    if (setToServer < 0)
        isserver = 0;
    else if (setToServer > 0)
        isserver = 1;
    else
        isserver = serverFlag == 1 ? 1 : 0;

    char processKind[sizeof ProcessLine];
    CopyText(processKind, sizeof processKind, pw[3]);
    Upper(processKind);
    // A forced mode skips the type word altogether, so even an unknown type passes and the server
    // role stays as set above.
    if (cms_connection_mode == 2) {
        isRemote = 1;
    } else if (cms_connection_mode == 1) {
        isLocal = 1;
    } else if (std::strcmp(processKind, "REMOTE") == 0) {
        isRemote = 1;
        isserver = 0;
    } else if (std::strcmp(processKind, "LOCAL") == 0) {
        isLocal = 1;
    } else if (std::strcmp(processKind, "AUTO") == 0) {
        if (hostname_matches_bufferline(BufferLine))
            isLocal = 1;
        else
            isRemote = 1;
    } else if (std::strcmp(processKind, "PHANTOM") == 0) {
        isPhantomConnection = 1;
        isPhantom = 1;
        isserver = 0;
    } else {
        return fail();
    }

    // The letters are matched in upper case only, and "RW" grants both. A server gets both
    // whatever the word says.
    read_permission_flag = std::strchr(pw[5], 'R') ? 1 : 0;
    write_permission_flag = std::strchr(pw[5], 'W') ? 1 : 0;
    if (isserver)
        read_permission_flag = write_permission_flag = 1;
    // Overrides any port type taken from the buffer line's options.
    if (std::strstr(ProcessLine, "serialPortDevName="))
        remote_port_type = 1;

    // 0 means that no version was named and counts as current in the tests below.
    const double v = min_compatible_version;
    if (v > 0.0 && v < 3.44)
        total_subdivisions = 1;
    // A buffer is either a queue or split in halves, not both.
    if (queuing_enabled && split_buffer)
        return fail();
    // Plain ASCII survives only for a named version up to 3.39; otherwise it becomes display
    // ASCII.
    if (neutral_encoding_method == CMS_ASCII_ENCODING && (v > 3.39 || v <= 0.0))
        neutral_encoding_method = CMS_DISPLAY_ASCII_ENCODING;
    if (v >= 0.000001 && v <= 3.71)
        enable_diagnostics = 0;

    // Comes after the last change to the settings. Error statuses are negative, so diagnostics are
    // set up only if opening left none.
    open();
    if (enable_diagnostics && status >= 0)
        setup_diag_proc_info();
}
