#pragma once
// The text of a DXF file made ready for dxflib, and what a walk over its
// group codes learns before any entity is read.
//
// dxflib reads a line into a fixed buffer of 1,024 bytes and never gets past
// a longer one, ends lines at LF only, and takes a number wherever its text
// stops fitting ("1,9e9" as 1.9e9, "1.5xyz" as 1.5, "0x10" as 0). So the
// walk reads the lines itself (ended by LF, CR LF or a CR alone, of any
// length), checks every group code and every number where the drawing takes
// it, and rewrites the text in place into short LF lines: codes and numbers
// without the blanks around them, a text value of 1,024 bytes or more cut
// to 1,000 and marked with a hash of the whole (names that differ stay
// apart; a layer name is cut to 255 anyway). A value that is not wholly a
// number refuses the drawing with its line where the drawing takes it (an
// entity that is drawn, a header variable the units come from), and is
// warned of elsewhere. Entities the reading does not draw are named with
// their line. The LINEs and LWPOLYLINEs of the ENTITIES section, the bulk of
// a big drawing, are read here and cut out of the text (dxflib would make a
// stream and a buffer for each of their numbers).
//
// Threads: any (no shared state).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "importers/DxfDrawing.h"

struct DxfTextFacts {
    // The last line of a text cut short before its "0 / EOF" pair; 0 when
    // it ends as it should.
    int32_t endsEarly = 0;
    // Every name after a 0 code, in file order (the EOF marker aside).
    std::vector<DxfEntityMark> entities;
    // What the user must be told of the text, by line.
    std::vector<DxfWarning> warnings;
    // The LINEs and LWPOLYLINEs of the ENTITIES section, cut out of the text.
    DxfPreReadSet preRead;
};

// Rewrites text in place (what follows the "0 / EOF" pair is cut off, as it
// is no drawing's and was never checked) and fills facts; false, with the
// line and the reason in why, when the text is refused. name is only for the
// debug log. inchesPerUnit: the unit the numbers are checked in (the finest a
// drawing may be in, as the header's unit may be wrong).
bool PrepareDxfText(std::string& text, const char* name, double inchesPerUnit, std::string& why,
                    DxfTextFacts& facts);
