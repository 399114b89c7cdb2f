#pragma once
// The drill tool table of the running system, held here, below the main
// window and the tool tables, so that both reach the one pointer: the main
// window creates it at start and frees it at shutdown, the tool tables and
// the program writers fill and read it (tooltables/DrillToolTable.h).
//
// Thread safety: main thread only.

class Tarray;

// DRILL_TOOL_INFO items (512 bytes), ascending keys, growth step 1000; null
// until first created.
extern Tarray* ArrayDrillToolTable;
