#pragma once
// Channel configuration files: every buffer is described by one buffer line
// ("B name kind host size neutral n number connections options...") and each
// process's use of it by one process line ("P process buffer kind host
// access server timeout master [connection]"). This file caches such files,
// finds the two lines of a buffer and process (with the "default" process
// lines as fallbacks), keeps host aliases and the forced connection mode.
//
// Words are separated by white space; numbers take an automatic base
// (decimal, 0x hexadecimal, leading 0 octal). No transport exists, so no
// configuration creates a buffer: cms_config answers 0 only for a remote
// STCP buffer, and then too leaves the buffer pointer as it was.
//
// Threads: one thread. The loading flag refuses re-entry; it is no lock.

#include <cstdint>

class CMS;
class LinkedList;

struct CONFIG_SEARCH_STRUCT {
    // 1 both lines found; 2 file not opened; 3 buffer line found, process
    // line missing; 4 buffer line missing; 5 process kind "AUTO" met before
    // the buffer line.
    int32_t bufline_found = 0;
    int32_t bufline_number = -1;
    int32_t procline_found = 0;
    int32_t procline_number = -1;
    int32_t result = 0;
    const char* bufname = nullptr;
    const char* bufname_for_proc = nullptr;
    const char* procname = nullptr;
    const char* filename = nullptr;
    char buffer_line[200] = {};
    char proc_line[200] = {};
    char buffer_type[200] = {};
    char proc_type[200] = {};
};

// A cached file: its lines (copies, comments left out) and its name.
struct CONFIG_FILE_INFO {
    LinkedList* lines;
    char file_name[80];
};

int load_nml_config_file(const char* file);
int unload_nml_config_file(const char* file);
CONFIG_FILE_INFO* get_loaded_nml_config_file(const char* file);
int unload_all_nml_config_file();
void find_proc_and_buffer_lines(CONFIG_SEARCH_STRUCT* search);
// The first buffer line of the buffer, valid until the next call; null when
// there is none.
const char* get_buffer_line(const char* bufname, const char* file);
// The search of cms_config with its "default" fallbacks, which rewrite the
// process line found; the search's result.
int cms_config_search(CONFIG_SEARCH_STRUCT* search);
int cms_config(CMS** cms, const char* bufname, const char* procname, const char* file,
               int setToServer = 0, int setToMaster = 0);
int cms_create_from_lines(CMS** cms, const char* bufferLine, const char* processLine,
                          int setToServer = 0, int setToMaster = 0);
int cms_create(CMS** cms, const char* bufferLine, const char* processLine, const char* bufferKind,
               const char* processKind, int setToServer = 0, int setToMaster = 0);
int cms_copy(CMS** dest, CMS* source, int setToServer = 0, int setToMaster = 0);
// Every host counts as this host.
int hostname_matches_bufferline(const char* bufferLine);

struct CMS_HOST_ALIAS_ENTRY {
    char host[64];
    char alias[64];
};
extern LinkedList* cmsHostAliases;
// The entry whose alias is name (first 64 characters), or null.
CMS_HOST_ALIAS_ENTRY* cms_check_for_host_alias(const char* name);
int nmlSetHostAlias(const char* host, const char* alias);
void nmlClearHostAliases();

// 0 normal, 1 force local, 2 force remote.
extern int32_t cms_connection_mode;
void nmlAllowNormalConnection();
void nmlForceLocalConnection();
void nmlForceRemoteConnection();

void set_default_nml_config_file(const char* file);
const char* get_default_nml_config_file();

// Splits text at white space into at most maxWords words, writing the word
// ends into text; words[i] point into it. Returns the number of words.
int separate_words(char** words, int maxWords, char* text);
