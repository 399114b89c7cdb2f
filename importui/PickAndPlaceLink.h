#pragma once
// The previews' way to the placement-list reader, which lives in a library
// above this one and installs these at start-up. Until it does, a placement
// list does not load.
//
// Threads: installed once on the main thread before any preview loads.

#include <cstdint>
#include <string>

class TPickAndPlaceClass;

namespace meridal {

struct PICK_AND_PLACE_LINK {
    // A list for the file; mirror bit 0 negates X, bit 1 Y. Owned by the caller.
    TPickAndPlaceClass* (*Create)(const char* path, uint8_t mirror) = nullptr;
    bool (*Process)(TPickAndPlaceClass* list) = nullptr;
    bool (*IsValidPNP)(TPickAndPlaceClass* list) = nullptr;
    // Drops the records and reads the file again with new mirror bits.
    bool (*ApplyMirror)(TPickAndPlaceClass* list, uint8_t mirror) = nullptr;
    // Extents of the component mid points, inches, file orientation (Y up).
    void (*Extents)(TPickAndPlaceClass* list, double* minX, double* maxX, double* minY,
                    double* maxY) = nullptr;
    void (*Destroy)(TPickAndPlaceClass* list) = nullptr;
    // After a Process that took nothing: the reader's reason, as the import
    // gives it, when the file is a placement list that cannot be taken (a
    // CSV header without components among them); empty for a file that is
    // no list at all. Optional.
    std::string (*Refusal)(TPickAndPlaceClass* list) = nullptr;
};
PICK_AND_PLACE_LINK& PickAndPlaceLink();
// All entries installed.
bool PickAndPlaceLinked();

} // namespace meridal
