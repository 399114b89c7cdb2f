#pragma once
// The RS-274-D part of an import profile: the number format a Gerber file
// without aperture definitions is read with, and the aperture list that
// completes such files. A plain record: lower libraries may include it.

#include <cstdint>

struct EXT_DEF_APP_INFO_STRUCT {
    // The aperture list file of the profile (kept in memory only; the
    // profile file does not store it). Empty: none.
    char Name[261];
    uint8_t Defined;  // 1 once the profile was read, written or accepted
    uint8_t Inch;     // 1 inch, 0 millimetre
    uint8_t Absolute; // 1 absolute, 0 incremental
    int32_t IntDigits;
    int32_t DecDigits;
    char ZeroOmission; // 'L' leading zeros omitted, 'T' trailing, 'D' none
};
