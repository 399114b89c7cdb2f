#pragma once
// The page-bitmap queue: pages from the virtual printer's spool watcher and
// from rich text wait here until the main window's printer timer takes them,
// oldest first, one at a time.
//
// Thread safety: any thread. Every multi-step use holds the queue's own lock;
// the count is read without it as a quick empty test.

#include <cstdint>

#include "project/CNCObject.h"

namespace meridal {

// Creates the queue if there is none; true when a queue exists.
bool InstallArrayBitmapQueue();
// Erodes the page by one pixel and appends it after every queued page. True:
// the queue owns page->Bits. False (no queue, no memory): the caller keeps them.
bool Add2ArrayBitmapQueue(MERID_BITMAP_INFO_STRUCT* page);
// Moves the oldest page into out; the caller then owns out->Bits. False (out
// untouched) when there is no queue or it is empty.
bool GetArrayBitmapQueueItem(MERID_BITMAP_INFO_STRUCT* out);
// Pages queued; 0 without a queue.
int32_t GetArrayBitmapQueueItems();
// Frees every queued page and the queue; true (also when there was none).
bool UnInstallArrayBitmapQueue();

// Longest time the queue's lock was held by an append, in nanoseconds, since
// the last reset (measurement for the benchmark and tests).
uint64_t ArrayBitmapQueueLongestLockNs();
void ResetArrayBitmapQueueLockTiming();

} // namespace meridal
