#pragma once
// The system's version record and the predicates on it and on the rights of
// the process. The record holds the kernel release; the predicates answer as
// the current system they stand for, so none of the old-system paths runs.
//
// Thread safety: any thread; the record is fetched once (the first fetch is
// guarded).

#include <cstdint>

struct OS_VERSION_RECORD {
    uint32_t major = 0; // kernel release numbers ("6.1.0-18-amd64" -> 6, 1, 0)
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0; // 2: the current family
    char release[65] = {};   // the whole release text
};

extern OS_VERSION_RECORD osVerInfo;
// 0 until the record was fetched, then its platform id.
extern uint32_t dwOSVersionInfo;
extern bool fIsWin64;
extern bool fIsWin64_Set;

// Fetches the record again; 1.
int GetOSVersionInfo();

bool IsWinNT();
bool IsWin95();
bool IsWinNT4();
bool IsWin2000();
bool IsWinXP();
bool IsWin2003();
bool IsWinXP_plus();
bool IsWinPreVista();
bool IsWinVista();
bool IsWin7();
bool IsWin8();
bool IsWin81();
bool IsWin10();
bool IsWin11();
bool IsWin64();
bool IsReallyVista();

// Elevated = the effective user is the super-user; *value (may be null) gets 1
// or 0.
bool IsElevated(uint32_t* value);
// There is no elevation type here: false, *value (may be null) 0.
bool GetElevationType(uint32_t* value);
// The account-control mode is on for every user but the super-user.
bool IsActiveUAC();
