// The interpreter's public interface and the reading of a line into a block:
// files and texts, normalisation, the word readers and numbers.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "interpreter/Canon.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/InterpInternal.h"

// Turns lines of G-code, from a file or handed in as text, into a parsed block and carries that
// block out. A line goes through read_text(), which fetches and normalises it, then parse_line(),
// which resets the block and sends each word by its first letter through a table of reader
// methods; execute() then acts on the block. The state lives in the one static _setup, so a read()
// and the execute() after it work on the same block1. The parameters have to be in place before
// init(), which takes the coordinate system and offsets from them, and init() closes an open file,
// so open() comes after it. Methods return INTERP_OK or another status, and the check macros leave
// a method early on an error.
Interp interp;

namespace {

// Value initialisation zeroes the state, so no file is open and every parameter is 0. Only the
// programmed X and Y need a marker, because 0 would pass for a real position.
setup_struct StartState() {
    setup_struct s{};
    s.program_x = UNKNOWN;
    s.program_y = UNKNOWN;
    return s;
}

// Tests a fixed set of characters rather than calling isspace, so the answer does not depend on
// the locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Shortens the text in place from its end; a text of nothing but blanks becomes empty, which
// open() relies on to pass over blank lines.
void TrimTrailingBlanks(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1]))
        text[--n] = 0;
}

// Reads one file line of at most 254 characters into buffer (of at least
// INTERP_LINELEN characters), without its line end (LF, CR LF or CR). 0 on
// success, -1 at end of file, 1 when the line did not fit; its rest has then
// been skipped. The stream belongs to the one interpreting thread.
int ReadFileLine(FILE* file, char* buffer) {
    // fgets finds the line end a block at a time, many times faster than a
    // character at a time, but does not say how much it read. The buffer is
    // filled with a non-zero byte first, so the last zero byte in it is the
    // end fgets wrote, even when the line itself holds zero bytes.
    std::memset(buffer, 1, INTERP_LINELEN);
    // Nothing was read, so the buffer still holds the filler bytes without an end; it is made an
    // empty string before the caller sees it.
    if (!fgets_unlocked(buffer, INTERP_LINELEN, file)) {
        buffer[0] = 0;
        return -1;
    }
    // The search runs backwards over the whole buffer: everything after the terminator is still
    // filler, so the first zero met from the back is the one fgets wrote, and n is the true count
    // of characters read.
    const char* end = static_cast<const char*>(memrchr(buffer, 0, INTERP_LINELEN));
    int n = static_cast<int>(end - buffer);
    // A CR alone ends a line too (old Macintosh tools write them): what
    // fgets read past it is the next line's, and goes back to the stream.
    for (const char* cr = static_cast<const char*>(std::memchr(buffer, '\r', n)); cr;
         cr = static_cast<const char*>(std::memchr(cr + 1, '\r', buffer + n - cr - 1))) {
        const int k = static_cast<int>(cr - buffer);
        // A CR that is last in the buffer is settled further down, where the character after it
        // can be looked at; a CR before LF is half of one line end.
        if (k + 1 >= n || buffer[k + 1] == '\n')
            continue;
        // For "G0", CR, "G1", LF fgets has read n = 6 characters and the CR is at k = 2, so the
        // stream goes back 6 - 2 - 1 = 3 characters and the next call starts at "G1". The file
        // position stays exact, which read() needs when it notes a line's offset.
        if (fseek(file, -static_cast<long>(n - k - 1), SEEK_CUR) != 0)
            break; // a stream that cannot go back reads the line whole
        buffer[k] = 0;
        return 0;
    }
    if (n > 0 && buffer[n - 1] == '\n') {
        // CR LF is one line end, as LF is: a line that fits with LF fits
        // with CR LF too.
        --n;
        if (n > 0 && buffer[n - 1] == '\r')
            --n;
        buffer[n] = 0;
        return 0;
    }
    // fgets stops early only at a line end or at the end of the file, and the line end was handled
    // above, so a buffer that is not full means the file is finished.
    if (n < INTERP_LINELEN - 1)
        return 0; // the last line, without a line end
    // The buffer is full and holds no LF. One more character decides whether a CR at its end
    // closes the line or the line is too long.
    int c = getc_unlocked(file);
    if (buffer[n - 1] == '\r') {
        // The line fitted: its CR (with an LF, or alone) ends it.
        if (c != '\n' && c != EOF)
            ungetc(c, file);
        buffer[n - 1] = 0;
        return 0;
    }
    // The tail is consumed through the next LF, so that the next call does not take it for a line
    // of its own.
    while (c != '\n' && c != EOF)
        c = getc_unlocked(file);
    return 1;
}

// Blanks on either side are allowed, other text is not: "  %  " counts as a program mark, "%1"
// does not.
bool IsLonePercent(const char* text) {
    while (IsBlank(*text))
        ++text;
    if (*text != '%')
        return false;
    ++text;
    while (IsBlank(*text))
        ++text;
    return *text == 0;
}

// Forgets the control flow state: the subroutine being defined, calls, skipping and the known
// labels. Labels belong to one program text, so they must not outlive it.
void ClearOwordState(setup_struct* s) {
    s->defining_sub = 0;
    s->doing_continue = 0;
    s->executed_if = 0;
    s->skipping_o = 0;
    s->call_level = 0;
    s->oword_labels = 0;
}

// Drops the last line in both its forms together with the control flow state. open(), close(),
// exit() and init() all go through here, so none of them leaves a skip or a call pending for the
// next program.
void ClearTexts(setup_struct* s) {
    s->linetext[0] = 0;
    s->blocktext[0] = 0;
    s->line_length = 0;
    ClearOwordState(s);
}

} // namespace

setup_struct Interp::_setup = StartState();

namespace meridal {
void ResetInterpForTest() {
    // The file is closed first, since the assignment below overwrites the only pointer to it.
    if (Interp::_setup.file_pointer)
        std::fclose(Interp::_setup.file_pointer);
    Interp::_setup = StartState();
}
} // namespace meridal

// ---- files and lines --------------------------------------------------------

int Interp::open(const char* path) {
    setup_struct& s = _setup;
    CHKS(s.file_pointer != nullptr, NCE_A_FILE_IS_ALREADY_OPEN);
    // Checked before anything is opened, because the path is copied with strcpy further down.
    CHKS(std::strlen(path) >= INTERP_LINELEN, NCE_FILE_NAME_TOO_LONG);
    // Binary: a line ends at LF; a CR before it is trailing white space.
    FILE* file = std::fopen(path, "rb");
    CHKS(file == nullptr, NCE_UNABLE_TO_OPEN_FILE);
    // The state owns the file from here on. An error in the lines below leaves it held, and a
    // further open() is refused until close() or init() has released it.
    s.file_pointer = file;
    char line[INTERP_TEXT_SIZE];
    // The lines passed over are counted, so that a first line too long is
    // told with its number as any later one is.
    s.sequence_number = 0;
    // Looks for the first line that is not blank, since that line alone decides whether the
    // program is framed by percent signs.
    for (;;) {
        const int got = ReadFileLine(file, line);
        CHKS(got < 0, NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN);
        ++s.sequence_number;
        CHKS(got > 0, NCE_COMMAND_TOO_LONG);
        TrimTrailingBlanks(line);
        if (line[0] != 0)
            break;
    }
    if (IsLonePercent(line)) {
        // The opening percent line stays consumed. Were it read again, read_text() would take it
        // for the closing one and end the program at once.
        s.percent_flag = 1;
        s.sequence_number = 1;
    } else {
        // The line just examined belongs to the program, so the file goes back to its start and
        // the line count to 0; read() then meets the blank lines and this line again and counts
        // them.
        std::fseek(file, 0, SEEK_SET);
        s.percent_flag = 0;
        s.sequence_number = 0;
    }
    std::strcpy(s.filename, path);
    s.backward_jumps = 0;
    s.stray_jumps = 0;
    ClearTexts(&s);
    return INTERP_OK;
}

// Can be called with no file open; the texts and the control flow state are then still cleared.
int Interp::close() {
    setup_struct& s = _setup;
    if (s.file_pointer) {
        std::fclose(s.file_pointer);
        s.file_pointer = nullptr;
    }
    ClearTexts(&s);
    return INTERP_OK;
}

// Clears only the texts and the control flow state. An open file, the modes and the parameters
// stay as they are.
int Interp::exit() {
    ClearTexts(&_setup);
    return INTERP_OK;
}

int Interp::reset() {
    return exit();
}

// Fills two copies of the line: raw_line as it was written, without trailing blanks if it came
// from the file, and line in the normalised form the word readers expect. Only lines from the file
// advance the sequence number; a command leaves it alone.
int Interp::read_text(const char* command, FILE* inport, char* raw_line, char* line, int* length) {
    setup_struct& s = _setup;
    if (command) {
        CHKS(std::strlen(command) >= INTERP_LINELEN, NCE_COMMAND_TOO_LONG);
        std::strcpy(raw_line, command);
        std::strcpy(line, command);
    } else {
        const int got = ReadFileLine(inport, raw_line);
        // Running out of lines is an error in either case, as a program has to end by its own
        // means; the flag only selects which ending the message asks for.
        if (got < 0)
            return meridal::InterpFail(s.percent_flag == 1
                                           ? NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN
                                           : NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN_OR_PROGRAM_END);
        // Counted before the length test, so that a line too long is reported under its own
        // number.
        ++s.sequence_number;
        if (got > 0) {
            // Both texts are emptied, so that the start of an oversized line is neither shown nor
            // parsed.
            raw_line[0] = 0;
            line[0] = 0;
            *length = 0;
            return meridal::InterpFail(NCE_COMMAND_TOO_LONG);
        }
        TrimTrailingBlanks(raw_line);
        std::strcpy(line, raw_line);
    }
    ERP(close_and_downcase(line));
    // Tested after normalisation, which has removed blanks, so a percent sign with spaces around
    // it ends the file too. It has this meaning only when the program also began with one.
    if (!command && line[0] == '%' && line[1] == 0 && s.percent_flag == 1)
        return INTERP_ENDFILE;
    // The parameter settings gathered from the previous line are dropped here, before the new line
    // is parsed; otherwise execute() would apply them again.
    s.parameter_occurrence = 0;
    *length = static_cast<int>(std::strlen(line));
    // A slash by itself leaves nothing to parse and is treated like an empty line.
    if (*length == 1 && line[0] == '/')
        *length = 0;
    // A leading slash is reported by the status and also stays in the text, where read_items()
    // steps over it.
    return line[0] == '/' ? INTERP_EXECUTE_FINISH : INTERP_OK;
}

int Interp::read(const char* text) {
    setup_struct& s = _setup;
    // The result of a probing move is fetched before any further line is read, and only once the
    // queue is empty. If it is not, the flag stays set and the next read() tries again.
    if (s.probe_flag) {
        CHKS(GET_EXTERNAL_QUEUE_EMPTY() == 0, NCE_QUEUE_IS_NOT_EMPTY_AFTER_PROBING);
        set_probe_data(&s);
        s.probe_flag = 0;
    }
    if (!text && !s.file_pointer)
        return INTERP_NOTHING_TO_READ;
    // Only a line that comes from the file has a place in it for a label to
    // go back to; a text handed in while a file is open would get the place
    // of the file's next line.
    if (s.file_pointer && !text)
        s.block1.line_offset = std::ftell(s.file_pointer);
    const int status = read_text(text, s.file_pointer, s.linetext, s.blocktext, &s.line_length);
    if (status == INTERP_ENDFILE) {
        // A trace line like the canonical layer's, so it goes where they go:
        // the debug log. On standard output it would land in the terminal a
        // user started the program from, and in the probe tool's move list.
        ErrorPrintf("END_OF_FILE\r");
        return INTERP_ENDFILE;
    }
    // INTERP_EXECUTE_FINISH only marks a line with a leading slash; such a line is parsed below
    // like any other and the status is handed back at the end.
    if (status != INTERP_OK && status != INTERP_EXECUTE_FINISH)
        return pass(status);
    if (s.line_length != 0) {
        ERP(parse_line(s.blocktext, &s.block1, &s));
    } else if (s.block1.o_type != O_none) {
        s.block1.o_type = O_none;
        s.block1.o_number += 1;
    }
    return status;
}

// Without a text it runs the block left by the last read(); with one it reads that first. A status
// other than INTERP_OK, which includes the one for a leading slash, is returned before anything is
// executed.
int Interp::execute(const char* text) {
    setup_struct& s = _setup;
    if (text) {
        const int status = read(text);
        if (status != INTERP_OK)
            return status;
    }
    // A block with an O number is control flow alone: it is handed over and nothing else of the
    // line is run.
    if (s.block1.o_number != 0) {
        ERP(convert_control_functions(&s.block1, &s));
        return INTERP_OK;
    }
    // Inside a part that control flow passes over, neither parameter settings nor words may take
    // effect.
    if (s.skipping_o)
        return INTERP_OK;
    // Settings found while parsing take effect only now, in the order they were stored and before
    // the block itself runs.
    for (int i = 0; i < s.parameter_occurrence; ++i)
        meridal::interp_detail::SetParameter(&s, s.parameter_numbers[i], s.parameter_values[i]);
    if (s.line_length == 0)
        return INTERP_OK;
    // The status is held back until the active codes and settings have been written, so these
    // lists show the state reached even when the block failed. INTERP_EXIT and
    // INTERP_EXECUTE_FINISH are results, not errors, and skip pass().
    const int status = execute_block(&s.block1, &s);
    write_g_codes(&s.block1, &s);
    write_m_codes(&s.block1, &s);
    write_settings(&s);
    if (status != INTERP_OK && status != INTERP_EXIT && status != INTERP_EXECUTE_FINISH)
        return pass(status);
    return status;
}

// ---- synchronisation and initialisation -------------------------------------

int Interp::synch() {
    // Overwrites the interpreter's idea of position, feed, speed, coolant, plane and units with
    // what the layer below reports. Needed whenever those may have changed without a block being
    // executed.
    setup_struct& s = _setup;
    s.control_mode = GET_EXTERNAL_MOTION_CONTROL_MODE();
    s.aa_current = GET_EXTERNAL_POSITION_A();
    s.bb_current = GET_EXTERNAL_POSITION_B();
    s.cc_current = GET_EXTERNAL_POSITION_C();
    s.current_x = GET_EXTERNAL_POSITION_X();
    s.current_y = GET_EXTERNAL_POSITION_Y();
    s.current_z = GET_EXTERNAL_POSITION_Z();
    s.current_slot = GET_EXTERNAL_TOOL_SLOT();
    s.feed_rate = GET_EXTERNAL_FEED_RATE();
    s.flood = GET_EXTERNAL_FLOOD() != 0 ? 1 : 0;
    s.length_units = GET_EXTERNAL_LENGTH_UNIT_TYPE();
    s.mist = GET_EXTERNAL_MIST() != 0 ? 1 : 0;
    s.plane = GET_EXTERNAL_PLANE();
    s.selected_tool_slot = GET_EXTERNAL_SELECTED_TOOL_SLOT();
    s.speed = GET_EXTERNAL_SPEED();
    s.spindle_turning = GET_EXTERNAL_SPINDLE();
    // Has to be set before load_tool_table(), which uses it as the bound of its loop.
    s.tool_max = INTERP_TOOL_MAX;
    s.traverse_rate = GET_EXTERNAL_TRAVERSE_RATE();
    ERP(load_tool_table());
    return INTERP_OK;
}

int Interp::load_tool_table() {
    setup_struct& s = _setup;
    CHKS(s.tool_max > INTERP_TOOL_MAX, NCE_TOOL_MAX_TOO_LARGE);
    // The bound is inclusive, so the table holds tool_max + 1 entries, slot 0 among them. Each is
    // reset to id 0 with zero offsets.
    for (int n = 0; n <= s.tool_max; ++n)
        s.tool_table[n] = CANON_TOOL_TABLE{0, 0.0, 0.0};
    return INTERP_OK;
}

int Interp::init() {
    using meridal::interp_detail::UnitFactor;
    setup_struct& s = _setup;
    // The canonical layer is set up before it is asked for its units, and the units are settled
    // before the offsets below are scaled by them.
    INIT_CANON();
    s.length_units = GET_EXTERNAL_LENGTH_UNIT_TYPE();
    USE_LENGTH_UNITS(s.length_units);
    // The small addition keeps a stored value just under a whole number from being cut down:
    // 1.99995 becomes 2.00005 and so 2. Parameters that were never loaded are 0 and fail the range
    // check, which is why restore_parameters() has to come first.
    const int k = static_cast<int>(s.parameters[5220] + 0.0001);
    CHKS(k < 1 || k > 9, NCE_COORDINATE_SYSTEM_INDEX_PARAMETER_5220_OUT_OF_RANGE);
    s.origin_index = k;
    const double units = GET_EXTERNAL_LENGTH_UNITS() * UnitFactor(s.length_units);
    const double angle = GET_EXTERNAL_ANGLE_UNITS();
    // Each coordinate system has a run of 20 numbers: system 1 has base 5220 and its offsets in
    // 5221 to 5226, system 9 has base 5380 and 5381 to 5386.
    const int base = 5200 + 20 * k;
    // The linear axes share one divisor and the rotary axes further down another, so each group of
    // stored offsets is converted by its own unit.
    s.axis_offset_x = s.parameters[5211] / units;
    s.axis_offset_y = s.parameters[5212] / units;
    s.axis_offset_z = s.parameters[5213] / units;
    s.origin_offset_x = s.parameters[base + 1] / units;
    s.origin_offset_y = s.parameters[base + 2] / units;
    s.origin_offset_z = s.parameters[base + 3] / units;
    // The layer below gets one combined offset per axis; the two parts are kept apart in the state
    // so that either can change by itself.
    SET_ORIGIN_OFFSETS(s.origin_offset_x + s.axis_offset_x, s.origin_offset_y + s.axis_offset_y,
                       s.origin_offset_z + s.axis_offset_z);
    SET_FEED_REFERENCE(2);
    s.aa_axis_offset = s.parameters[5214] / angle;
    s.bb_axis_offset = s.parameters[5215] / angle;
    s.cc_axis_offset = s.parameters[5216] / angle;
    s.aa_origin_offset = s.parameters[base + 4] / angle;
    s.bb_origin_offset = s.parameters[base + 5] / angle;
    s.cc_origin_offset = s.parameters[base + 6] / angle;
    // A program left open does not survive initialisation.
    if (s.file_pointer) {
        std::fclose(s.file_pointer);
        s.file_pointer = nullptr;
    }
    s.filename[0] = 0;
    s.control_mode = INTERP_EXACT_STOP;
    s.cutter_comp_side = INTERP_COMP_OFF;
    s.distance_mode = INTERP_DISTANCE_ABSOLUTE;
    s.feed_mode = INTERP_FEED_UNITS_PER_MINUTE;
    s.feed_override = 1;
    s.speed_override = 1;
    s.length_offset_index = 1;
    // Codes are held as ten times their number, so this is G80: no motion mode is active until a
    // program selects one.
    s.motion_mode = 800;
    s.percent_flag = 0;
    s.plane = CANON_PLANE_XY;
    s.probe_flag = 0;
    s.program_x = UNKNOWN;
    s.program_y = UNKNOWN;
    s.retract_mode = INTERP_RETRACT_R_PLANE;
    s.sequence_number = 0;
    s.speed_feed_mode = 0;
    s.tool_length_offset = 0.0;
    s.tool_table_index = 1;
    s.stack_index = 0;
    s.stack[0][0] = 0;
    ClearTexts(&s);
    // There is no block yet, so the entries that come from one are written as -1.
    write_g_codes(nullptr, &s);
    write_m_codes(nullptr, &s);
    write_settings(&s);
    // Comes last on purpose: values the layer below reports, such as the plane and the control
    // mode, replace the defaults set above.
    ERP(synch());
    return INTERP_OK;
}

int Interp::save_parameters(const char*, const double*) {
    return INTERP_OK;
}

namespace {

// Tells which parameters a parameter file may not leave out. The loop covers the nine coordinate
// systems, six axes each: 5221 to 5226, 5241 to 5246 and so on up to 5381 to 5386, the same places
// init() reads.
bool RequiredParameter(int k) {
    if ((k >= 5161 && k <= 5166) || (k >= 5181 && k <= 5186) || (k >= 5211 && k <= 5216) ||
        k == 5220)
        return true;
    for (int base = 5221; base <= 5381; base += 20)
        if (k >= base && k <= base + 5)
            return true;
    return false;
}

} // namespace

// Reads a parameter file in ascending order straight into the live array, filling gaps with 0.
// Before the first error everything read has already been stored, so a failure leaves the earlier
// entries changed. Errors break out of the loop instead of returning, so that the file is closed
// at the one exit.
int Interp::restore_parameters(const char* path) {
    FILE* file = std::fopen(path, "rb");
    CHKS(file == nullptr, NCE_UNABLE_TO_OPEN_FILE);
    double* pars = _setup.parameters;
    // Everything below k has been set. This one index catches wrong order, duplicates and gaps:
    // after 5161 it is 5162, so a second 5161 is smaller and is refused.
    int k = 0; // next parameter to be set
    char line[INTERP_TEXT_SIZE];
    int status = INTERP_OK;
    for (;;) {
        const int got = ReadFileLine(file, line);
        if (got < 0)
            break;
        if (got > 0)
            continue;
        // "number value", read without the locale.
        const char* p = line;
        const char* end = line + std::strlen(line);
        while (p < end && IsBlank(*p))
            ++p;
        int index = 0;
        auto r = std::from_chars(p, end, index);
        // A line that does not begin with a number, such as a heading or an empty line, is passed
        // over and is not an error.
        if (r.ec != std::errc())
            continue;
        p = r.ptr;
        while (p < end && IsBlank(*p))
            ++p;
        // from_chars accepts a minus sign but no plus, so a plus is stepped over by hand.
        if (p < end && *p == '+')
            ++p;
        double value = 0.0;
        auto rv = std::from_chars(p, end, value);
        if (rv.ec != std::errc())
            continue;
        if (index <= 0 || index >= RS274NGC_MAX_PARAMETERS) {
            status = meridal::InterpFail(NCE_PARAMETER_NUMBER_OUT_OF_RANGE);
            break;
        }
        if (index < k) {
            status = meridal::InterpFail(NCE_PARAMETER_FILE_OUT_OF_ORDER);
            break;
        }
        // Numbers the file jumped over become 0, unless one of them is required. The break leaves
        // only this inner loop, which is why the status is tested again right after it.
        for (; k < index; ++k) {
            if (RequiredParameter(k)) {
                status = meridal::InterpFail(NCE_REQUIRED_PARAMETER_MISSING);
                break;
            }
            pars[k] = 0.0;
        }
        if (status != INTERP_OK)
            break;
        pars[index] = value;
        k = index + 1;
    }
    if (status == INTERP_OK) {
        // The same rule for the numbers after the last one in the file; an empty file therefore
        // fails at the first required parameter.
        for (; k < RS274NGC_MAX_PARAMETERS; ++k) {
            if (RequiredParameter(k)) {
                status = meridal::InterpFail(NCE_REQUIRED_PARAMETER_MISSING);
                break;
            }
            pars[k] = 0.0;
        }
    }
    std::fclose(file);
    return status;
}

// ---- status and texts --------------------------------------------------------

void Interp::active_g_codes(int* codes) {
    std::memcpy(codes, _setup.active_g_codes, sizeof _setup.active_g_codes);
}

void Interp::active_m_codes(int* codes) {
    std::memcpy(codes, _setup.active_m_codes, sizeof _setup.active_m_codes);
}

void Interp::active_settings(double* settings) {
    std::memcpy(settings, _setup.active_settings, sizeof _setup.active_settings);
}

// Gives an empty string for a code outside the known range. Inside it the number shown is the code
// plus 432, so code 10 reads "Error G442".
void Interp::error_text(int code, char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    buffer[0] = 0;
    if (code < INTERP_ENDFILE || code > INTERP_MAX_TEXT_CODE)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "Error G%i", code + 432);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

void Interp::stack_name(int index, char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    buffer[0] = 0;
    if (index < 0 || index >= 20)
        return;
    // A name longer than the buffer is cut to fit and still terminated.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", _setup.stack[index]);
}

void Interp::file_name(char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    // A path is given whole or not at all, since a shortened one would name a different file.
    if (std::strlen(_setup.filename) < static_cast<size_t>(size))
        std::strcpy(buffer, _setup.filename);
    else
        buffer[0] = 0;
}

void Interp::line_text(char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    // Every line read is copied out for the status: a plain bounded copy.
    const size_t n = strnlen(_setup.linetext, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, _setup.linetext, n);
    buffer[n] = 0;
}

int Interp::line_length() {
    return _setup.line_length;
}

int Interp::sequence_number() {
    return _setup.sequence_number;
}

// Rebuilds the list of active G codes from the state, each as ten times its number; -1 stands for
// none. It must run after a block has changed the state, as execute() does, because
// active_g_codes() only copies the result.
int Interp::write_g_codes(block_struct* block, setup_struct* s) {
    int* g = s->active_g_codes;
    g[0] = s->sequence_number;
    g[1] = s->motion_mode;
    g[2] = block ? block->g_modes[0] : -1;
    g[3] = s->plane == CANON_PLANE_XY ? 170 : s->plane == CANON_PLANE_XZ ? 180 : 190;
    g[4] = s->cutter_comp_side == INTERP_COMP_RIGHT  ? 420
           : s->cutter_comp_side == INTERP_COMP_LEFT ? 410
                                                     : 400;
    g[5] = s->length_units == CANON_UNITS_INCHES ? 200 : 210;
    g[6] = s->distance_mode == INTERP_DISTANCE_INCREMENTAL ? 910 : 900;
    g[7] = s->feed_mode == INTERP_FEED_INVERSE_TIME ? 930 : 940;
    // Two ranges of codes for nine systems: index 1 gives 540 (G54) and 6 gives 590 (G59), while 7
    // gives 591 (G59.1) and 9 gives 593 (G59.3).
    g[8] = s->origin_index < 7 ? 530 + 10 * s->origin_index : 584 + s->origin_index;
    g[9] = s->tool_length_offset == 0.0 ? 490 : 430;
    g[10] = s->retract_mode == INTERP_RETRACT_OLD_Z ? 980 : 990;
    g[11] = s->control_mode == INTERP_CONTINUOUS   ? 640
            : s->control_mode == INTERP_EXACT_PATH ? 610
                                                   : 611;
    return INTERP_OK;
}

int Interp::write_m_codes(block_struct* block, setup_struct* s) {
    int* m = s->active_m_codes;
    m[0] = s->sequence_number;
    m[1] = block ? block->m_modes[4] : -1;
    m[2] = s->spindle_turning == INTERP_SPINDLE_STOPPED     ? 5
           : s->spindle_turning == INTERP_SPINDLE_CLOCKWISE ? 3
                                                            : 4;
    m[3] = block ? block->m_modes[6] : -1;
    // Coolant takes two entries because mist and flood can run together: both on gives 7 and 8,
    // mist alone 7 and -1, flood alone -1 and 8, and neither 9 and -1.
    m[4] = s->mist ? 7 : s->flood ? -1 : 9;
    m[5] = s->flood ? 8 : -1;
    m[6] = s->feed_override ? 48 : 49;
    return INTERP_OK;
}

int Interp::write_settings(setup_struct* s) {
    s->active_settings[0] = s->sequence_number;
    s->active_settings[1] = s->feed_rate;
    s->active_settings[2] = s->speed;
    return INTERP_OK;
}

// ---- normalisation and words -------------------------------------------------

namespace {

// Each character outside a comment as normalisation keeps it (A to Z made
// lower case), or 0 for the ones it treats apart: the end of the text, white
// space, a line end and the start of a comment.
constexpr std::array<char, 256> kKeptChars = [] {
    std::array<char, 256> kept{};
    for (int c = 1; c < 256; ++c)
        kept[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    kept[' '] = kept['\t'] = kept['\r'] = kept['\n'] = kept['('] = 0;
    return kept;
}();

} // namespace

// Works in place: out never gets ahead of in, since a character is either copied or dropped.
// Outside comments the letters become lower case and blanks vanish, so "G1 X 2" becomes "g1x2";
// the word readers depend on this and test for neither capitals nor spaces.
int Interp::close_and_downcase(char* line) {
    // One table look-up per character: this runs over every character of
    // every line, so the common case (a character kept) is a single test.
    const char* in = line;
    char* out = line;
    for (;; ++in) {
        const char c = *in;
        const char kept = kKeptChars[static_cast<unsigned char>(c)];
        if (kept != 0) {
            *out++ = kept;
            continue;
        }
        if (c == 0)
            break;
        if (c == '\n') {
            // A line feed is accepted only as the very last character, so one text cannot carry
            // two lines.
            CHKS(in[1] != 0, NCE_NULL_MISSING_AFTER_NEWLINE);
            continue;
        }
        if (c != '(')
            continue; // white space
        // A comment is kept as it stands up to its closing parenthesis.
        *out++ = c;
        for (;;) {
            const char d = *++in;
            // The end is tested before the character is stored, so a comment that is never closed
            // stops here and the scan does not run past the terminator.
            CHKS(d == 0, NCE_UNCLOSED_COMMENT_FOUND);
            *out++ = d;
            if (d == ')')
                break;
            CHKS(d == '(', NCE_NESTED_COMMENT_FOUND);
        }
    }
    *out = 0;
    return INTERP_OK;
}

// Sets every word to "not given": flags to 0, and numbers that have no flag of their own to -1.
// The readers compare against these values to notice a word used twice, so the block has to be
// reset before each line is parsed.
int Interp::init_block(block_struct* b) {
    b->a_flag = 0;
    b->b_flag = 0;
    b->c_flag = 0;
    b->comment[0] = 0;
    b->d_number = -1;
    b->f_number = -1.0;
    for (int& g : b->g_modes)
        g = -1;
    b->h_number = -1;
    b->i_flag = 0;
    b->j_flag = 0;
    b->k_flag = 0;
    b->l_number = -1;
    b->line_number = -1;
    b->motion_to_be = -1;
    b->m_count = 0;
    // -1 in every group: all bits set, one block fill for the 200 entries.
    std::memset(b->m_modes, 0xFF, sizeof b->m_modes);
    b->user_m = 0;
    b->p_number = -1.0;
    b->q_number = -1.0;
    b->r_flag = 0;
    b->s_number = -1.0;
    b->t_number = -1;
    b->x_flag = 0;
    b->y_flag = 0;
    b->z_flag = 0;
    b->e_flag = 0;
    b->e_number = -1.0;
    b->u_flag = 0;
    b->u_number = -1.0;
    b->o_type = O_none;
    b->o_number = 0;
    return INTERP_OK;
}

int Interp::parse_line(char* line, block_struct* block, setup_struct* s) {
    ERP(init_block(block));
    ERP(read_items(block, line, s->parameters));
    // While a part is being skipped, the words were not read, so there is nothing to complete or
    // check.
    if (s->skipping_o)
        return INTERP_OK;
    // The block is completed first and checked afterwards, so the checks see the final block.
    ERP(enhance_block(block, s));
    ERP(check_items(block, s));
    return INTERP_OK;
}

Interp::read_function Interp::_readers[127] = {};

namespace {

// Its initialiser fills the reader table once, before main runs; the table itself starts out
// zeroed. Letters without an entry, among them n and o, stay null, and read_one_item() rejects
// them.
const bool readersFilled = [] {
    Interp::read_function* r = Interp::_readers;
    auto set = [r](char c, Interp::read_function f) { r[static_cast<unsigned char>(c)] = f; };
    set('#', &Interp::read_parameter_setting);
    set('(', &Interp::read_comment);
    set('a', &Interp::read_a);
    set('b', &Interp::read_b);
    set('c', &Interp::read_c);
    set('d', &Interp::read_d);
    set('e', &Interp::read_e);
    set('f', &Interp::read_f);
    set('g', &Interp::read_g);
    set('h', &Interp::read_h);
    set('i', &Interp::read_i);
    set('j', &Interp::read_j);
    set('k', &Interp::read_k);
    set('l', &Interp::read_l);
    set('m', &Interp::read_m);
    set('p', &Interp::read_p);
    set('q', &Interp::read_q);
    set('r', &Interp::read_r);
    set('s', &Interp::read_s);
    set('t', &Interp::read_t);
    set('u', &Interp::read_u);
    set('x', &Interp::read_x);
    set('y', &Interp::read_y);
    set('z', &Interp::read_z);
    return true;
}();

} // namespace

int Interp::read_one_item(char* line, int* counter, block_struct* block, double* parameters) {
    const unsigned char letter = static_cast<unsigned char>(line[*counter]);
    // The bound is tested first, so a byte above 'z', including those over 127, never indexes the
    // table. Each reader starts on its letter and moves the counter past what it used.
    CHKS(letter > 'z' || _readers[letter] == nullptr, NCE_BAD_CHARACTER_USED);
    ERP((this->*_readers[letter])(line, counter, block, parameters));
    return INTERP_OK;
}

int Interp::read_items(block_struct* block, char* line, double* parameters) {
    (void)readersFilled;
    int counter = 0;
    // The slash was already reported by read_text(); here it is only stepped over.
    if (line[counter] == '/')
        ++counter;
    // An O word takes the line for itself. It is read even while skipping, since otherwise the
    // line that ends the skipped part would go unseen.
    if (line[counter] == 'o') {
        ERP(read_o(line, &counter, block, parameters));
        return INTERP_OK;
    }
    if (_setup.skipping_o)
        return INTERP_OK;
    // A line number is accepted only here, at the start of the line; later on the letter n has no
    // reader and is an error.
    if (line[counter] == 'n')
        ERP(read_line_number(line, &counter, block));
    while (line[counter] != 0)
        ERP(read_one_item(line, &counter, block, parameters));
    return INTERP_OK;
}

int Interp::read_integer_unsigned(char* line, int* counter, int* integer) {
    int n = *counter;
    while (line[n] >= '0' && line[n] <= '9')
        ++n;
    CHKS(n == *counter, NCE_BAD_FORMAT_UNSIGNED_INTEGER);
    int64_t value = 0;
    for (int i = *counter; i < n; ++i) {
        value = value * 10 + (line[i] - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the number is:
        // 2147483647 passes and 2147483648 fails.
        if (value > INT32_MAX)
            return meridal::InterpFail(NCE_SSCANF_FAILED);
    }
    *integer = static_cast<int>(value);
    *counter = n;
    return INTERP_OK;
}

int Interp::read_line_number(char* line, int* counter, block_struct* block) {
    CHKS(line[*counter] != 'n', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    int value = 0;
    ERP(read_integer_unsigned(line, counter, &value));
    block->line_number = value;
    return INTERP_OK;
}

int Interp::read_comment(char* line, int* counter, block_struct* block, double*) {
    CHKS(line[*counter] != '(', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    ++*counter;
    // Counting starts at 0 for each comment, so the last one on a line replaces those before it.
    int n = 0;
    while (line[*counter] != ')' && line[*counter] != 0 && n < INTERP_TEXT_SIZE - 1)
        block->comment[n++] = line[(*counter)++];
    block->comment[n] = 0;
    if (line[*counter] == ')')
        ++*counter;
    return INTERP_OK;
}

namespace {

// A letter word with a flag and a real value.
int ReadFlagged(Interp* in, char letter, int twice, char* line, int* counter, int* flag,
                double* number, double* parameters) {
    CHKS(line[*counter] != letter, NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(*flag != 0, twice);
    double value = 0.0;
    const int status = in->read_real_value(line, counter, &value, parameters);
    if (status != INTERP_OK)
        return in->pass(status);
    *flag = 1;
    *number = value;
    return INTERP_OK;
}

} // namespace

int Interp::read_a(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'a', NCE_MULTIPLE_A_WORDS_ON_ONE_LINE, line, counter, &b->a_flag,
                       &b->a_number, parameters);
}
int Interp::read_b(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'b', NCE_MULTIPLE_B_WORDS_ON_ONE_LINE, line, counter, &b->b_flag,
                       &b->b_number, parameters);
}
int Interp::read_c(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'c', NCE_MULTIPLE_C_WORDS_ON_ONE_LINE, line, counter, &b->c_flag,
                       &b->c_number, parameters);
}
int Interp::read_i(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'i', NCE_MULTIPLE_I_WORDS_ON_ONE_LINE, line, counter, &b->i_flag,
                       &b->i_number, parameters);
}
int Interp::read_j(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'j', NCE_MULTIPLE_J_WORDS_ON_ONE_LINE, line, counter, &b->j_flag,
                       &b->j_number, parameters);
}
int Interp::read_k(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'k', NCE_MULTIPLE_K_WORDS_ON_ONE_LINE, line, counter, &b->k_flag,
                       &b->k_number, parameters);
}
int Interp::read_r(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'r', NCE_MULTIPLE_R_WORDS_ON_ONE_LINE, line, counter, &b->r_flag,
                       &b->r_number, parameters);
}
int Interp::read_x(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'x', NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, line, counter, &b->x_flag,
                       &b->x_number, parameters);
}
int Interp::read_y(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'y', NCE_MULTIPLE_Y_WORDS_ON_ONE_LINE, line, counter, &b->y_flag,
                       &b->y_number, parameters);
}
int Interp::read_z(char* line, int* counter, block_struct* b, double* parameters) {
    return ReadFlagged(this, 'z', NCE_MULTIPLE_Z_WORDS_ON_ONE_LINE, line, counter, &b->z_flag,
                       &b->z_number, parameters);
}

int Interp::read_e(char* line, int* counter, block_struct* b, double* parameters) {
    ERP(ReadFlagged(this, 'e', NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, line, counter, &b->e_flag,
                    &b->e_number, parameters));
    // Passed on while the line is being read, not when the block is executed.
    Merid_SET_DEPTH_E(b->e_number);
    return INTERP_OK;
}

int Interp::read_u(char* line, int* counter, block_struct* b, double* parameters) {
    ERP(ReadFlagged(this, 'u', NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, line, counter, &b->u_flag,
                    &b->u_number, parameters));
    // Like the E word, this takes effect during parsing and does not wait for execute().
    Merid_SET_DISPENSER_U(b->u_number);
    return INTERP_OK;
}

int Interp::read_d(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'd', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    // The start value is -1 and negative input is refused below, so anything above -1 means a D
    // word came earlier on the line.
    CHKS(b->d_number > -1, NCE_MULTIPLE_D_WORDS_ON_ONE_LINE);
    int value = 0;
    ERP(read_integer_value(line, counter, &value, parameters));
    CHKS(value < 0, NCE_NEGATIVE_D_WORD_TOOL_RADIUS_INDEX_USED);
    // tool_max itself is allowed, matching the tool table with its tool_max + 1 entries.
    CHKS(value > _setup.tool_max, NCE_TOOL_RADIUS_INDEX_TOO_BIG);
    b->d_number = value;
    return INTERP_OK;
}

int Interp::read_h(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'h', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->h_number > -1, NCE_MULTIPLE_H_WORDS_ON_ONE_LINE);
    int value = 0;
    ERP(read_integer_value(line, counter, &value, parameters));
    CHKS(value < 0, NCE_NEGATIVE_H_WORD_TOOL_LENGTH_OFFSET_INDEX_USED);
    CHKS(value > _setup.tool_max, NCE_TOOL_LENGTH_OFFSET_INDEX_TOO_BIG);
    b->h_number = value;
    return INTERP_OK;
}

// Follows the pattern of D and H, but without an upper limit.
int Interp::read_l(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'l', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->l_number > -1, NCE_MULTIPLE_L_WORDS_ON_ONE_LINE);
    int value = 0;
    ERP(read_integer_value(line, counter, &value, parameters));
    CHKS(value < 0, NCE_NEGATIVE_L_WORD_USED);
    b->l_number = value;
    return INTERP_OK;
}

int Interp::read_t(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 't', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->t_number > -1, NCE_MULTIPLE_T_WORDS_ON_ONE_LINE);
    int value = 0;
    ERP(read_integer_value(line, counter, &value, parameters));
    CHKS(value < 0, NCE_NEGATIVE_TOOL_ID_USED);
    b->t_number = value;
    return INTERP_OK;
}

int Interp::read_f(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'f', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    // The start value -1.0 serves as the mark for "not given"; it cannot clash with a stored feed,
    // because negative ones are refused below. An F of 0 is accepted.
    CHKS(b->f_number > -1.0, NCE_MULTIPLE_F_WORDS_ON_ONE_LINE);
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    CHKS(value < 0.0, NCE_NEGATIVE_F_WORD_USED);
    b->f_number = value;
    return INTERP_OK;
}

int Interp::read_s(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 's', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->s_number > -1.0, NCE_MULTIPLE_S_WORDS_ON_ONE_LINE);
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    CHKS(value < 0.0, NCE_NEGATIVE_SPINDLE_SPEED_USED);
    b->s_number = value;
    return INTERP_OK;
}

int Interp::read_p(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'p', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->p_number > -1.0, NCE_MULTIPLE_P_WORDS_ON_ONE_LINE);
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    b->p_number = value;
    return INTERP_OK;
}

int Interp::read_q(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'q', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    CHKS(b->q_number > -1.0, NCE_MULTIPLE_Q_WORDS_ON_ONE_LINE);
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    b->q_number = value;
    return INTERP_OK;
}

namespace {

// The modal group of a G code (10 x its number), -1 when unknown.
int GCodeGroup(int g) {
    switch (g) {
    case 40:
    case 100:
    case 280:
    case 300:
    case 530:
    case 920:
    case 921:
    case 922:
    case 923:
        return 0;
    case 0:
    case 10:
    case 20:
    case 30:
    case 330:
    case 382:
    case 800:
    case 810:
    case 820:
    case 830:
    case 840:
    case 850:
    case 860:
    case 870:
    case 880:
    case 890:
        return 1;
    case 170:
    case 180:
    case 190:
        return 2;
    case 900:
    case 910:
        return 3;
    case 930:
    case 940:
        return 5;
    case 200:
    case 210:
        return 6;
    case 400:
    case 410:
    case 420:
        return 7;
    case 430:
    case 490:
        return 8;
    case 980:
    case 990:
        return 10;
    case 540:
    case 550:
    case 560:
    case 570:
    case 580:
    case 590:
    case 591:
    case 592:
    case 593:
        return 12;
    case 610:
    case 611:
    case 640:
        return 13;
    default:
        return -1;
    }
}

// The modal group of an M code below 200, -1 when unknown.
int MCodeGroup(int m) {
    // Each of these codes is its own group, so M101 and M102 can share a line while M101 twice
    // cannot. The groups below are 4 to 9, so the two kinds do not collide.
    if (m >= 100 && m <= 199)
        return m;
    switch (m) {
    case 0:
    case 1:
    case 2:
    case 30:
    case 60:
        return 4;
    case 62:
    case 63:
    case 64:
    case 65:
        return 5;
    case 6:
        return 6;
    case 3:
    case 4:
    case 5:
        return 7;
    case 7:
    case 8:
    case 9:
        return 8;
    case 48:
    case 49:
        return 9;
    default:
        return -1;
    }
}

} // namespace

int Interp::read_g(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'g', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    double value = 0.0;
    ERP(read_real_value(line, counter, &value, parameters));
    // Ten times the number makes codes with one decimal whole: G59.1 becomes 591.
    const double w = 10.0 * value;
    double n = std::floor(w);
    // Rounding may leave the product a hair off. If 591 came out just below, floor gives 590 with
    // a remainder above 0.999 and the code is raised to 591; a remainder up to 0.001 is dropped.
    // G1.05 gives 10.5, whose remainder of 0.5 is an error.
    if (w - n > 0.999)
        n = std::ceil(w);
    else
        CHKS(w - n > 0.001, NCE_G_CODE_OUT_OF_RANGE);
    CHKS(n >= 1000.0, NCE_G_CODE_OUT_OF_RANGE);
    CHKS(n < 0.0, NCE_NEGATIVE_G_CODE_USED);
    const int code = static_cast<int>(n);
    const int group = GCodeGroup(code);
    CHKS(group < 0, NCE_UNKNOWN_G_CODE_USED);
    // G80 gives way to another motion code on the same line, in either order: it fills the group
    // only if that is empty, and the check below lets a later code replace 800. "g80 g1" and "g1
    // g80" both end as 10.
    if (code == 800) {
        if (b->g_modes[group] == -1)
            b->g_modes[group] = 800;
        return INTERP_OK;
    }
    CHKS(b->g_modes[group] != -1 && b->g_modes[group] != 800,
         NCE_TWO_G_CODES_USED_FROM_SAME_MODAL_GROUP);
    b->g_modes[group] = code;
    return INTERP_OK;
}

int Interp::read_m(char* line, int* counter, block_struct* b, double* parameters) {
    CHKS(line[*counter] != 'm', NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
    *counter += 1;
    int value = 0;
    ERP(read_integer_value(line, counter, &value, parameters));
    CHKS(value < 0, NCE_NEGATIVE_M_CODE_USED);
    // Keeps the group within the 200 entries of m_modes, since codes from 100 up are used as the
    // index themselves.
    CHKS(value >= 200, NCE_M_CODE_GREATER_THAN_199);
    const int group = MCodeGroup(value);
    CHKS(group < 0, NCE_UNKNOWN_M_CODE_USED);
    // Read once before anything is stored; both the coolant pairing and the conflict test below
    // compare the new code with it.
    const int held = b->m_modes[group];
    if (group == 8 && ((held == 7 && value == 8) || (held == 8 && value == 7))) {
        // Mist and flood together are both coolants on, not a conflict; the
        // pair holds one entry and counts as one word of the at most four.
        b->m_modes[group] = INTERP_M_MIST_AND_FLOOD;
        return INTERP_OK;
    }
    CHKS(held != -1, NCE_TWO_M_CODES_USED_FROM_SAME_MODAL_GROUP);
    b->m_modes[group] = value;
    b->m_count += 1;
    if (value >= 100 && value <= 199)
        b->user_m = 1;
    return INTERP_OK;
}

// ---- values ------------------------------------------------------------------

int Interp::read_real_value(char* line, int* counter, double* value, double* parameters) {
    const char c = line[*counter];
    CHKS(c == 0, NCE_NO_CHARACTERS_FOUND_IN_READING_REAL_VALUE);
    if (c == '[')
        ERP(read_real_expression(line, counter, value, parameters));
    else if (c == '#')
        ERP(read_parameter(line, counter, value, parameters));
    else if (c >= 'a' && c <= 'z')
        ERP(read_unary(line, counter, value, parameters));
    else
        ERP(read_real_number(line, counter, value));
    // Later these become integer machine steps, which have no infinity.
    CHKS(!std::isfinite(*value), NCE_VALUE_NOT_FINITE);
    return INTERP_OK;
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

// Scans sign, digits and at most one point, and stops at the first other character. There is no
// exponent form: in "1e5" the number is 1 and the e begins the next word. The counter moves only
// on success.
int Interp::read_real_number(char* line, int* counter, double* value) {
    int n = *counter;
    char c = line[n];
    CHKS(c != '+' && c != '-' && c != '.' && !(c >= '0' && c <= '9'), NCE_BAD_NUMBER_FORMAT);
    if (c == '+')
        ++n;
    // Set after a plus sign, which from_chars would refuse, but before a minus, which it reads
    // itself.
    const int start = n;
    const bool negative = line[n] == '-';
    if (negative)
        ++n;
    // The digits are gathered while the number is scanned. A number of at
    // most 2^53 without its point and at most 22 decimals, as programs are
    // made of, is then an exact integer over an exact power of ten, and one
    // correctly rounded division gives the very double the general
    // conversion gives, at a fraction of its cost.
    uint64_t mantissa = 0; // wraps only past 19 digits, and is not used then
    const int whole = n;
    // Subtracting '0' as unsigned turns characters below it into huge values, so the one
    // comparison with 10 rejects everything that is not a digit.
    for (unsigned d; (d = static_cast<unsigned>(static_cast<unsigned char>(line[n]) - '0')) < 10;
         ++n)
        mantissa = mantissa * 10 + d;
    int count = n - whole;
    int decimals = 0;
    if (line[n] == '.') {
        const int fraction = ++n;
        for (unsigned d;
             (d = static_cast<unsigned>(static_cast<unsigned char>(line[n]) - '0')) < 10; ++n)
            mantissa = mantissa * 10 + d;
        decimals = n - fraction;
        count += decimals;
    }
    // Digits on either side of the point are enough, so "5." and ".5" are numbers, while "." and
    // "-" are not.
    CHKS(count == 0, NCE_NO_DIGITS_FOUND_WHERE_REAL_NUMBER_SHOULD_BE);
    // For 12.345 the mantissa is 12345 with 3 decimals, and 12345 / 1000 gives the value. Leading
    // zeros count toward the 19 digits too, so a long run of them only leads to the slower path.
    if (count <= 19 && mantissa <= (uint64_t{1} << 53) && decimals <= 22) {
        double v = static_cast<double>(mantissa);
        if (decimals > 0)
            v /= kExactPowersOfTen[decimals];
        *value = negative ? -v : v;
    } else {
        // Never through the locale: a German decimal comma must not change a program.
        const char* last = line + n;
        const auto r = std::from_chars(line + start, last, *value);
        // The conversion has to use up exactly the characters scanned; a number beyond the range
        // of a double is reported here as well.
        CHKS(r.ec != std::errc() || r.ptr != last, NCE_SSCANF_FAILED);
    }
    *counter = n;
    return INTERP_OK;
}

// Takes any form of real value that lies within 0.0001 of a whole number, since an expression may
// miss it by rounding: 2.99995 gives 3 and 3.00005 gives 3, while 2.5 is an error.
int Interp::read_integer_value(char* line, int* counter, int* value, double* parameters) {
    double v = 0.0;
    ERP(read_real_value(line, counter, &v, parameters));
    double n = std::floor(v);
    if (v - n > 0.9999)
        n = std::ceil(v);
    else
        CHKS(v - n > 0.0001, NCE_NON_INTEGER_VALUE_FOR_INTEGER);
    // Values beyond int are not integers this interpreter can hold.
    CHKS(n > 2147483647.0 || n < -2147483648.0, NCE_NON_INTEGER_VALUE_FOR_INTEGER);
    *value = static_cast<int>(n);
    return INTERP_OK;
}
