#pragma once
// Shorthands of the interpreter's sources (not for other modules).

#include <bit>
#include <cstdint>

#include "interpreter/Interp.h"
#include "interpreter/InterpErrors.h"

// One-line checks: a failing condition returns its code (recording where).
#define CHKS(bad, code)                                                                            \
    do {                                                                                           \
        if (bad)                                                                                   \
            return meridal::InterpFail(code);                                                      \
    } while (0)
// A callee's error passes on with an entry on the call-name stack.
#define ERP(call)                                                                                  \
    do {                                                                                           \
        const int erp_status_ = (call);                                                            \
        if (erp_status_ != INTERP_OK)                                                              \
            return pass(erp_status_);                                                              \
    } while (0)

namespace meridal::interp_detail {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kPi2 = kPi / 2.0;
inline constexpr double kTinyDistance = 1e-7;

// Program unit factor: program units to millimetres.
inline double UnitFactor(int lengthUnits) {
    return lengthUnits == 1 ? 25.4 : lengthUnits == 3 ? 10.0 : 1.0;
}

// The checks before every move: the machine position a move to the program
// point (x, y, z) leads to, with the coordinate system, the G92 offsets and
// the tool length offset added, lies within the table's reach on each axis;
// NCE_MOVE_BEYOND_MACHINE otherwise. An axis word is checked as it is read,
// but incremental moves, offsets and cycle repeats carry a program past the
// table from words that are each within it.
int CheckReach(const setup_struct* s, double x, double y, double z);
// The same for every point of an arc in the active plane (first, second and
// linear axis as the plane maps them), from its start round its centre to
// its end in the direction of turn, as the canonical layer runs it: an arc
// that ends at its start is a whole turn. The centre itself is no position.
int CheckArcReach(const setup_struct* s, double start1, double start2, double end1, double end2,
                  double center1, double center2, int turn, double end3);
// A feed rate in program units per minute that a machine can run;
// NCE_FEED_RATE_BEYOND_MACHINE otherwise.
int CheckFeedRate(double rate, int lengthUnits);

// Every parameter write goes through here, so that a loop can tell a pass
// that changed something from one that changed nothing. Values compare by
// their bits: -0 and 0, or two NaNs, behave differently in expressions.
// A well-mixed 64-bit value of a parameter's number and value bits.
inline uint64_t ParameterEntryHash(int index, uint64_t bits) {
    uint64_t x = bits ^ (static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline void SetParameter(setup_struct* s, int index, double value) {
    const uint64_t before = std::bit_cast<uint64_t>(s->parameters[index]);
    const uint64_t after = std::bit_cast<uint64_t>(value);
    if (before != after) {
        ++s->parameter_changes;
        s->parameter_hash ^= ParameterEntryHash(index, before) ^ ParameterEntryHash(index, after);
    }
    s->parameter_written_at[index] = ++s->parameter_clock;
    s->parameters[index] = value;
}

} // namespace meridal::interp_detail
