/*
 * Keeps the interpreter's codes in three X-macro lists, for results, user errors and guards, from
 * which both the enum below and the lookup table in InterpErrors.cpp are generated. A row added to
 * a list therefore reaches the enumerator, the name, the message and the guard test at once. A
 * failing check calls InterpFail with an enumerator and returns the int it gets back;
 * InterpErrorMessage later turns that int into the user's text. InterpFail also writes the trace
 * in Interp::_setup, while the lookups only read the constant table and fetch translations.
 */
#pragma once
// Result codes of the RS-274/NGC interpreter. Every operation returns one of
// them as an int: 0 to 4 are results, everything from INTERP_MIN_ERROR up is
// an error. The user sees an error only as "Error G%i" with the code plus 432
// (Interp::error_text); InterpErrorCause gives the cause in words.
//
// User errors and the guard codes (a value that valid input never brings to
// that point) are kept apart, so a guard that fires is logged with the place
// that raised it. Codes 17 and 33 keep their guard names but are user errors:
// G33 under cutter compensation reaches the compensated straight move, and a
// while, if or elseif without its bracket reaches the expression reader.
//
// Threads: constants and pure functions; any thread.

#include <source_location>
#include <string>

#include <QString>

// X(code, name, message id, English cause)
#define MERIDAL_INTERP_RESULTS(X)                                                                  \
    X(0, INTERP_OK, "[S780]", "done")                                                              \
    X(1, INTERP_EXIT, "[S781]", "program end (M2 or M30)")                                         \
    X(2, INTERP_EXECUTE_FINISH, "[S782]", "block-delete line, or a probe move was issued")         \
    X(3, INTERP_ENDFILE, "[S783]", "end of the program file")                                      \
    X(4, INTERP_NOTHING_TO_READ, "[S784]", "nothing to read: no text and no open file")

// The code fixes both numbers tied to a row: the id is S followed by code + 780, and the user sees
// code + 432. Code 197 thus has [S977] and shows as G629, so renumbering a row changes its message
// id and what the user reads. The numbers 47, 56, 59, 60 and 98 are in none of the lists. Every
// row but the last needs its closing backslash, or the macro ends there. A cause split over
// several literals, as in 216, is joined by the compiler into one argument. Moving a row to the
// guard list keeps its value but makes InterpFail log it.
#define MERIDAL_INTERP_USER_ERRORS(X)                                                              \
    X(5, NCE_A_FILE_IS_ALREADY_OPEN, "[S785]", "a program file is already open")                   \
    X(6, NCE_ALL_AXES_MISSING_WITH_G92, "[S786]", "G92 without axis words")                        \
    X(7, NCE_ALL_AXES_MISSING_WITH_MOTION_CODE, "[S787]",                                          \
      "motion code other than G0/G1 without axis words")                                           \
    X(8, NCE_ARC_RADIUS_TOO_SMALL_TO_REACH_END_POINT, "[S788]", "R too small to reach the end")    \
    X(9, NCE_ARGUMENT_TO_ACOS_OUT_OF_RANGE, "[S789]", "acos argument outside -1..1")               \
    X(10, NCE_ARGUMENT_TO_ASIN_OUT_OF_RANGE, "[S790]", "asin argument outside -1..1")              \
    X(11, NCE_ATTEMPT_TO_DIVIDE_BY_ZERO, "[S791]", "division by zero")                             \
    X(12, NCE_ATTEMPT_TO_RAISE_NEGATIVE_TO_NON_INTEGER_POWER, "[S792]",                            \
      "negative number to a non-integral power")                                                   \
    X(13, NCE_BAD_CHARACTER_USED, "[S793]", "a character that starts no word")                     \
    X(14, NCE_BAD_FORMAT_UNSIGNED_INTEGER, "[S794]", "the letter N without digits")                \
    X(15, NCE_BAD_NUMBER_FORMAT, "[S795]",                                                         \
      "a number starts with a character that cannot start it")                                     \
    X(17, NCE_BUG_CODE_NOT_G0_OR_G1, "[S797]", "G33 (or another code) in a compensated move")      \
    X(33, NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED, "[S813]",                                  \
      "a reader called at a character it does not handle (while, if or elseif without '[')")       \
    X(34, NCE_CANNOT_MAKE_ARC_WITH_ZERO_LENGTH, "[S814]",                                          \
      "no intersection in the compensated R arc")                                                  \
    X(35, NCE_BAD_PLANE, "[S815]", "plane not XY, YZ or XZ")                                       \
    X(36, NCE_BAD_CUTTER_COMP_SIDE, "[S816]", "compensation side neither left nor right")          \
    X(39, NCE_CANNOT_CHANGE_AXIS_OFFSETS_WITH_CUTTER_RADIUS_COMP, "[S819]",                        \
      "G92 family while compensation is on")                                                       \
    X(40, NCE_CANNOT_CHANGE_UNITS_WITH_CUTTER_RADIUS_COMP, "[S820]",                               \
      "G20/G21 while compensation is on")                                                          \
    X(41, NCE_LENGTH_BEYOND_MACHINE, "[S821]", "an axis word farther than 2 m")                    \
    X(42, NCE_CANNOT_DO_G1_WITH_ZERO_FEED_RATE, "[S822]", "G1 with feed rate 0")                   \
    X(43, NCE_CANNOT_DO_ZERO_REPEATS_OF_CYCLE, "[S823]", "canned cycle with L0")                   \
    X(44, NCE_CANNOT_MAKE_ARC_WITH_ZERO_FEED_RATE, "[S824]", "arc with feed rate 0")               \
    X(45, NCE_MOVE_BEYOND_MACHINE, "[S825]",                                                       \
      "a move that ends, or an arc that runs, farther than 2 m from the origin")                   \
    X(46, NCE_FEED_RATE_BEYOND_MACHINE, "[S826]", "a feed rate faster than 10 m/s")                \
    X(48, NCE_CANNOT_PROBE_IN_INVERSE_TIME_FEED_MODE, "[S828]", "probe in inverse-time mode")      \
    X(49, NCE_CANNOT_PROBE_WITH_CUTTER_RADIUS_COMP_ON, "[S829]", "probe with compensation on")     \
    X(50, NCE_CANNOT_PROBE_WITH_ZERO_FEED_RATE, "[S830]", "probe with feed rate 0")                \
    X(51, NCE_CANNOT_PUT_A_B_IN_CANNED_CYCLE, "[S831]", "B word with a canned cycle")              \
    X(52, NCE_CANNOT_PUT_A_C_IN_CANNED_CYCLE, "[S832]", "C word with a canned cycle")              \
    X(53, NCE_CANNOT_PUT_AN_A_IN_CANNED_CYCLE, "[S833]", "A word with a canned cycle")             \
    X(54, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_OUT_OF_XY_PLANE, "[S834]",                         \
      "G41/G42 outside the XY plane")                                                              \
    X(55, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_WHEN_ON, "[S835]",                                 \
      "G41/G42 while compensation is already on")                                                  \
    X(57, NCE_CANNOT_USE_AXIS_VALUES_WITH_G80, "[S837]", "axis words with G80")                    \
    X(58, NCE_CANNOT_USE_AXIS_VALUES_WITHOUT_A_G_CODE_THAT_USES_THEM, "[S838]",                    \
      "axis words with no motion mode in force")                                                   \
    X(61, NCE_CANNOT_USE_G28_OR_G30_WITH_CUTTER_RADIUS_COMP, "[S841]",                             \
      "G28/G30 while compensation is on")                                                          \
    X(62, NCE_CANNOT_USE_G53_INCREMENTAL, "[S842]", "G53 in incremental mode")                     \
    X(63, NCE_CANNOT_USE_G53_WITH_CUTTER_RADIUS_COMP, "[S843]", "G53 with a compensated move")     \
    X(64, NCE_CANNOT_USE_TWO_G_CODES_THAT_BOTH_USE_AXIS_VALUES, "[S844]",                          \
      "motion code together with G10, G28, G30 or G92")                                            \
    X(65, NCE_CANNOT_USE_XZ_PLANE_WITH_CUTTER_RADIUS_COMP, "[S845]",                               \
      "G18 while compensation is on")                                                              \
    X(66, NCE_CANNOT_USE_YZ_PLANE_WITH_CUTTER_RADIUS_COMP, "[S846]",                               \
      "G19 while compensation is on")                                                              \
    X(67, NCE_COMMAND_TOO_LONG, "[S847]", "a line of 255 characters or more")                      \
    X(68, NCE_CONCAVE_CORNER_WITH_CUTTER_RADIUS_COMP, "[S848]",                                    \
      "concave corner under compensation")                                                         \
    X(69, NCE_COORDINATE_SYSTEM_INDEX_PARAMETER_5220_OUT_OF_RANGE, "[S849]",                       \
      "coordinate-system number outside 1..9")                                                     \
    X(70, NCE_CURRENT_POINT_SAME_AS_END_POINT_OF_ARC, "[S850]", "R arc ending at its start")       \
    X(71, NCE_CUTTER_GOUGING_WITH_CUTTER_RADIUS_COMP, "[S851]",                                    \
      "first compensated move not longer than the radius")                                         \
    X(72, NCE_D_WORD_WITH_NO_G41_OR_G42, "[S852]", "D word without G41/G42")                       \
    X(73, NCE_DWELL_TIME_MISSING_WITH_G4, "[S853]", "G4 without P")                                \
    X(74, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G82, "[S854]", "P missing with G82")                  \
    X(75, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G86, "[S855]", "P missing with G86")                  \
    X(76, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G88, "[S856]", "P missing with G88")                  \
    X(77, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G89, "[S857]", "P missing with G89")                  \
    X(78, NCE_EQUAL_SIGN_MISSING_IN_PARAMETER_SETTING, "[S858]",                                   \
      "'=' missing in a parameter setting")                                                        \
    X(79, NCE_F_WORD_MISSING_WITH_INVERSE_TIME_ARC_MOVE, "[S859]",                                 \
      "arc without F in inverse-time mode")                                                        \
    X(80, NCE_F_WORD_MISSING_WITH_INVERSE_TIME_G1_MOVE, "[S860]",                                  \
      "G1 without F in inverse-time mode")                                                         \
    X(81, NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN, "[S861]",                                           \
      "end of file without the closing percent line, or a file with no line")                      \
    X(82, NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN_OR_PROGRAM_END, "[S862]",                            \
      "end of file without a program end")                                                         \
    X(83, NCE_FILE_NAME_TOO_LONG, "[S863]", "file name of 255 characters or more")                 \
    X(84, NCE_G_CODE_OUT_OF_RANGE, "[S864]", "G value not a multiple of 0.1, or 100 and above")    \
    X(85, NCE_H_WORD_WITH_NO_G43, "[S865]", "H word without G43")                                  \
    X(86, NCE_I_WORD_GIVEN_FOR_ARC_IN_YZ_PLANE, "[S866]", "I word for an arc in the YZ plane")     \
    X(87, NCE_I_WORD_MISSING_WITH_G87, "[S867]", "I missing with G87")                             \
    X(88, NCE_I_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, "[S868]", "I word with no code using it")  \
    X(89, NCE_J_WORD_GIVEN_FOR_ARC_IN_XZ_PLANE, "[S869]", "J word for an arc in the XZ plane")     \
    X(90, NCE_J_WORD_MISSING_WITH_G87, "[S870]", "J missing with G87")                             \
    X(91, NCE_J_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, "[S871]", "J word with no code using it")  \
    X(92, NCE_K_WORD_GIVEN_FOR_ARC_IN_XY_PLANE, "[S872]", "K word for an arc in the XY plane")     \
    X(93, NCE_K_WORD_MISSING_WITH_G87, "[S873]", "K missing with G87")                             \
    X(94, NCE_K_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, "[S874]", "K word with no code using it")  \
    X(95, NCE_L_WORD_WITH_NO_CANNED_CYCLE_OR_G10, "[S875]", "L word without canned cycle or G10")  \
    X(96, NCE_LEFT_BRACKET_MISSING_AFTER_SLASH_WITH_ATAN, "[S876]", "atan without '[' after '/'")  \
    X(97, NCE_LEFT_BRACKET_MISSING_AFTER_UNARY_OPERATION_NAME, "[S877]",                           \
      "function name without '['")                                                                 \
    X(99, NCE_LINE_WITH_G10_DOES_NOT_HAVE_L2, "[S879]", "G10 without L2")                          \
    X(100, NCE_M_CODE_GREATER_THAN_199, "[S880]", "M value 200 or above")                          \
    X(101, NCE_MIXED_RADIUS_IJK_FORMAT_FOR_ARC, "[S881]", "arc with R and I, J or K")              \
    X(102, NCE_MULTIPLE_A_WORDS_ON_ONE_LINE, "[S882]", "two A words on one line")                  \
    X(103, NCE_MULTIPLE_B_WORDS_ON_ONE_LINE, "[S883]", "two B words on one line")                  \
    X(104, NCE_MULTIPLE_C_WORDS_ON_ONE_LINE, "[S884]", "two C words on one line")                  \
    X(105, NCE_MULTIPLE_D_WORDS_ON_ONE_LINE, "[S885]", "two D words on one line")                  \
    X(106, NCE_MULTIPLE_F_WORDS_ON_ONE_LINE, "[S886]", "two F words on one line")                  \
    X(107, NCE_MULTIPLE_H_WORDS_ON_ONE_LINE, "[S887]", "two H words on one line")                  \
    X(108, NCE_MULTIPLE_I_WORDS_ON_ONE_LINE, "[S888]", "two I words on one line")                  \
    X(109, NCE_MULTIPLE_J_WORDS_ON_ONE_LINE, "[S889]", "two J words on one line")                  \
    X(110, NCE_MULTIPLE_K_WORDS_ON_ONE_LINE, "[S890]", "two K words on one line")                  \
    X(111, NCE_MULTIPLE_L_WORDS_ON_ONE_LINE, "[S891]", "two L words on one line")                  \
    X(112, NCE_MULTIPLE_P_WORDS_ON_ONE_LINE, "[S892]", "two P words on one line")                  \
    X(113, NCE_MULTIPLE_Q_WORDS_ON_ONE_LINE, "[S893]", "two Q words on one line")                  \
    X(114, NCE_MULTIPLE_R_WORDS_ON_ONE_LINE, "[S894]", "two R words on one line")                  \
    X(115, NCE_MULTIPLE_S_WORDS_ON_ONE_LINE, "[S895]", "two S words on one line")                  \
    X(116, NCE_MULTIPLE_T_WORDS_ON_ONE_LINE, "[S896]", "two T words on one line")                  \
    X(117, NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, "[S897]", "two X (or E, or U) words on one line")     \
    X(118, NCE_MULTIPLE_Y_WORDS_ON_ONE_LINE, "[S898]", "two Y words on one line")                  \
    X(119, NCE_MULTIPLE_Z_WORDS_ON_ONE_LINE, "[S899]", "two Z words on one line")                  \
    X(120, NCE_MUST_USE_G0_OR_G1_WITH_G53, "[S900]", "G53 without G0/G1 motion")                   \
    X(121, NCE_NEGATIVE_ARGUMENT_TO_SQRT, "[S901]", "sqrt of a negative number")                   \
    X(122, NCE_NEGATIVE_D_WORD_TOOL_RADIUS_INDEX_USED, "[S902]", "negative D word")                \
    X(123, NCE_NEGATIVE_F_WORD_USED, "[S903]", "negative F word")                                  \
    X(124, NCE_NEGATIVE_G_CODE_USED, "[S904]", "negative G code")                                  \
    X(125, NCE_NEGATIVE_H_WORD_TOOL_LENGTH_OFFSET_INDEX_USED, "[S905]", "negative H word")         \
    X(126, NCE_NEGATIVE_L_WORD_USED, "[S906]", "negative L word")                                  \
    X(127, NCE_NEGATIVE_M_CODE_USED, "[S907]", "negative M code")                                  \
    X(128, NCE_NEGATIVE_OR_ZERO_Q_VALUE_USED, "[S908]", "Q of 0 or less with G83")                 \
    X(129, NCE_VALUE_NOT_FINITE, "[S909]", "a value that is not a finite number")                  \
    X(130, NCE_NEGATIVE_SPINDLE_SPEED_USED, "[S910]", "negative S word")                           \
    X(131, NCE_NEGATIVE_TOOL_ID_USED, "[S911]", "negative T word")                                 \
    X(132, NCE_NESTED_COMMENT_FOUND, "[S912]", "opening parenthesis inside a comment")             \
    X(133, NCE_NO_CHARACTERS_FOUND_IN_READING_REAL_VALUE, "[S913]",                                \
      "a value was expected at the end of the line")                                               \
    X(134, NCE_NO_DIGITS_FOUND_WHERE_REAL_NUMBER_SHOULD_BE, "[S914]", "a number without digits")   \
    X(135, NCE_NON_INTEGER_VALUE_FOR_INTEGER, "[S915]",                                            \
      "a non-integer value where an integer is required")                                          \
    X(136, NCE_NULL_MISSING_AFTER_NEWLINE, "[S916]", "newline before the end of the line")         \
    X(137, NCE_OFFSET_INDEX_MISSING, "[S917]", "G43 without H")                                    \
    X(138, NCE_P_VALUE_NOT_AN_INTEGER_WITH_G10_L2, "[S918]", "G10 L2 P not an integer")            \
    X(139, NCE_P_VALUE_OUT_OF_RANGE_WITH_G10_L2, "[S919]", "G10 L2 P outside 1..9")                \
    X(140, NCE_P_WORD_WITH_NO_G4_G10_G64_G82_G86_G88_G89, "[S920]",                                \
      "P word with no code that uses it")                                                          \
    X(141, NCE_PARAMETER_FILE_OUT_OF_ORDER, "[S921]", "parameter file numbers out of order")       \
    X(142, NCE_PARAMETER_NUMBER_OUT_OF_RANGE, "[S922]", "parameter number outside 1..5399")        \
    X(143, NCE_Q_WORD_MISSING_WITH_G83, "[S923]", "Q missing with G83")                            \
    X(144, NCE_Q_WORD_WITH_NO_G83, "[S924]", "Q word without G83 or user M code")                  \
    X(145, NCE_QUEUE_IS_NOT_EMPTY_AFTER_PROBING, "[S925]",                                         \
      "the move queue is not empty when a probe result is collected")                              \
    X(146, NCE_R_CLEARANCE_PLANE_UNSPECIFIED_IN_CYCLE, "[S926]",                                   \
      "R missing and the cycle not in force")                                                      \
    X(147, NCE_R_I_J_K_WORDS_ALL_MISSING_FOR_ARC, "[S927]", "arc without R, I, J, K")              \
    X(148, NCE_R_LESS_THAN_X_IN_CYCLE_IN_YZ_PLANE, "[S928]", "bottom above the R level (YZ)")      \
    X(149, NCE_R_LESS_THAN_Y_IN_CYCLE_IN_XZ_PLANE, "[S929]", "bottom above the R level (XZ)")      \
    X(150, NCE_R_LESS_THAN_Z_IN_CYCLE_IN_XY_PLANE, "[S930]", "bottom above the R level (XY)")      \
    X(151, NCE_R_WORD_WITH_NO_G_CODE_THAT_USES_IT, "[S931]", "R word with no code that uses it")   \
    X(152, NCE_RADIUS_TO_END_OF_ARC_DIFFERS_FROM_RADIUS_TO_START, "[S932]",                        \
      "start and end radius of an arc differ")                                                     \
    X(153, NCE_RADIUS_TOO_SMALL_TO_REACH_END_POINT, "[S933]",                                      \
      "compensated R arc cannot reach the end")                                                    \
    X(154, NCE_REQUIRED_PARAMETER_MISSING, "[S934]", "a required parameter missing from the file") \
    X(155, NCE_SELECTED_TOOL_SLOT_NUMBER_TOO_LARGE, "[S935]", "T above the tool maximum")          \
    X(156, NCE_SLASH_MISSING_AFTER_FIRST_ATAN_ARGUMENT, "[S936]", "atan without '/'")              \
    X(157, NCE_SPINDLE_NOT_TURNING_CLOCKWISE_IN_G84, "[S937]",                                     \
      "G84 with the spindle not clockwise")                                                        \
    X(158, NCE_SPINDLE_NOT_TURNING_IN_G86, "[S938]", "G86 with the spindle stopped")               \
    X(159, NCE_SPINDLE_NOT_TURNING_IN_G87, "[S939]", "G87 with the spindle stopped")               \
    X(160, NCE_SPINDLE_NOT_TURNING_IN_G88, "[S940]", "G88 with the spindle stopped")               \
    X(161, NCE_SSCANF_FAILED, "[S941]", "number conversion failed")                                \
    X(162, NCE_START_POINT_TOO_CLOSE_TO_PROBE_POINT, "[S942]", "probe end point too close")        \
    X(163, NCE_TOO_MANY_M_CODES_ON_LINE, "[S943]", "more than 4 M words on a line")                \
    X(164, NCE_TOOL_LENGTH_OFFSET_INDEX_TOO_BIG, "[S944]", "H above the tool maximum")             \
    X(165, NCE_TOOL_MAX_TOO_LARGE, "[S945]", "tool maximum above 128")                             \
    X(166, NCE_TOOL_RADIUS_INDEX_TOO_BIG, "[S946]", "D above the tool maximum")                    \
    X(167, NCE_TOOL_RADIUS_NOT_LESS_THAN_ARC_RADIUS_WITH_COMP, "[S947]",                           \
      "tool radius not less than the arc radius")                                                  \
    X(168, NCE_TWO_G_CODES_USED_FROM_SAME_MODAL_GROUP, "[S948]", "two G codes of one modal group") \
    X(169, NCE_TWO_M_CODES_USED_FROM_SAME_MODAL_GROUP, "[S949]", "two M codes of one modal group") \
    X(170, NCE_UNABLE_TO_OPEN_FILE, "[S950]", "the file cannot be opened")                         \
    X(171, NCE_UNCLOSED_COMMENT_FOUND, "[S951]", "line ends inside a comment")                     \
    X(172, NCE_UNCLOSED_EXPRESSION, "[S952]", "line ends inside an expression")                    \
    X(173, NCE_UNKNOWN_G_CODE_USED, "[S953]", "unknown G code")                                    \
    X(174, NCE_UNKNOWN_M_CODE_USED, "[S954]", "unknown M code, or user M code without handler")    \
    X(175, NCE_UNKNOWN_OPERATION, "[S955]", "unknown operator")                                    \
    X(176, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_A, "[S956]", "operator starting with A")       \
    X(177, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_M, "[S957]", "operator starting with M")       \
    X(178, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_O, "[S958]", "operator starting with O")       \
    X(179, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_X, "[S959]", "operator starting with X")       \
    X(180, NCE_UNKNOWN_WORD_STARTING_WITH_A, "[S960]", "function name starting with A")            \
    X(181, NCE_UNKNOWN_WORD_STARTING_WITH_C, "[S961]", "function name starting with C")            \
    X(182, NCE_UNKNOWN_WORD_STARTING_WITH_E, "[S962]", "function name starting with E")            \
    X(183, NCE_UNKNOWN_WORD_STARTING_WITH_F, "[S963]", "function name starting with F")            \
    X(184, NCE_UNKNOWN_WORD_STARTING_WITH_L, "[S964]", "function name starting with L")            \
    X(185, NCE_UNKNOWN_WORD_STARTING_WITH_R, "[S965]", "function name starting with R")            \
    X(186, NCE_UNKNOWN_WORD_STARTING_WITH_S, "[S966]", "function name starting with S")            \
    X(187, NCE_UNKNOWN_WORD_STARTING_WITH_T, "[S967]", "function name starting with T")            \
    X(188, NCE_UNKNOWN_WORD_WHERE_UNARY_OPERATION_COULD_BE, "[S968]", "unknown function name")     \
    X(189, NCE_X_AND_Y_WORDS_MISSING_FOR_ARC_IN_XY_PLANE, "[S969]", "arc in XY without X or Y")    \
    X(190, NCE_X_AND_Z_WORDS_MISSING_FOR_ARC_IN_XZ_PLANE, "[S970]", "arc in XZ without X or Z")    \
    X(191, NCE_X_VALUE_UNSPECIFIED_IN_YZ_PLANE_CANNED_CYCLE, "[S971]",                             \
      "cycle-axis word missing (YZ)")                                                              \
    X(192, NCE_X_Y_AND_Z_WORDS_ALL_MISSING_WITH_G38_2, "[S972]", "probe without axis words")       \
    X(193, NCE_Y_AND_Z_WORDS_MISSING_FOR_ARC_IN_YZ_PLANE, "[S973]", "arc in YZ without Y or Z")    \
    X(194, NCE_Y_VALUE_UNSPECIFIED_IN_XZ_PLANE_CANNED_CYCLE, "[S974]",                             \
      "cycle-axis word missing (XZ)")                                                              \
    X(195, NCE_Z_VALUE_UNSPECIFIED_IN_XY_PLANE_CANNED_CYCLE, "[S975]",                             \
      "cycle-axis word missing (XY)")                                                              \
    X(196, NCE_ZERO_OR_NEGATIVE_ARGUMENT_TO_LN, "[S976]", "ln of a number not above 0")            \
    X(197, NCE_ZERO_RADIUS_ARC, "[S977]", "IJK arc with zero radius")                              \
    X(198, NCE_K_WORD_MISSING_WITH_G33, "[S978]", "G33 without K")                                 \
    X(199, NCE_F_WORD_USED_WITH_G33, "[S979]", "G33 with F")                                       \
    X(200, NCE_TOO_MANY_PARAMETER_SETTINGS, "[S980]", "more than 50 parameter settings on a line") \
    X(201, NCE_TOO_MANY_CYCLE_REPEATS, "[S981]", "canned cycle L above 100,000")                   \
    X(202, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_E, "[S982]", "operator starting with E")       \
    X(203, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_N, "[S983]", "operator starting with N")       \
    X(204, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_G, "[S984]", "operator starting with G")       \
    X(205, NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_L, "[S985]", "operator starting with L")       \
    X(206, NCE_TOO_MANY_CALL_ARGUMENTS, "[S986]", "more than 30 call arguments")                   \
    X(207, NCE_CALL_STACK_OVERFLOW, "[S987]", "call deeper than 10 levels")                        \
    X(208, NCE_UNKNOWN_OWORD, "[S988]", "unknown o-word keyword")                                  \
    X(209, NCE_TOO_MANY_OWORD_LABELS, "[S989]", "more than 1000 o-word labels")                    \
    X(210, NCE_UNKNOWN_OWORD_LABEL, "[S990]", "jump to an o-number without a label")               \
    X(211, NCE_NESTED_SUB_DEFINITION, "[S991]", "sub line inside its own definition")              \
    X(212, NCE_ENDSUB_WITHOUT_SUB, "[S992]", "endsub outside a sub definition or call")            \
    X(213, NCE_TOO_MANY_PECKS, "[S993]", "more than 100,000 pecks in one hole")                    \
    X(214, NCE_JUMP_WITHOUT_FILE, "[S994]", "jump without an open program file")                   \
    X(215, NCE_SELECTED_TOOL_NEGATIVE, "[S995]", "M6 with a negative selected tool")               \
    X(216, NCE_ENDLESS_OWORD_LOOP, "[S996]",                                                       \
      "o-word loop never ends: each pass goes the same way, over 1,000,000 jumps back, or "        \
      "over 1,000 from an endwhile outside its loop")

// Guards that valid input never reaches.
#define MERIDAL_INTERP_BUG_ERRORS(X)                                                               \
    X(16, NCE_BUG_BAD_G_CODE_MODAL_GROUP_0, "[S796]", "unexpected group-0 code")                   \
    X(18, NCE_BUG_CODE_NOT_G17_G18_OR_G19, "[S798]", "plane conversion got another code")          \
    X(19, NCE_BUG_CODE_NOT_G20_OR_G21, "[S799]", "units conversion got another code")              \
    X(20, NCE_BUG_CODE_NOT_G28_OR_G30, "[S800]", "home conversion got another code")               \
    X(21, NCE_BUG_CODE_NOT_G2_OR_G3, "[S801]", "arc centre computation got another code")          \
    X(22, NCE_BUG_CODE_NOT_G40_G41_OR_G42, "[S802]", "compensation conversion got another code")   \
    X(23, NCE_BUG_CODE_NOT_G43_OR_G49, "[S803]", "tool length conversion got another code")        \
    X(24, NCE_BUG_CODE_NOT_G4_G10_G28_G30_G53_OR_G92_SERIES, "[S804]",                             \
      "group-0 conversion got another code")                                                       \
    X(25, NCE_BUG_CODE_NOT_G61_G61_1_OR_G64, "[S805]", "path control conversion got another code") \
    X(26, NCE_BUG_CODE_NOT_G90_OR_G91, "[S806]", "distance conversion got another code")           \
    X(27, NCE_BUG_CODE_NOT_G93_OR_G94, "[S807]", "feed mode conversion got another code")          \
    X(28, NCE_BUG_CODE_NOT_G98_OR_G99, "[S808]", "retract conversion got another code")            \
    X(29, NCE_BUG_CODE_NOT_G92_SERIES, "[S809]", "axis offset conversion got another code")        \
    X(30, NCE_BUG_CODE_NOT_IN_G92_SERIES, "[S810]",                                                \
      "coordinate system conversion got another code")                                             \
    X(31, NCE_BUG_CODE_NOT_M0_M1_M2_M30_M60, "[S811]", "stop conversion got another code")         \
    X(32, NCE_BUG_DISTANCE_MODE_NOT_G90_OR_G91, "[S812]",                                          \
      "distance mode neither absolute nor incremental")                                            \
    X(37, NCE_BUG_UNKNOWN_MOTION_CODE, "[S817]", "motion conversion got another code")             \
    X(38, NCE_BUG_UNKNOWN_OPERATION, "[S818]", "unknown operation code")

// Unscoped and outside namespace meridal, so the names can be used unqualified and convert to int
// by themselves, which lets a function returning int return them directly. The fixed underlying
// type int also lets the enum hold a number that no enumerator names. Going the other way, from
// int to InterpStatus, needs a cast. To learn whether an int has a name here, ask IsInterpStatus;
// a range check is not enough because of the gaps.
enum InterpStatus : int {
#define MERIDAL_INTERP_ENUM(code, name, id, text) name = code,
    // The lists can follow each other directly since each row brings its own comma, and the comma
    // after the last one is legal in an enum. Every value is given explicitly, so the order does
    // not matter and guard 16 may follow user error 216. A name that stands in two rows does not
    // compile. A number used twice does compile: both names then share one value, and Find returns
    // the row that comes first, with results before user errors and user errors before guards. A
    // new code therefore needs a number not found in any of the three lists.
    MERIDAL_INTERP_RESULTS(MERIDAL_INTERP_ENUM) MERIDAL_INTERP_USER_ERRORS(MERIDAL_INTERP_ENUM)
        MERIDAL_INTERP_BUG_ERRORS(MERIDAL_INTERP_ENUM)
#undef MERIDAL_INTERP_ENUM
};

// The first error code; 0 to 4 are results.
inline constexpr int INTERP_MIN_ERROR = 5;
// error_text gives "Error G%i" for codes from 3 up to this one.
inline constexpr int INTERP_MAX_TEXT_CODE = 216;

namespace meridal {

// True for every code the header names (results, user errors and guards).
bool IsInterpStatus(int code);
// True for the guard codes.
bool IsInterpBugStatus(int code);
// The code's name ("NCE_ZERO_RADIUS_ARC"), "" for an unknown code.
const char* InterpStatusName(int code);
// The cause in the current language through GetTranslateString; empty for an
// unknown code.
QString InterpErrorCause(int code);
// What the user is told about an error: "Error G%i" with the code plus 432,
// then ": " and the cause when the table holds one.
std::string InterpErrorMessage(int code);

// Records where an error was raised (the function of the check is logged for
// guard codes) and returns the code, so that a check is one line:
//   if (bad) return InterpFail(NCE_ZERO_RADIUS_ARC);
int InterpFail(int code, std::source_location where = std::source_location::current());

} // namespace meridal
