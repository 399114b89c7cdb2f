#pragma once
// A line of a job step in the progress window's log pane: "<head> ... " with
// the live percentage field and the object's name. It ends once, as
// "Cancelled" after a Stop or at 100 % with the elapsed time; a step that
// returns early ends it when the entry goes out of scope.
//
// Thread safety: one entry belongs to one worker; the pane takes posts from
// any thread.

#include <cstdint>

#include "foundation/Console.h"
#include "foundation/Progress.h"
#include "platform/Clock.h"

namespace meridal {

class JobLogEntry {
public:
    JobLogEntry(const char* head, const char* name)
        : key_(get_tty_key2()), start_(platform::NowMs()) {
        char keyText[17];
        SetProgressInfo(key_, 0);
        DumpProgress("%s ... %s%s ('%s')\n", head ? head : "", "\x04\x04\x04\x04",
                     Key2Type2Ascii(key_, keyText), name ? name : "");
    }
    ~JobLogEntry() { End(); }
    JobLogEntry(const JobLogEntry&) = delete;
    JobLogEntry& operator=(const JobLogEntry&) = delete;

    // An intermediate percentage with the time so far.
    void Progress(int percent) const { SetProgressInfo(key_, percent, Elapsed()); }
    void End() {
        if (ended_)
            return;
        ended_ = true;
        if (fGlobalCancel.load(std::memory_order_acquire))
            SetProgressInfo(key_, "Cancelled", 2);
        else
            SetProgressInfo(key_, 100, Elapsed());
    }
    uint64_t Key() const { return key_; }

private:
    double Elapsed() const { return static_cast<double>(platform::NowMs() - start_); }
    uint64_t key_;
    uint64_t start_;
    bool ended_ = false;
};

} // namespace meridal
