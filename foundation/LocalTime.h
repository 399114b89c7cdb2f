#pragma once
// The local date and time that texts, stamps and file names show. One source,
// so that tests can fix the moment.
//
// Thread safety: LocalNow may be called from any thread; the source is set
// only while no other thread asks.

namespace meridal {

struct LocalDateTime {
    int year;   // e.g. 2022
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute; // 0..59
    int second; // 0..60
};

LocalDateTime LocalNow();

using LocalTimeSource = LocalDateTime (*)();
// Replaces the system's local time; null restores it.
void SetLocalTimeSourceForTest(LocalTimeSource source);

} // namespace meridal
