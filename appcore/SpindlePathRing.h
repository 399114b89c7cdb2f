#pragma once
// The spindle path's ring: the positions the controller reports, queued on
// any thread until the heartbeat moves them into the path on the desk. The
// main window makes it with itself and frees it at close; the machine side
// writes and reads it.
//
// Thread safety: the ring takes its own lock; Install_fifo_Pixel3D and
// UnInstall_fifo_Pixel3D on the main thread, while no report comes in.

class TFIFOClass;

extern TFIFOClass* fifo_Pixel3D; // spindle path, 12-byte records; owned here

// Makes the ring, or empties the one there is.
bool Install_fifo_Pixel3D();
void UnInstall_fifo_Pixel3D();
