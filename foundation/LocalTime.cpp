/*
 * Gives the local time from a replaceable source, or from the system clock when none is set.
 */
#include "foundation/LocalTime.h"

#include <atomic>
#include <ctime>

namespace meridal {

namespace {
std::atomic<LocalTimeSource> g_source{nullptr};
} // namespace

LocalDateTime LocalNow() {
    if (const LocalTimeSource source = g_source.load())
        return source();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SetLocalTimeSourceForTest(LocalTimeSource source) {
    g_source.store(source);
}

} // namespace meridal
