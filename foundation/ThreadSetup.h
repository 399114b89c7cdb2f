#pragma once
// Helpers that make the program's threads behave alike.

#include <cstdint>

// Sorts like qsort. Kept for callers that sort an array other threads may
// reach: they hold LockMT for the sort. Sorting a private array needs no lock,
// so callers with their own data use std::sort directly.
void qsortMT(void* base, uint64_t count, uint64_t size, int (*compare)(const void*, const void*));

// Round-to-nearest and cleared floating-point exceptions: the state all numeric
// code assumes. First call of every thread procedure (platform threads do it).
void InitThread8087();

// The host name (at most 29 characters) in szLocalComputerName; false and an
// empty name when it cannot be read. Main thread, once at start.
bool InitLocalComputerName();
extern char szLocalComputerName[30];
