#pragma once
// The RS-274/NGC interpreter: reads a program line (from the open file or as a
// text), checks it into a block record and executes the block as calls of the
// canonical machining layer (interpreter/Canon.h).
//
// Reading, checking and executing are separate phases; every operation
// returns an int status of interpreter/InterpErrors.h (0 to 4 results, 5 and
// above errors). Lengths are in program units (inches or millimetres by
// G20/G21) unless a comment says otherwise.
//
// Threads: one process-wide instance `interp` with one static state record and
// no lock; it runs on the caller's thread and only one interpretation may run
// at a time.

#include <cstdint>
#include <cstdio>

#include "interpreter/EmcStatus.h"
#include "interpreter/InterpErrors.h"

inline constexpr int INTERP_LINELEN = 255; // buffers; a line holds at most 254 characters
inline constexpr int INTERP_TEXT_SIZE = 256;
inline constexpr int RS274NGC_MAX_PARAMETERS = 5400;
inline constexpr int INTERP_MAX_PARAMETER_SETTINGS = 50;
inline constexpr int INTERP_CALL_ARGUMENTS = 30;
inline constexpr int INTERP_CALL_LEVELS = 10;
inline constexpr int INTERP_MAX_OWORD_LABELS = 1000;
inline constexpr int INTERP_TOOL_MAX = 128;
inline constexpr double UNKNOWN = 1e-20;

// Work caps: one block or one file must not keep the caller busy without end
// (whole files are interpreted on the user-interface thread).
inline constexpr int INTERP_MAX_CYCLE_REPEATS = 100000;
inline constexpr int INTERP_MAX_PECKS = 100000;
inline constexpr long INTERP_MAX_BACKWARD_JUMPS = 1000000;
// An endwhile outside its loop (after the loop ended, or closing a second
// while with a used number) jumps back to the loop's head like a goto: the
// lines after the loop run again, and only values decide whether that ever
// ends. Programs built that way get far fewer such jumps than a real loop.
inline constexpr long INTERP_MAX_STRAY_JUMPS = 1000;
// Parameter reads of o-word numbers and tests kept for the loop check; when
// more are made between two jumps of a loop, that pass is not judged.
inline constexpr int INTERP_MAX_CONTROL_READS = 4096;

// Modes as stored in the records.
inline constexpr int INTERP_DISTANCE_ABSOLUTE = 0;
inline constexpr int INTERP_DISTANCE_INCREMENTAL = 1;
inline constexpr int INTERP_FEED_UNITS_PER_MINUTE = 0;
inline constexpr int INTERP_FEED_INVERSE_TIME = 1;
inline constexpr int INTERP_COMP_OFF = 0;
inline constexpr int INTERP_COMP_RIGHT = 1;
inline constexpr int INTERP_COMP_LEFT = 2;
inline constexpr int INTERP_RETRACT_R_PLANE = 0;
inline constexpr int INTERP_RETRACT_OLD_Z = 1;
inline constexpr int INTERP_EXACT_STOP = 1;
inline constexpr int INTERP_EXACT_PATH = 2;
inline constexpr int INTERP_CONTINUOUS = 3;
inline constexpr int INTERP_SPINDLE_STOPPED = 1;
inline constexpr int INTERP_SPINDLE_CLOCKWISE = 2;
inline constexpr int INTERP_SPINDLE_COUNTERCLOCKWISE = 3;

// The coolant group's entry of a block holding both M7 and M8.
inline constexpr int INTERP_M_MIST_AND_FLOOD = 78;

// o-word keyword codes.
enum : int {
    O_none = 0,
    O_sub = 1,
    O_endsub = 2,
    O_call = 3,
    O_do = 4,
    O_while = 5,
    O_if = 6,
    O_elseif = 7,
    O_else = 8,
    O_endif = 9,
    O_break = 10,
    O_continue = 11,
    O_endwhile = 12,
    O_return = 13,
};

// One parsed line. Word numbers whose flag is off keep an earlier line's value.
struct block_struct {
    int a_flag;
    double a_number;
    int b_flag;
    double b_number;
    int c_flag;
    double c_number;
    char comment[INTERP_TEXT_SIZE];
    int d_number;
    double f_number;
    int g_modes[14];
    int h_number;
    int i_flag;
    double i_number;
    int j_flag;
    double j_number;
    int k_flag;
    double k_number;
    int l_number;
    int line_number;
    int motion_to_be;
    int m_count;
    int m_modes[200];
    int user_m;
    double p_number;
    double q_number;
    int r_flag;
    double r_number;
    double s_number;
    int t_number;
    int x_flag;
    double x_number;
    int y_flag;
    double y_number;
    int z_flag;
    double z_number;
    int e_flag;
    double e_number;
    int u_flag;
    double u_number;
    long line_offset; // file position of the line's start
    int o_type;
    int o_number;
    double call_params[INTERP_CALL_ARGUMENTS];
};

struct interp_call_frame {
    long position;       // file position to return to
    int sequence_number; // sequence number to return to
    double saved_params[INTERP_CALL_ARGUMENTS];
    // When each of #1 to #30 was last written before the call: the return
    // gives back the caller's values, and with them their age.
    unsigned long saved_written_at[INTERP_CALL_ARGUMENTS];
};

struct interp_oword_label {
    int o_number;
    int type;
    long position;       // file position of the labelled line's start
    int sequence_number; // before the labelled line
    // The state at the last loop jump back to this label: a pass that made no
    // canonical call and changed no parameter repeats exactly, so the loop
    // can never end and is refused at its next jump.
    // A pass whose o-word numbers and tests read no parameter that the pass
    // wrote takes the same way on every later pass: it never leaves the
    // loop either, whatever it moves.
    bool jumped;
    unsigned long jump_output;  // canonical calls made before that jump
    unsigned long jump_changes; // parameter changes made before that jump
    unsigned long jump_clock;   // parameter_clock at that jump
    int jump_control_reads;     // control_read_count at that jump
    int jump_call_level;
    int jump_labels;
    int jump_executed_if;
    // A loop may also go round through several passes back to a state it
    // had: the state at a jump kept at jumps 1, 2, 4, 8, ... after the last
    // keep, so a repeat is met within a few times its period.
    uint64_t kept_state;
    bool state_kept;
    long jumps_since_kept;
    long keep_after;
    // A while loop is open at a call level (bit) from a true test to the end
    // of the skip that leaves it; an endwhile of a loop not open at its level
    // is a stray one.
    unsigned open_levels;
};

// The whole interpreter state.
struct setup_struct {
    double aa_axis_offset, aa_current, aa_origin_offset;
    double bb_axis_offset, bb_current, bb_origin_offset;
    double cc_axis_offset, cc_current, cc_origin_offset;
    int active_g_codes[12];
    int active_m_codes[7];
    double active_settings[3];
    double axis_offset_x, axis_offset_y, axis_offset_z; // G92 offsets
    block_struct block1;
    char blocktext[INTERP_TEXT_SIZE];
    int control_mode;
    int current_slot;
    double current_x, current_y, current_z;
    double cutter_comp_radius;
    int cutter_comp_side;
    double cycle_cc, cycle_i, cycle_j, cycle_k;
    int cycle_l;
    double cycle_p, cycle_q, cycle_r;
    int distance_mode;
    int feed_mode;
    int feed_override;
    double feed_rate; // program units per minute
    char filename[INTERP_TEXT_SIZE];
    FILE* file_pointer; // owned; null while single lines are interpreted
    int flood;
    int length_offset_index;
    int length_units;
    int line_length;
    char linetext[INTERP_TEXT_SIZE];
    int mist;
    int motion_mode;
    int origin_index;
    double origin_offset_x, origin_offset_y, origin_offset_z;
    double parameters[RS274NGC_MAX_PARAMETERS];
    int parameter_occurrence;
    int parameter_numbers[INTERP_MAX_PARAMETER_SETTINGS];
    double parameter_values[INTERP_MAX_PARAMETER_SETTINGS];
    int percent_flag;
    int plane;
    int probe_flag;
    double program_x, program_y;
    int retract_mode;
    int selected_tool_slot;
    int sequence_number;
    double speed; // rpm
    int speed_feed_mode;
    int speed_override;
    int spindle_turning;
    char stack[50][80];
    int stack_index;
    double tool_length_offset;
    int tool_max;
    CANON_TOOL_TABLE tool_table[INTERP_TOOL_MAX + 1];
    int tool_table_index;
    double traverse_rate;
    int defining_sub;
    int doing_continue;
    int executed_if;
    int skipping_o;
    double test_value;
    int call_level;
    interp_call_frame call_frames[INTERP_CALL_LEVELS];
    int oword_labels;
    interp_oword_label oword_offset[INTERP_MAX_OWORD_LABELS];
    long backward_jumps; // o-word jumps back since the file was opened
    long stray_jumps;    // of those, from an endwhile whose loop was not open
    unsigned long parameter_changes; // parameter values changed (for the loop check)
    // For the loop check: a clock that ticks at every parameter write and
    // loop jump, the tick of each parameter's last write, and the parameters
    // read by o-word numbers and tests (reading_control set) since the log
    // was last cleared.
    unsigned long parameter_clock;
    uint64_t parameter_hash; // of all parameter values, kept up to date by every write
    unsigned long parameter_written_at[RS274NGC_MAX_PARAMETERS];
    int control_reads[INTERP_MAX_CONTROL_READS];
    unsigned long control_read_written_at[INTERP_MAX_CONTROL_READS]; // the value's age then
    int control_read_count;
    int reading_control;
};

class Interp {
public:
    // Program file and lines.
    int open(const char* path);
    int read(const char* text);
    int execute(const char* text);
    int execute() { return execute(nullptr); }
    int close();
    int exit();
    int reset();
    int synch();
    int init();
    int load_tool_table();
    // [RS-274] INFO_FILE of the settings file into the parameter file name;
    // -1 when the file cannot be opened.
    int ini_load(const char* iniPath);
    int save_parameters(const char* path, const double* parameters);
    int restore_parameters(const char* path);
    int read_one_item(char* line, int* counter, block_struct* block, double* parameters);
    int read_integer_unsigned(char* line, int* counter, int* integer);

    // Status and texts.
    void active_g_codes(int* codes);
    void active_m_codes(int* codes);
    void active_settings(double* settings);
    void error_text(int code, char* buffer, int size);
    void stack_name(int index, char* buffer, int size);
    void file_name(char* buffer, int size);
    void line_text(char* buffer, int size);
    int line_length();
    int sequence_number();

    // Used by the driver to set the units.
    int convert_length_units(int g_code, setup_struct* settings);

    static setup_struct _setup;

    // The rest is the interpreter's machinery; public so that tests can reach a
    // single phase.
    using read_function = int (Interp::*)(char*, int*, block_struct*, double*);
    static read_function _readers[127];

    int read_text(const char* command, FILE* inport, char* raw_line, char* line, int* length);
    int close_and_downcase(char* line);
    int parse_line(char* line, block_struct* block, setup_struct* settings);
    int init_block(block_struct* block);
    int read_items(block_struct* block, char* line, double* parameters);
    int read_line_number(char* line, int* counter, block_struct* block);
    int read_a(char*, int*, block_struct*, double*);
    int read_b(char*, int*, block_struct*, double*);
    int read_c(char*, int*, block_struct*, double*);
    int read_comment(char*, int*, block_struct*, double*);
    int read_d(char*, int*, block_struct*, double*);
    int read_e(char*, int*, block_struct*, double*);
    int read_f(char*, int*, block_struct*, double*);
    int read_g(char*, int*, block_struct*, double*);
    int read_h(char*, int*, block_struct*, double*);
    int read_i(char*, int*, block_struct*, double*);
    int read_j(char*, int*, block_struct*, double*);
    int read_k(char*, int*, block_struct*, double*);
    int read_l(char*, int*, block_struct*, double*);
    int read_m(char*, int*, block_struct*, double*);
    int read_p(char*, int*, block_struct*, double*);
    int read_q(char*, int*, block_struct*, double*);
    int read_r(char*, int*, block_struct*, double*);
    int read_s(char*, int*, block_struct*, double*);
    int read_t(char*, int*, block_struct*, double*);
    int read_u(char*, int*, block_struct*, double*);
    int read_x(char*, int*, block_struct*, double*);
    int read_y(char*, int*, block_struct*, double*);
    int read_z(char*, int*, block_struct*, double*);
    int read_parameter_setting(char*, int*, block_struct*, double*);
    int read_o(char*, int*, block_struct*, double*);
    int read_real_value(char* line, int* counter, double* value, double* parameters);
    int read_real_number(char* line, int* counter, double* value);
    int read_integer_value(char* line, int* counter, int* value, double* parameters);
    int read_real_expression(char* line, int* counter, double* value, double* parameters);
    int read_operation(char* line, int* counter, int* operation);
    int read_operation_unary(char* line, int* counter, int* operation);
    int read_unary(char* line, int* counter, double* value, double* parameters);
    int read_atan(char* line, int* counter, double* value, double* parameters);
    int read_parameter(char* line, int* counter, double* value, double* parameters);
    int execute_binary(double* left, int operation, double* right);
    int execute_binary1(double* left, int operation, double* right);
    int execute_binary2(double* left, int operation, double* right);
    int execute_unary(double* value, int operation);
    int precedence(int an_operator);

    int enhance_block(block_struct* block, setup_struct* settings);
    int check_items(block_struct* block, setup_struct* settings);
    int check_g_codes(block_struct* block, setup_struct* settings);
    int check_m_codes(block_struct* block);
    int check_other_codes(block_struct* block);
    int execute_block(block_struct* block, setup_struct* settings);
    int write_g_codes(block_struct* block, setup_struct* settings);
    int write_m_codes(block_struct* block, setup_struct* settings);
    int write_settings(setup_struct* settings);

    int convert_comment(char* comment);
    int convert_feed_mode(int g_code, setup_struct* settings);
    int convert_feed_rate(block_struct* block, setup_struct* settings);
    int convert_speed(block_struct* block, setup_struct* settings);
    int convert_tool_select(block_struct* block, setup_struct* settings);
    int convert_m(block_struct* block, setup_struct* settings);
    int convert_tool_change(setup_struct* settings);
    int convert_g(block_struct* block, setup_struct* settings);
    int convert_set_plane(int g_code, setup_struct* settings);
    int convert_tool_length_offset(int g_code, block_struct* block, setup_struct* settings);
    int convert_coordinate_system(int g_code, setup_struct* settings);
    int convert_control_mode(int g_code, double tolerance, setup_struct* settings);
    int convert_distance_mode(int g_code, setup_struct* settings);
    int convert_retract_mode(int g_code, setup_struct* settings);
    int convert_dwell(double time);
    int convert_modal_0(int code, block_struct* block, setup_struct* settings);
    int convert_setup(block_struct* block, setup_struct* settings);
    int convert_home(int move, block_struct* block, setup_struct* settings);
    int convert_axis_offsets(int g_code, block_struct* block, setup_struct* settings);
    int convert_motion(int motion, block_struct* block, setup_struct* settings);
    int convert_probe(block_struct* block, setup_struct* settings);
    int convert_stop(block_struct* block, setup_struct* settings);
    int set_probe_data(setup_struct* settings);
    int find_ends(block_struct* block, setup_struct* settings, double* px, double* py, double* pz);
    int find_relative(double x1, double y1, double z1, double* x2, double* y2, double* z2,
                      setup_struct* settings);

    int convert_cutter_compensation(int g_code, block_struct* block, setup_struct* settings);
    int convert_cutter_compensation_on(int side, block_struct* block, setup_struct* settings);
    int convert_cutter_compensation_off(setup_struct* settings);
    int convert_straight(int move, block_struct* block, setup_struct* settings);
    int convert_straight_comp1(int move, block_struct* block, setup_struct* settings, double px,
                               double py, double end_z);
    int convert_straight_comp2(int move, block_struct* block, setup_struct* settings, double px,
                               double py, double end_z);
    int convert_arc(int move, block_struct* block, setup_struct* settings);
    int convert_arc2(int move, block_struct* block, setup_struct* settings, double* current1,
                     double* current2, double* current3, double end1, double end2, double end3,
                     double offset1, double offset2);
    int convert_arc_comp1(int move, block_struct* block, setup_struct* settings, double end_x,
                          double end_y, double end_z);
    int convert_arc_comp2(int move, block_struct* block, setup_struct* settings, double end_x,
                          double end_y, double end_z);
    int arc_data_ijk(int move, double current_x, double current_y, double end_x, double end_y,
                     double i_number, double j_number, double* center_x, double* center_y,
                     int* turn, double tolerance);
    int arc_data_r(int move, double current_x, double current_y, double end_x, double end_y,
                   double radius, double* center_x, double* center_y, int* turn, double tolerance);
    int arc_data_comp_ijk(int move, int side, double tool_radius, double current_x,
                          double current_y, double end_x, double end_y, double i_number,
                          double j_number, double* center_x, double* center_y, int* turn,
                          double tolerance);
    int arc_data_comp_r(int move, int side, double tool_radius, double current_x, double current_y,
                        double end_x, double end_y, double big_radius, double* center_x,
                        double* center_y, int* turn);
    double find_arc_length(double x1, double y1, double z1, double center_x, double center_y,
                           int turn, double x2, double y2, double z2);
    double find_turn(double x1, double y1, double center_x, double center_y, int turn, double x2,
                     double y2);
    double find_straight_length(double x2, double y2, double z2, double x1, double y1, double z1);
    int inverse_time_rate_straight(double end_x, double end_y, double end_z, block_struct* block,
                                   setup_struct* settings);
    int inverse_time_rate_arc(double x1, double y1, double z1, double cx, double cy, int turn,
                              double x2, double y2, double z2, block_struct* block,
                              setup_struct* settings);
    int inverse_time_rate_arc2(double start_x, double start_y, int turn1, double mid_x,
                               double mid_y, double cx, double cy, int turn2, double end_x,
                               double end_y, double end_z, block_struct* block,
                               setup_struct* settings);
    int inverse_time_rate_as(double start_x, double start_y, int turn, double mid_x, double mid_y,
                             double end_x, double end_y, double end_z, block_struct* block,
                             setup_struct* settings);

    int convert_cycle(int motion, block_struct* block, setup_struct* settings);
    int convert_cycle_xy(int motion, block_struct* block, setup_struct* settings);
    int convert_cycle_yz(int motion, block_struct* block, setup_struct* settings);
    int convert_cycle_zx(int motion, block_struct* block, setup_struct* settings);
    int convert_cycle_plane(int motion, int plane, block_struct* block, setup_struct* settings);
    int convert_cycle_g81(int plane, double x, double y, double clear_z, double bottom_z);
    int convert_cycle_g82(int plane, double x, double y, double clear_z, double bottom_z,
                          double dwell);
    int convert_cycle_g83(int plane, double x, double y, double r, double clear_z, double bottom_z,
                          double delta);
    int convert_cycle_g84(int plane, double x, double y, double clear_z, double bottom_z,
                          int direction, int mode);
    int convert_cycle_g85(int plane, double x, double y, double clear_z, double bottom_z);
    int convert_cycle_g86(int plane, double x, double y, double clear_z, double bottom_z,
                          double dwell, int direction);
    int convert_cycle_g87(int plane, double x, double offset_x, double y, double offset_y, double r,
                          double clear_z, double middle_z, double bottom_z, int direction);
    int convert_cycle_g88(int plane, double x, double y, double bottom_z, double dwell,
                          int direction);
    int convert_cycle_g89(int plane, double x, double y, double clear_z, double bottom_z,
                          double dwell);
    int cycle_feed(int plane, double end1, double end2, double end3);
    int cycle_traverse(int plane, double end1, double end2, double end3);

    int convert_control_functions(block_struct* block, setup_struct* settings);
    int control_back_to(int line, setup_struct* settings);
    int control_loop_back_to(int line, setup_struct* settings);
    int control_find_oword(int o_number, setup_struct* settings, int* index);
    int control_save_offset(int type, block_struct* block, setup_struct* settings);

    // Passes a callee's error on, adding an entry to the call-name stack.
    int pass(int status);
};

extern Interp interp;

namespace meridal {
// Back to the start state of the process, closing an open file (tests only).
void ResetInterpForTest();
} // namespace meridal
