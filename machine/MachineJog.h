#pragma once
// Moves outside a program: jog steps, blocking slow moves to a point, and the
// homing procedures that find the limit switches, set the machine origin and
// bring Z to its safe height. Built from the command layer's commands, each
// sent with Lock_Q710 held around one dispatch.
//
// Units: steps (10,000 per inch) and steps per second.
//
// Thread safety: each operation blocks its calling thread (user-interface or
// program thread) until the machine is in position; Jogging keeps jog and slow
// moves from running twice at once.

#include <atomic>
#include <cstdint>

extern int32_t HomeZ_Coord; // steps, Z where the Z switch was found
extern bool fHomeZ_Coord;   // HomeZ_Coord is known
extern int32_t HomeZ_Delta; // steps, change of the Z reading when the Z origin was set

// Moves.
int JogMove(int dx, int dy, int dz, int rate);
int CNCMachineSlowMove(int x, int y, int z, int rate, int, bool absolute);
int CNCMachineGotoXY(int x, int y, int z, int rate, int);
int CNCMachineSlowMoveXY(int x, int y, int dz, int rate, int);
int CNCMachineSlowMove_HomePos(int dx, int dy, int dz, int rate);

// Home position in steps (the simulator's negative travel limits in X and Y).
int Get_Home_Position_X();
int Get_Home_Position_Y();
int Get_Home_Position_Z();

// Homing.
bool HomeXY();
bool HomeX();
bool HomeY();
bool HomeZ(bool);
bool SetHomeX0(int x);
bool SetHomeY0(int y);
bool SetHomeZ0(int z, bool);
bool CNCMachineFindHome(int dx, int dy, int dz, int fastRate, int slowRate, bool, bool, bool);
bool CNCMachineReleaseLimitSwitch();
bool MoveToHomePos_Z(bool force);
bool MoveToHomePos_Z_plus(int dz);
bool FixZPlusPosition();
bool HardHomeX(bool moveZ);
bool HardHomeY(bool moveZ);
bool HardHomeXplus(bool moveZ);
bool HardHomeYplus(bool moveZ);
bool HardHome(int dx, int dy);
