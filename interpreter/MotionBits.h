#pragma once
// Bits of the controller status's motionFlags and of the joints' flags,
// shared by the command handler and the controller cycle.

#include <cstdint>

#include "interpreter/MotionController.h"

namespace meridal::motionbits {

inline constexpr uint16_t kEnabled = 0x01;
inline constexpr uint16_t kInPosition = 0x02;
inline constexpr uint16_t kCoordinated = 0x04;
inline constexpr uint16_t kError = 0x08;
inline constexpr uint16_t kTeleop = 0x10;

inline constexpr uint16_t kJointEnabled = 0x0001;
inline constexpr uint16_t kJointActive = 0x0002;
inline constexpr uint16_t kJointInPosition = 0x0004;
inline constexpr uint16_t kJointError = 0x0008;
inline constexpr uint16_t kJointLimits = 0x00F0;
inline constexpr uint16_t kJointHomed = 0x0400;

inline bool Has(uint16_t bits) {
    return (emcmotStatus.motionFlags & bits) != 0;
}

} // namespace meridal::motionbits
