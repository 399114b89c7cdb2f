/*
 * Keeps one process-wide record of the kernel release, filled under versionMutex at first use and
 * again by GetOSVersionInfo. The Windows predicates that go through Current or Old have fixed
 * answers and only make sure that the record exists. Questions about rights go to the platform
 * layer.
 */
#include "foundation/SystemVersion.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Folders.h"
#include "platform/SystemReads.h"

OS_VERSION_RECORD osVerInfo;
uint32_t dwOSVersionInfo = 0;
bool fIsWin64 = false;
bool fIsWin64_Set = false;

namespace {

std::mutex versionMutex;

// Reads the leading number of text from pos and moves pos past it and one
// following separator.
uint32_t NextNumber(const std::string& text, std::size_t& pos) {
    uint32_t n = 0;
    // For "6.1.0-18-amd64" three calls give 6, 1 and 0. A character other than a dot after a
    // number moves pos to the end, so "6.1-rc3" gives 6, 1 and then 0.
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc())
        return 0;
    pos = static_cast<std::size_t>(end - text.data());
    if (pos < text.size() && text[pos] == '.')
        ++pos;
    else
        pos = text.size();
    return n;
}

void Fetch() {
    OS_VERSION_RECORD r;
    // The caller holds versionMutex, which is not recursive, so no lock is taken here. 64
    // characters and the zero fill release exactly.
    const std::string release =
        meridal::platform::CutSystemValue(meridal::platform::SystemKernelRelease(), 64);
    std::memcpy(r.release, release.c_str(), release.size() + 1);
    std::size_t pos = 0;
    r.major = NextNumber(release, pos);
    r.minor = NextNumber(release, pos);
    r.build = NextNumber(release, pos);
    // Must not be 0: EnsureFetched takes a zero dwOSVersionInfo as a record not fetched yet.
    r.platformId = 2;
    osVerInfo = r;
    dwOSVersionInfo = r.platformId;
}

void EnsureFetched() {
    std::lock_guard<std::mutex> lock(versionMutex);
    if (dwOSVersionInfo == 0)
        Fetch();
}

// The system stands for a current one of the family: every "at least"
// predicate holds, every "exactly an old one" predicate fails.
bool Current() {
    EnsureFetched();
    return true;
}
bool Old() {
    EnsureFetched();
    return false;
}

} // namespace

int GetOSVersionInfo() {
    std::lock_guard<std::mutex> lock(versionMutex);
    Fetch();
    return 1;
}

bool IsWinNT() { return Current(); }
bool IsWin95() { return Old(); }
bool IsWinNT4() { return Old(); }
bool IsWin2000() { return Current(); }
bool IsWinXP() { return Old(); }
bool IsWin2003() { return Old(); }
bool IsWinXP_plus() { return Current(); }
bool IsWinPreVista() { return Old(); }
bool IsWinVista() { return Current(); }
bool IsWin7() { return Current(); }
bool IsWin8() { return Current(); }
bool IsWin81() { return Current(); }
bool IsWin10() { return Current(); }
bool IsWin11() { return Old(); }
bool IsReallyVista() { return true; }

bool IsWin64() {
    std::lock_guard<std::mutex> lock(versionMutex);
    // The answer is set on the first call and then comes from the flag pair.
    if (!fIsWin64_Set) {
        fIsWin64 = true;
        fIsWin64_Set = true;
    }
    return fIsWin64;
}

bool IsElevated(uint32_t* value) {
    const bool elevated = meridal::platform::IsElevated();
    if (value)
        *value = elevated ? 1 : 0;
    return elevated;
}

bool GetElevationType(uint32_t* value) {
    if (value)
        *value = 0;
    return false;
}

bool IsActiveUAC() {
    return IsReallyVista() && !IsElevated(nullptr);
}
