// Block preparation and execution: motion inference, block checks, the order
// of execution and every modal group but motion.

#include <cmath>
#include <cstring>

#include "foundation/NumberLimits.h"
#include "interpreter/Canon.h"
#include "interpreter/InterpInternal.h"

using meridal::interp_detail::CheckFeedRate;
using meridal::interp_detail::CheckReach;
using meridal::interp_detail::SetParameter;
using meridal::interp_detail::UnitFactor;

namespace {

bool IsCycle(int code) {
    return code > 800 && code < 900;
}

bool AxisWords(const block_struct* b) {
    return b->x_flag || b->y_flag || b->z_flag || b->a_flag || b->b_flag || b->c_flag;
}

// A position no machine table holds in an axis word is no program's (a digit
// too many, a unit mixed up): refused with its line rather than moved to, and
// rather than turned into steps no machine counts. Arc offsets and radii are
// no positions: a nearly straight arc has a centre far off the table.
// The length units the words of a line are in: its own G20 or G21, which
// takes effect after its feed rate is set, else those in force.
int LineUnits(const block_struct* b, const setup_struct* s) {
    return b->g_modes[6] == 200   ? CANON_UNITS_INCHES
           : b->g_modes[6] == 210 ? CANON_UNITS_MM
                                  : s->length_units;
}

int CheckLengths(const block_struct* b, const setup_struct* s) {
    const double toInches = UnitFactor(LineUnits(b, s)) / 25.4;
    const struct {
        int flag;
        double value;
    } words[] = {{b->x_flag, b->x_number}, {b->y_flag, b->y_number}, {b->z_flag, b->z_number}};
    for (const auto& w : words)
        CHKS(w.flag && meridal::CoordinateFault(w.value * toInches) != meridal::NumberFault::None,
             NCE_LENGTH_BEYOND_MACHINE);
    return INTERP_OK;
}

bool ReadLineFromFile(FILE* file, char* buffer) {
    int n = 0;
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        if (c == '\r') {
            // CR LF, or a CR alone, ends the line as LF does.
            const int next = std::getc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        if (n < INTERP_LINELEN - 1)
            buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    return !(c == EOF && n == 0);
}

} // namespace

// ---- preparation -----------------------------------------------------------------

int Interp::enhance_block(block_struct* block, setup_struct* s) {
    const int g0 = block->g_modes[0];
    const bool axes = AxisWords(block);
    const bool modeZeroAxes = g0 == 100 || g0 == 280 || g0 == 300 || g0 == 920;
    if (block->g_modes[1] != -1) {
        if (block->g_modes[1] == 800) {
            CHKS(axes && !modeZeroAxes, NCE_CANNOT_USE_AXIS_VALUES_WITH_G80);
            CHKS(g0 == 920 && !axes, NCE_ALL_AXES_MISSING_WITH_G92);
        } else {
            CHKS(modeZeroAxes, NCE_CANNOT_USE_TWO_G_CODES_THAT_BOTH_USE_AXIS_VALUES);
            CHKS(!axes && block->g_modes[1] != 0 && block->g_modes[1] != 10,
                 NCE_ALL_AXES_MISSING_WITH_MOTION_CODE);
        }
        block->motion_to_be = block->g_modes[1];
    } else if (modeZeroAxes) {
        CHKS(g0 == 920 && !axes, NCE_ALL_AXES_MISSING_WITH_G92);
    } else if (axes) {
        CHKS(s->motion_mode == -1 || s->motion_mode == 800,
             NCE_CANNOT_USE_AXIS_VALUES_WITHOUT_A_G_CODE_THAT_USES_THEM);
        block->motion_to_be = s->motion_mode;
    }
    return INTERP_OK;
}

int Interp::check_g_codes(block_struct* block, setup_struct* s) {
    const int code = block->g_modes[0];
    switch (code) {
    case -1:
        break;
    case 40:
        CHKS(block->p_number == -1.0, NCE_DWELL_TIME_MISSING_WITH_G4);
        break;
    case 100: {
        CHKS(block->l_number != 2, NCE_LINE_WITH_G10_DOES_NOT_HAVE_L2);
        const double p = block->p_number + 0.0001;
        CHKS(std::fabs(p - std::floor(p)) > 0.0002, NCE_P_VALUE_NOT_AN_INTEGER_WITH_G10_L2);
        CHKS(p < 1.0 || p >= 10.0, NCE_P_VALUE_OUT_OF_RANGE_WITH_G10_L2);
        break;
    }
    case 280:
    case 300:
    case 920:
    case 921:
    case 922:
    case 923:
        break;
    case 530:
        CHKS(block->motion_to_be != 0 && block->motion_to_be != 10, NCE_MUST_USE_G0_OR_G1_WITH_G53);
        CHKS(block->g_modes[3] == 910 ||
                 (block->g_modes[3] != 900 && s->distance_mode == INTERP_DISTANCE_INCREMENTAL),
             NCE_CANNOT_USE_G53_INCREMENTAL);
        break;
    default:
        return meridal::InterpFail(NCE_BUG_BAD_G_CODE_MODAL_GROUP_0);
    }
    return INTERP_OK;
}

int Interp::check_m_codes(block_struct* block) {
    CHKS(block->m_count > 4, NCE_TOO_MANY_M_CODES_ON_LINE);
    return INTERP_OK;
}

int Interp::check_other_codes(block_struct* block) {
    const int motion = block->motion_to_be;
    const bool cycle = IsCycle(block->g_modes[1]);
    // A rotary word is refused in a cycle given on the line and in one kept
    // from an earlier line, where the word alone would repeat the cycle.
    if (cycle || IsCycle(motion)) {
        CHKS(block->a_flag, NCE_CANNOT_PUT_AN_A_IN_CANNED_CYCLE);
        CHKS(block->b_flag, NCE_CANNOT_PUT_A_B_IN_CANNED_CYCLE);
        CHKS(block->c_flag, NCE_CANNOT_PUT_A_C_IN_CANNED_CYCLE);
    }
    CHKS(block->d_number != -1 && block->g_modes[7] != 410 && block->g_modes[7] != 420,
         NCE_D_WORD_WITH_NO_G41_OR_G42);
    CHKS(block->h_number != -1 && block->g_modes[8] != 430, NCE_H_WORD_WITH_NO_G43);
    const bool arcOr87 = motion == 20 || motion == 30 || motion == 870;
    CHKS(block->i_flag && !arcOr87, NCE_I_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT);
    CHKS(block->j_flag && !arcOr87, NCE_J_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT);
    CHKS(block->k_flag && !arcOr87 && motion != 330, NCE_K_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT);
    if (motion == 330) {
        CHKS(!block->k_flag, NCE_K_WORD_MISSING_WITH_G33);
        CHKS(block->f_number != -1.0, NCE_F_WORD_USED_WITH_G33);
    }
    CHKS(block->l_number != -1 && !(motion >= 810 && motion <= 890) && block->g_modes[0] != 100,
         NCE_L_WORD_WITH_NO_CANNED_CYCLE_OR_G10);
    if (block->p_number != -1.0) {
        const int g0 = block->g_modes[0];
        const bool mOutput = block->m_modes[5] >= 62 && block->m_modes[5] <= 65;
        const bool ok = g0 == 40 || g0 == 100 || block->g_modes[13] == 640 || mOutput ||
                        block->user_m || motion == 820 || motion == 860 || motion == 880 ||
                        motion == 890;
        CHKS(!ok, NCE_P_WORD_WITH_NO_G4_G10_G64_G82_G86_G88_G89);
    }
    CHKS(block->q_number != -1.0 && motion != 830 && !block->user_m, NCE_Q_WORD_WITH_NO_G83);
    CHKS(block->r_flag && motion != 20 && motion != 30 && !(motion >= 810 && motion <= 890),
         NCE_R_WORD_WITH_NO_G_CODE_THAT_USES_IT);
    return INTERP_OK;
}

int Interp::check_items(block_struct* block, setup_struct* s) {
    ERP(check_g_codes(block, s));
    ERP(check_m_codes(block));
    ERP(check_other_codes(block));
    return INTERP_OK;
}

// ---- execution ---------------------------------------------------------------------

int Interp::execute_block(block_struct* block, setup_struct* s) {
    ERP(CheckLengths(block, s));
    if (block->comment[0] != 0)
        ERP(convert_comment(block->comment));
    if (block->g_modes[5] != -1)
        ERP(convert_feed_mode(block->g_modes[5], s));
    if (block->f_number > -1.0 && s->feed_mode != INTERP_FEED_INVERSE_TIME)
        ERP(convert_feed_rate(block, s));
    if (block->s_number > -1.0)
        ERP(convert_speed(block, s));
    if (block->t_number != -1)
        ERP(convert_tool_select(block, s));
    ERP(convert_m(block, s));
    ERP(convert_g(block, s));
    if (block->m_modes[4] != -1) {
        const int status = convert_stop(block, s);
        if (status == INTERP_EXIT)
            return INTERP_EXIT;
        if (status != INTERP_OK)
            return pass(status);
    }
    return s->probe_flag ? INTERP_EXECUTE_FINISH : INTERP_OK;
}

int Interp::convert_comment(char* comment) {
    const char* text = comment;
    while (*text == ' ' || *text == '\t')
        ++text;
    // "msg," in any case; the message keeps its own case and blanks.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[0]) == 'm' && lower(text[1]) == 's' && lower(text[2]) == 'g' && text[3] == ',')
        MESSAGE_MSG(text + 4);
    else
        COMMENT(text);
    return INTERP_OK;
}

int Interp::convert_feed_mode(int g_code, setup_struct* s) {
    if (g_code == 930)
        s->feed_mode = INTERP_FEED_INVERSE_TIME;
    else if (g_code == 940)
        s->feed_mode = INTERP_FEED_UNITS_PER_MINUTE;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G93_OR_G94);
    return INTERP_OK;
}

int Interp::convert_feed_rate(block_struct* block, setup_struct* s) {
    ERP(CheckFeedRate(block->f_number, LineUnits(block, s)));
    SET_FEED_RATE(block->f_number);
    s->feed_rate = block->f_number;
    return INTERP_OK;
}

int Interp::convert_speed(block_struct* block, setup_struct* s) {
    SET_SPINDLE_SPEED(block->s_number);
    s->speed = block->s_number;
    return INTERP_OK;
}

int Interp::convert_tool_select(block_struct* block, setup_struct* s) {
    CHKS(block->t_number > s->tool_max, NCE_SELECTED_TOOL_SLOT_NUMBER_TOO_LARGE);
    SELECT_TOOL(block->t_number);
    s->selected_tool_slot = block->t_number;
    return INTERP_OK;
}

int Interp::convert_tool_change(setup_struct* s) {
    CHKS(s->selected_tool_slot < 0, NCE_SELECTED_TOOL_NEGATIVE);
    CHANGE_TOOL(s->selected_tool_slot);
    s->current_slot = s->selected_tool_slot;
    s->spindle_turning = INTERP_SPINDLE_STOPPED;
    return INTERP_OK;
}

int Interp::convert_m(block_struct* block, setup_struct* s) {
    const int bits = block->m_modes[5];
    if (bits != -1) {
        // Half away from zero; a P beyond int gives the nearest int.
        const double p = block->p_number;
        double r = p + (p < 0.0 ? -0.5 : 0.5);
        if (r > 2147483647.0)
            r = 2147483647.0;
        if (r < -2147483648.0)
            r = -2147483648.0;
        const int n = static_cast<int>(r);
        if (bits == 62)
            SET_MOTION_OUTPUT_BIT(n);
        else if (bits == 63)
            CLEAR_MOTION_OUTPUT_BIT(n);
        else if (bits == 64)
            SET_AUX_OUTPUT_BIT(n);
        else if (bits == 65)
            CLEAR_AUX_OUTPUT_BIT(n);
    }
    if (block->m_modes[6] == 6)
        ERP(convert_tool_change(s));
    if (block->m_modes[7] == 5) {
        STOP_SPINDLE_TURNING();
        s->spindle_turning = INTERP_SPINDLE_STOPPED;
    } else if (block->m_modes[7] == 4) {
        START_SPINDLE_COUNTERCLOCKWISE();
        s->spindle_turning = INTERP_SPINDLE_COUNTERCLOCKWISE;
    } else if (block->m_modes[7] == 3) {
        START_SPINDLE_CLOCKWISE();
        s->spindle_turning = INTERP_SPINDLE_CLOCKWISE;
    }
    if (block->m_modes[8] == 9) {
        MIST_OFF();
        s->mist = 0;
        FLOOD_OFF();
        s->flood = 0;
    } else if (block->m_modes[8] == 8) {
        FLOOD_ON();
        s->flood = 1;
    } else if (block->m_modes[8] == 7) {
        MIST_ON();
        s->mist = 1;
    } else if (block->m_modes[8] == INTERP_M_MIST_AND_FLOOD) {
        MIST_ON();
        s->mist = 1;
        FLOOD_ON();
        s->flood = 1;
    }
    if (block->m_modes[9] == 49) {
        DISABLE_FEED_OVERRIDE();
        DISABLE_SPEED_OVERRIDE();
        s->feed_override = 0;
        s->speed_override = 0;
    } else if (block->m_modes[9] == 48) {
        ENABLE_FEED_OVERRIDE();
        ENABLE_SPEED_OVERRIDE();
        s->feed_override = 1;
        s->speed_override = 1;
    }
    // Only a line with a user M code has anything in groups 100 to 199.
    for (int i = 0; block->user_m && i < 100; ++i) {
        if (block->m_modes[100 + i] == -1)
            continue;
        CHKS(USER_DEFINED_FUNCTION[i] == nullptr, NCE_UNKNOWN_M_CODE_USED);
        USER_DEFINED_FUNCTION[i](i, block->p_number, block->q_number);
    }
    return INTERP_OK;
}

int Interp::convert_g(block_struct* block, setup_struct* s) {
    if (block->g_modes[0] == 40)
        ERP(convert_dwell(block->p_number));
    if (block->g_modes[2] != -1)
        ERP(convert_set_plane(block->g_modes[2], s));
    if (block->g_modes[6] != -1)
        ERP(convert_length_units(block->g_modes[6], s));
    if (block->g_modes[7] != -1)
        ERP(convert_cutter_compensation(block->g_modes[7], block, s));
    if (block->g_modes[8] != -1)
        ERP(convert_tool_length_offset(block->g_modes[8], block, s));
    if (block->g_modes[12] != -1)
        ERP(convert_coordinate_system(block->g_modes[12], s));
    if (block->g_modes[13] != -1)
        ERP(convert_control_mode(block->g_modes[13], block->p_number, s));
    if (block->g_modes[3] != -1)
        ERP(convert_distance_mode(block->g_modes[3], s));
    if (block->g_modes[10] != -1)
        ERP(convert_retract_mode(block->g_modes[10], s));
    if (block->g_modes[0] != -1)
        ERP(convert_modal_0(block->g_modes[0], block, s));
    if (block->motion_to_be != -1)
        ERP(convert_motion(block->motion_to_be, block, s));
    return INTERP_OK;
}

int Interp::convert_dwell(double time) {
    DWELL(time);
    return INTERP_OK;
}

int Interp::convert_set_plane(int g_code, setup_struct* s) {
    if (g_code == 170) {
        SELECT_PLANE(CANON_PLANE_XY);
        s->plane = CANON_PLANE_XY;
    } else if (g_code == 180) {
        CHKS(s->cutter_comp_side != INTERP_COMP_OFF,
             NCE_CANNOT_USE_XZ_PLANE_WITH_CUTTER_RADIUS_COMP);
        SELECT_PLANE(CANON_PLANE_XZ);
        s->plane = CANON_PLANE_XZ;
    } else if (g_code == 190) {
        CHKS(s->cutter_comp_side != INTERP_COMP_OFF,
             NCE_CANNOT_USE_YZ_PLANE_WITH_CUTTER_RADIUS_COMP);
        SELECT_PLANE(CANON_PLANE_YZ);
        s->plane = CANON_PLANE_YZ;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G17_G18_OR_G19);
    }
    return INTERP_OK;
}

int Interp::convert_length_units(int g_code, setup_struct* s) {
    CHKS(s->cutter_comp_side != INTERP_COMP_OFF, NCE_CANNOT_CHANGE_UNITS_WITH_CUTTER_RADIUS_COMP);
    int units = 0;
    double factor = 1.0;
    if (g_code == 210) {
        units = CANON_UNITS_MM;
        factor = 25.4;
    } else if (g_code == 200) {
        units = CANON_UNITS_INCHES;
        factor = 1.0 / 25.4;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G20_OR_G21);
    }
    USE_LENGTH_UNITS(units);
    if (s->length_units != units) {
        s->current_x *= factor;
        s->current_y *= factor;
        s->current_z *= factor;
        s->axis_offset_x *= factor;
        s->axis_offset_y *= factor;
        s->axis_offset_z *= factor;
        s->origin_offset_x *= factor;
        s->origin_offset_y *= factor;
        s->origin_offset_z *= factor;
        s->length_units = units;
        s->feed_rate = GET_EXTERNAL_FEED_RATE();
    }
    return INTERP_OK;
}

int Interp::convert_tool_length_offset(int g_code, block_struct* block, setup_struct* s) {
    if (g_code == 490) {
        USE_TOOL_LENGTH_OFFSET(0.0);
        s->current_z += s->tool_length_offset;
        s->tool_length_offset = 0.0;
        s->length_offset_index = 0;
    } else if (g_code == 430) {
        const int index = block->h_number;
        CHKS(index == -1, NCE_OFFSET_INDEX_MISSING);
        const double offset = s->tool_table[index].length;
        USE_TOOL_LENGTH_OFFSET(offset);
        s->current_z += s->tool_length_offset - offset;
        s->tool_length_offset = offset;
        s->length_offset_index = index;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G43_OR_G49);
    }
    return INTERP_OK;
}

int Interp::convert_coordinate_system(int g_code, setup_struct* s) {
    int origin = 0;
    switch (g_code) {
    case 540:
        origin = 1;
        break;
    case 550:
        origin = 2;
        break;
    case 560:
        origin = 3;
        break;
    case 570:
        origin = 4;
        break;
    case 580:
        origin = 5;
        break;
    case 590:
        origin = 6;
        break;
    case 591:
        origin = 7;
        break;
    case 592:
        origin = 8;
        break;
    case 593:
        origin = 9;
        break;
    default:
        return meridal::InterpFail(NCE_BUG_CODE_NOT_IN_G92_SERIES);
    }
    if (origin == s->origin_index)
        return INTERP_OK;
    s->origin_index = origin;
    SetParameter(s, 5220, origin);
    s->current_x += s->origin_offset_x;
    s->current_y += s->origin_offset_y;
    s->current_z += s->origin_offset_z;
    const double units = GET_EXTERNAL_LENGTH_UNITS() * UnitFactor(s->length_units);
    const int base = 5200 + 20 * origin;
    s->origin_offset_x = s->parameters[base + 1] / units;
    s->origin_offset_y = s->parameters[base + 2] / units;
    s->origin_offset_z = s->parameters[base + 3] / units;
    s->current_x -= s->origin_offset_x;
    s->current_y -= s->origin_offset_y;
    s->current_z -= s->origin_offset_z;
    SET_ORIGIN_OFFSETS(s->origin_offset_x + s->axis_offset_x, s->origin_offset_y + s->axis_offset_y,
                       s->origin_offset_z + s->axis_offset_z);
    return INTERP_OK;
}

int Interp::convert_control_mode(int g_code, double tolerance, setup_struct* s) {
    if (g_code == 640) {
        SET_MOTION_CONTROL_MODE(INTERP_CONTINUOUS, tolerance < 0.0 ? 0.0 : tolerance);
        s->control_mode = INTERP_CONTINUOUS;
    } else if (g_code == 611) {
        SET_MOTION_CONTROL_MODE(INTERP_EXACT_STOP, 0.0);
        s->control_mode = INTERP_EXACT_STOP;
    } else if (g_code == 610) {
        SET_MOTION_CONTROL_MODE(INTERP_EXACT_PATH, 0.0);
        s->control_mode = INTERP_EXACT_PATH;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G61_G61_1_OR_G64);
    }
    return INTERP_OK;
}

int Interp::convert_distance_mode(int g_code, setup_struct* s) {
    if (g_code == 900)
        s->distance_mode = INTERP_DISTANCE_ABSOLUTE;
    else if (g_code == 910)
        s->distance_mode = INTERP_DISTANCE_INCREMENTAL;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G90_OR_G91);
    return INTERP_OK;
}

int Interp::convert_retract_mode(int g_code, setup_struct* s) {
    if (g_code == 990)
        s->retract_mode = INTERP_RETRACT_R_PLANE;
    else if (g_code == 980)
        s->retract_mode = INTERP_RETRACT_OLD_Z;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G98_OR_G99);
    return INTERP_OK;
}

int Interp::convert_modal_0(int code, block_struct* block, setup_struct* s) {
    switch (code) {
    case 100:
        ERP(convert_setup(block, s));
        break;
    case 40:
    case 530:
        break;
    case 280:
    case 300:
        ERP(convert_home(code, block, s));
        break;
    case 920:
    case 921:
    case 922:
    case 923:
        ERP(convert_axis_offsets(code, block, s));
        break;
    default:
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G4_G10_G28_G30_G53_OR_G92_SERIES);
    }
    return INTERP_OK;
}

int Interp::convert_setup(block_struct* block, setup_struct* s) {
    const int n = static_cast<int>(block->p_number + 0.0001); // 1..9 by the block checks
    const double units = GET_EXTERNAL_LENGTH_UNITS() * UnitFactor(s->length_units);
    double* p = s->parameters;
    const int base = 5200 + 20 * n;
    double x, y, z;
    if (block->x_flag) {
        x = block->x_number;
        SetParameter(s, base + 1, x * units);
    } else {
        x = p[base + 1] / units;
    }
    if (block->y_flag) {
        y = block->y_number;
        SetParameter(s, base + 2, y * units);
    } else {
        y = p[base + 2] / units;
    }
    if (block->z_flag) {
        z = block->z_number;
        SetParameter(s, base + 3, z * units);
    } else {
        z = p[base + 3] / units;
    }
    if (n == s->origin_index) {
        s->current_x += s->origin_offset_x - x;
        s->current_y += s->origin_offset_y - y;
        s->current_z += s->origin_offset_z - z;
        s->origin_offset_x = x;
        s->origin_offset_y = y;
        s->origin_offset_z = z;
        SET_ORIGIN_OFFSETS(x + s->axis_offset_x, y + s->axis_offset_y, z + s->axis_offset_z);
    }
    return INTERP_OK;
}

int Interp::find_ends(block_struct* block, setup_struct* s, double* px, double* py, double* pz) {
    const bool comp = s->cutter_comp_side != INTERP_COMP_OFF && s->program_x != UNKNOWN;
    if (block->g_modes[0] == 530) {
        *px = block->x_flag ? block->x_number - (s->origin_offset_x + s->axis_offset_x)
                            : s->current_x;
        *py = block->y_flag ? block->y_number - (s->origin_offset_y + s->axis_offset_y)
                            : s->current_y;
        *pz = block->z_flag ? block->z_number -
                                  (s->tool_length_offset + s->origin_offset_z + s->axis_offset_z)
                            : s->current_z;
    } else if (s->distance_mode == INTERP_DISTANCE_ABSOLUTE) {
        *px = block->x_flag ? block->x_number : comp ? s->program_x : s->current_x;
        *py = block->y_flag ? block->y_number : comp ? s->program_y : s->current_y;
        *pz = block->z_flag ? block->z_number : s->current_z;
    } else {
        const double bx = comp ? s->program_x : s->current_x;
        const double by = comp ? s->program_y : s->current_y;
        *px = block->x_flag ? bx + block->x_number : bx;
        *py = block->y_flag ? by + block->y_number : by;
        *pz = block->z_flag ? s->current_z + block->z_number : s->current_z;
    }
    // Sums of huge finite values can overflow; machine steps have no infinity.
    CHKS(!std::isfinite(*px) || !std::isfinite(*py) || !std::isfinite(*pz), NCE_VALUE_NOT_FINITE);
    return INTERP_OK;
}

int Interp::find_relative(double x1, double y1, double z1, double* x2, double* y2, double* z2,
                          setup_struct* s) {
    *x2 = x1 - s->origin_offset_x - s->axis_offset_x;
    *y2 = y1 - s->origin_offset_y - s->axis_offset_y;
    *z2 = z1 - s->tool_length_offset - s->origin_offset_z - s->axis_offset_z;
    return INTERP_OK;
}

int Interp::convert_home(int move, block_struct* block, setup_struct* s) {
    double end_x, end_y, end_z;
    ERP(find_ends(block, s, &end_x, &end_y, &end_z));
    CHKS(s->cutter_comp_side != INTERP_COMP_OFF, NCE_CANNOT_USE_G28_OR_G30_WITH_CUTTER_RADIUS_COMP);
    const double* p = s->parameters;
    int base = 0;
    if (move == 280)
        base = 5161;
    else if (move == 300)
        base = 5181;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G28_OR_G30);
    ERP(CheckReach(s, end_x, end_y, end_z));
    STRAIGHT_TRAVERSE(end_x, end_y, end_z);
    ERP(find_relative(p[base], p[base + 1], p[base + 2], &end_x, &end_y, &end_z, s));
    ERP(CheckReach(s, end_x, end_y, end_z));
    STRAIGHT_TRAVERSE(end_x, end_y, end_z);
    s->current_x = end_x;
    s->current_y = end_y;
    s->current_z = end_z;
    return INTERP_OK;
}

int Interp::convert_axis_offsets(int g_code, block_struct* block, setup_struct* s) {
    CHKS(s->cutter_comp_side != INTERP_COMP_OFF,
         NCE_CANNOT_CHANGE_AXIS_OFFSETS_WITH_CUTTER_RADIUS_COMP);
    const double units = GET_EXTERNAL_LENGTH_UNITS() * UnitFactor(s->length_units);
    double* p = s->parameters;
    if (g_code == 920) {
        const auto offset = [](double current, double offset, double word) {
            return current + offset - word;
        };
        CHKS((block->x_flag &&
              !std::isfinite(offset(s->current_x, s->axis_offset_x, block->x_number))) ||
                 (block->y_flag &&
                  !std::isfinite(offset(s->current_y, s->axis_offset_y, block->y_number))) ||
                 (block->z_flag &&
                  !std::isfinite(offset(s->current_z, s->axis_offset_z, block->z_number))),
             NCE_VALUE_NOT_FINITE);
        if (block->x_flag) {
            s->axis_offset_x = s->current_x + s->axis_offset_x - block->x_number;
            s->current_x = block->x_number;
        }
        if (block->y_flag) {
            s->axis_offset_y = s->current_y + s->axis_offset_y - block->y_number;
            s->current_y = block->y_number;
        }
        if (block->z_flag) {
            s->axis_offset_z = s->current_z + s->axis_offset_z - block->z_number;
            s->current_z = block->z_number;
        }
        SET_ORIGIN_OFFSETS(s->origin_offset_x + s->axis_offset_x,
                           s->origin_offset_y + s->axis_offset_y,
                           s->origin_offset_z + s->axis_offset_z);
        SetParameter(s, 5211, s->axis_offset_x * units);
        SetParameter(s, 5212, s->axis_offset_y * units);
        SetParameter(s, 5213, s->axis_offset_z * units);
        const double angle = GET_EXTERNAL_ANGLE_UNITS();
        SetParameter(s, 5214, s->aa_axis_offset * angle);
        SetParameter(s, 5215, s->bb_axis_offset * angle);
        SetParameter(s, 5216, s->cc_axis_offset * angle);
    } else if (g_code == 921 || g_code == 922) {
        s->current_x += s->axis_offset_x;
        s->current_y += s->axis_offset_y;
        s->current_z += s->axis_offset_z;
        SET_ORIGIN_OFFSETS(s->origin_offset_x, s->origin_offset_y, s->origin_offset_z);
        s->axis_offset_x = 0.0;
        s->axis_offset_y = 0.0;
        s->axis_offset_z = 0.0;
        if (g_code == 921)
            for (int k = 5211; k <= 5216; ++k)
                SetParameter(s, k, 0.0);
    } else if (g_code == 923) {
        const double ox = p[5211] / units;
        const double oy = p[5212] / units;
        const double oz = p[5213] / units;
        s->current_x = s->current_x + s->axis_offset_x - ox;
        s->current_y = s->current_y + s->axis_offset_y - oy;
        s->current_z = s->current_z + s->axis_offset_z - oz;
        s->axis_offset_x = ox;
        s->axis_offset_y = oy;
        s->axis_offset_z = oz;
        SET_ORIGIN_OFFSETS(s->origin_offset_x + ox, s->origin_offset_y + oy,
                           s->origin_offset_z + oz);
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G92_SERIES);
    }
    return INTERP_OK;
}

int Interp::convert_motion(int motion, block_struct* block, setup_struct* s) {
    if (motion == 0 || motion == 10 || motion == 330)
        ERP(convert_straight(motion, block, s));
    else if (motion == 20 || motion == 30)
        ERP(convert_arc(motion, block, s));
    else if (motion == 382)
        ERP(convert_probe(block, s));
    else if (motion == 800)
        s->motion_mode = 800;
    else if (motion > 800 && motion < 900)
        ERP(convert_cycle(motion, block, s));
    else
        return meridal::InterpFail(NCE_BUG_UNKNOWN_MOTION_CODE);
    return INTERP_OK;
}

int Interp::convert_probe(block_struct* block, setup_struct* s) {
    CHKS(!block->x_flag && !block->y_flag && !block->z_flag,
         NCE_X_Y_AND_Z_WORDS_ALL_MISSING_WITH_G38_2);
    CHKS(s->feed_mode == INTERP_FEED_INVERSE_TIME, NCE_CANNOT_PROBE_IN_INVERSE_TIME_FEED_MODE);
    CHKS(s->cutter_comp_side != INTERP_COMP_OFF, NCE_CANNOT_PROBE_WITH_CUTTER_RADIUS_COMP_ON);
    CHKS(s->feed_rate == 0.0, NCE_CANNOT_PROBE_WITH_ZERO_FEED_RATE);
    double end_x, end_y, end_z;
    ERP(find_ends(block, s, &end_x, &end_y, &end_z));
    const double distance =
        std::sqrt(std::pow(s->current_x - end_x, 2) + std::pow(s->current_y - end_y, 2) +
                  std::pow(s->current_z - end_z, 2));
    CHKS(distance < (s->length_units == CANON_UNITS_MM ? 0.254 : 0.01),
         NCE_START_POINT_TOO_CLOSE_TO_PROBE_POINT);
    ERP(CheckReach(s, end_x, end_y, end_z));
    TURN_PROBE_ON();
    STRAIGHT_PROBE(end_x, end_y, end_z);
    TURN_PROBE_OFF();
    // Where the probe stands once the move is done; set_probe_data keeps it.
    s->current_x = end_x;
    s->current_y = end_y;
    s->current_z = end_z;
    s->motion_mode = 382;
    s->probe_flag = 1;
    return INTERP_OK;
}

int Interp::set_probe_data(setup_struct* s) {
    // Programs are interpreted ahead of the machine, so no probed point ever
    // comes back: the probe is taken to have run to the end of its move, and
    // that point is where it stands and what it probed. Asking the status
    // record instead would put the tool at the origin.
    SetParameter(s, 5061, s->current_x);
    SetParameter(s, 5062, s->current_y);
    SetParameter(s, 5063, s->current_z);
    SetParameter(s, 5064, s->aa_current);
    SetParameter(s, 5065, s->bb_current);
    SetParameter(s, 5066, s->cc_current);
    SetParameter(s, 5067, GET_EXTERNAL_PROBE_VALUE());
    return INTERP_OK;
}

int Interp::convert_stop(block_struct* block, setup_struct* s) {
    const int m = block->m_modes[4];
    if (m == 0) {
        PROGRAM_STOP();
    } else if (m == 60) {
        PALLET_SHUTTLE();
        PROGRAM_STOP();
    } else if (m == 1) {
        OPTIONAL_PROGRAM_STOP();
    } else if (m == 2 || m == 30) {
        s->current_x += s->origin_offset_x + s->axis_offset_x;
        s->current_y += s->origin_offset_y + s->axis_offset_y;
        s->current_z += s->origin_offset_z + s->axis_offset_z;
        s->origin_index = 1;
        SetParameter(s, 5220, 1.0);
        const double units = GET_EXTERNAL_LENGTH_UNITS() * UnitFactor(s->length_units);
        s->origin_offset_x = s->parameters[5221] / units;
        s->origin_offset_y = s->parameters[5222] / units;
        s->origin_offset_z = s->parameters[5223] / units;
        s->axis_offset_x = 0.0;
        s->axis_offset_y = 0.0;
        s->axis_offset_z = 0.0;
        s->current_x -= s->origin_offset_x;
        s->current_y -= s->origin_offset_y;
        s->current_z -= s->origin_offset_z;
        SET_ORIGIN_OFFSETS(s->origin_offset_x, s->origin_offset_y, s->origin_offset_z);
        if (s->plane != CANON_PLANE_XY) {
            SELECT_PLANE(CANON_PLANE_XY);
            s->plane = CANON_PLANE_XY;
        }
        s->distance_mode = INTERP_DISTANCE_ABSOLUTE;
        s->feed_mode = INTERP_FEED_UNITS_PER_MINUTE;
        if (!s->feed_override) {
            ENABLE_FEED_OVERRIDE();
            s->feed_override = 1;
        }
        if (!s->speed_override) {
            ENABLE_SPEED_OVERRIDE();
            s->speed_override = 1;
        }
        s->cutter_comp_side = INTERP_COMP_OFF;
        s->program_x = UNKNOWN;
        s->motion_mode = 10;
        if (m == 30)
            PALLET_SHUTTLE();
        PROGRAM_END();
        if (s->percent_flag == 1) {
            CHKS(s->file_pointer == nullptr, NCE_UNABLE_TO_OPEN_FILE);
            char line[INTERP_TEXT_SIZE];
            while (ReadLineFromFile(s->file_pointer, line)) {
                int i = 0;
                while (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')
                    ++i;
                if (line[i] != '%')
                    continue;
                ++i;
                while (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')
                    ++i;
                if (line[i] == 0)
                    break;
            }
        }
        return INTERP_EXIT;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_M0_M1_M2_M30_M60);
    }
    return INTERP_OK;
}
