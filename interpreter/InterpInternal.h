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

// Every parameter write goes through here, so that a loop can tell a pass
// that changed something from one that changed nothing. Values compare by
// their bits: -0 and 0, or two NaNs, behave differently in expressions.
inline void SetParameter(setup_struct* s, int index, double value) {
    if (std::bit_cast<uint64_t>(s->parameters[index]) != std::bit_cast<uint64_t>(value))
        ++s->parameter_changes;
    s->parameters[index] = value;
}

} // namespace meridal::interp_detail
