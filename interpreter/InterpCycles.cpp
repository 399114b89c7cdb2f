// Canned cycles G81 to G89 in the three planes, with L repeats, G98/G99 and
// the kept values. Lengths in program units.

#include <cmath>

#include "interpreter/Canon.h"
#include "interpreter/InterpInternal.h"

namespace {

// How one plane maps the hole position (first, second) and the cycle axis.
struct CyclePlane {
    int plane;
    // Returned when a block starts a new cycle without the word of the cycle axis. While the same
    // cycle stays in force the kept value stands in for the word and this error cannot arise.
    int missingAxisError;
    // Returned when the R level lies below the hole bottom; equal levels pass.
    int rBelowBottomError;
};

// The missing word is the one of the axis normal to the plane, as the other two words only place
// the hole.
constexpr CyclePlane kXY{CANON_PLANE_XY, NCE_Z_VALUE_UNSPECIFIED_IN_XY_PLANE_CANNED_CYCLE,
                         NCE_R_LESS_THAN_Z_IN_CYCLE_IN_XY_PLANE};
constexpr CyclePlane kYZ{CANON_PLANE_YZ, NCE_X_VALUE_UNSPECIFIED_IN_YZ_PLANE_CANNED_CYCLE,
                         NCE_R_LESS_THAN_X_IN_CYCLE_IN_YZ_PLANE};
constexpr CyclePlane kXZ{CANON_PLANE_XZ, NCE_Y_VALUE_UNSPECIFIED_IN_XZ_PLANE_CANNED_CYCLE,
                         NCE_R_LESS_THAN_Y_IN_CYCLE_IN_XZ_PLANE};

// References to the block words and state fields of one plane: position
// words first, second, the cycle-axis word, the G87 offsets and middle level.
struct Mapped {
    // Index 0 and 1 are the hole position and index 2 is the cycle axis, in all arrays of this
    // struct.
    int* flag[3];
    // Pointers into the block, not copies: a missing cycle-axis word is filled in through word[2],
    // and the block then holds the value used.
    double* word[3];
    // Pointers into the state: read as the start position and written back with the end position
    // after the last hole.
    double* current[3];
    int* g87_flag[3];
    double* g87_word[3];
};

// Both the block and the state must outlive the result, since it holds only addresses inside them.
// An unknown plane is mapped like XY.
Mapped Map(int plane, block_struct* b, setup_struct* s) {
    switch (plane) {
    case CANON_PLANE_YZ:
        return {{&b->y_flag, &b->z_flag, &b->x_flag},
                {&b->y_number, &b->z_number, &b->x_number},
                {&s->current_y, &s->current_z, &s->current_x},
                {&b->j_flag, &b->k_flag, &b->i_flag},
                {&b->j_number, &b->k_number, &b->i_number}};
    case CANON_PLANE_XZ:
        // First is Z and second is X, not the other way round. CycleReach, cycle_feed and
        // cycle_traverse undo exactly this order, so a change here must be made in all of them.
        return {{&b->z_flag, &b->x_flag, &b->y_flag},
                {&b->z_number, &b->x_number, &b->y_number},
                {&s->current_z, &s->current_x, &s->current_y},
                {&b->k_flag, &b->i_flag, &b->j_flag},
                {&b->k_number, &b->i_number, &b->j_number}};
    default:
        return {{&b->x_flag, &b->y_flag, &b->z_flag},
                {&b->x_number, &b->y_number, &b->z_number},
                {&s->current_x, &s->current_y, &s->current_z},
                {&b->i_flag, &b->j_flag, &b->k_flag},
                {&b->i_number, &b->j_number, &b->k_number}};
    }
}

// A cycle move in the plane's order (hole position first and second, then
// the cycle axis) held to the table's reach. Repeats in incremental mode walk
// on from words that are each within it.
int CycleReach(const setup_struct* s, int plane, double end1, double end2, double end3) {
    using meridal::interp_detail::CheckReach;
    if (plane == CANON_PLANE_XY)
        return CheckReach(s, end1, end2, end3);
    if (plane == CANON_PLANE_YZ)
        return CheckReach(s, end3, end1, end2);
    // The XZ plane: with first = Z, second = X and the axis = Y, the ends (1, 2, 3) become X 2, Y
    // 3, Z 1.
    return CheckReach(s, end2, end3, end1);
}

void StartSpindle(int direction) {
    // Any value but clockwise starts the spindle counterclockwise, a stopped one included, so the
    // cycles that call this first check that the direction is one of the two.
    if (direction == INTERP_SPINDLE_CLOCKWISE)
        START_SPINDLE_CLOCKWISE();
    else
        START_SPINDLE_COUNTERCLOCKWISE();
}

} // namespace

int Interp::cycle_feed(int plane, double end1, double end2, double end3) {
    // Checked before the canonical call, so a move out of reach leaves no record and its error
    // ends the cycle.
    ERP(CycleReach(&_setup, plane, end1, end2, end3));
    if (plane == CANON_PLANE_XY)
        STRAIGHT_FEED(end1, end2, end3);
    else if (plane == CANON_PLANE_YZ)
        STRAIGHT_FEED(end3, end1, end2);
    else
        STRAIGHT_FEED(end2, end3, end1);
    return INTERP_OK;
}

int Interp::cycle_traverse(int plane, double end1, double end2, double end3) {
    ERP(CycleReach(&_setup, plane, end1, end2, end3));
    if (plane == CANON_PLANE_XY)
        STRAIGHT_TRAVERSE(end1, end2, end3);
    else if (plane == CANON_PLANE_YZ)
        STRAIGHT_TRAVERSE(end3, end1, end2);
    else
        STRAIGHT_TRAVERSE(end2, end3, end1);
    return INTERP_OK;
}

int Interp::convert_cycle(int motion, block_struct* block, setup_struct* s) {
    // R may be left out only while the same cycle is in force. The kept value is the word as
    // programmed, so in incremental mode it is again taken relative to the current level.
    if (!block->r_flag) {
        CHKS(motion != s->motion_mode, NCE_R_CLEARANCE_PLANE_UNSPECIFIED_IN_CYCLE);
        block->r_number = s->cycle_r;
    }
    // -1 marks a block without an L word, which means one pass.
    if (block->l_number == -1)
        block->l_number = 1;
    CHKS(block->l_number == 0, NCE_CANNOT_DO_ZERO_REPEATS_OF_CYCLE);
    // One block must not keep the caller busy without end.
    CHKS(block->l_number > INTERP_MAX_CYCLE_REPEATS, NCE_TOO_MANY_CYCLE_REPEATS);
    if (s->plane == CANON_PLANE_XY)
        ERP(convert_cycle_xy(motion, block, s));
    else if (s->plane == CANON_PLANE_YZ)
        ERP(convert_cycle_yz(motion, block, s));
    else if (s->plane == CANON_PLANE_XZ)
        ERP(convert_cycle_zx(motion, block, s));
    else
        return meridal::InterpFail(NCE_BAD_PLANE);
    // Stored only after the plane's cycle succeeded. The motion mode must change last:
    // convert_cycle_plane compares it with the new motion to tell a first block from a repeated
    // one.
    s->cycle_l = block->l_number;
    s->cycle_r = block->r_number;
    s->motion_mode = motion;
    return INTERP_OK;
}

int Interp::convert_cycle_xy(int motion, block_struct* block, setup_struct* s) {
    return convert_cycle_plane(motion, CANON_PLANE_XY, block, s);
}

int Interp::convert_cycle_yz(int motion, block_struct* block, setup_struct* s) {
    return convert_cycle_plane(motion, CANON_PLANE_YZ, block, s);
}

int Interp::convert_cycle_zx(int motion, block_struct* block, setup_struct* s) {
    return convert_cycle_plane(motion, CANON_PLANE_XZ, block, s);
}

int Interp::convert_cycle_plane(int motion, int plane, block_struct* block, setup_struct* s) {
    const CyclePlane& cp = plane == CANON_PLANE_YZ ? kYZ : plane == CANON_PLANE_XZ ? kXZ : kXY;
    const Mapped m = Map(plane, block, s);
    // A new cycle must name its bottom; a repeated one may take it from cycle_cc.
    if (s->motion_mode != motion)
        CHKS(*m.flag[2] == 0, cp.missingAxisError);
    *m.word[2] = *m.flag[2] ? *m.word[2] : s->cycle_cc;
    double old_cc = *m.current[2];
    double aa, bb, aa_increment, bb_increment, r, clear_cc, bottom;
    if (s->distance_mode == INTERP_DISTANCE_ABSOLUTE) {
        // With no increment, L repeats in absolute mode work the same hole again.
        aa_increment = 0.0;
        bb_increment = 0.0;
        r = block->r_number;
        bottom = *m.word[2];
        // A missing position word means the current position, not the one of an earlier block.
        aa = *m.flag[0] ? *m.word[0] : *m.current[0];
        bb = *m.flag[1] ? *m.word[1] : *m.current[1];
    } else if (s->distance_mode == INTERP_DISTANCE_INCREMENTAL) {
        aa_increment = *m.flag[0] ? *m.word[0] : 0.0;
        bb_increment = *m.flag[1] ? *m.word[1] : 0.0;
        // R counts from the current level and the bottom counts from R. From X1 Z3, the block X2
        // R-1 Z-4 L3 gives r = 2 and bottom = -2, with holes at X3, X5 and X7.
        r = block->r_number + old_cc;
        bottom = r + *m.word[2];
        aa = *m.current[0];
        bb = *m.current[1];
    } else {
        return meridal::InterpFail(NCE_BUG_DISTANCE_MODE_NOT_G90_OR_G91);
    }
    // Adding incremental words can overflow, and a comparison with NaN is false, so the R test
    // below would let such values through.
    CHKS(!std::isfinite(r) || !std::isfinite(bottom), NCE_VALUE_NOT_FINITE);
    CHKS(r < bottom, cp.rBelowBottomError);
    // Starting below R, the tool first rises along the cycle axis alone, at its old position, so
    // that it does not travel to the hole below the R level.
    if (old_cc < r) {
        const double x = plane == CANON_PLANE_YZ ? r : s->current_x;
        const double y = plane == CANON_PLANE_XZ ? r : s->current_y;
        const double z = plane == CANON_PLANE_XY ? r : s->current_z;
        ERP(meridal::interp_detail::CheckReach(s, x, y, z));
        STRAIGHT_TRAVERSE(x, y, z);
        old_cc = r;
    }
    // Old level 5 and R 2 give a clear level of 2 with R-plane retract and 5 otherwise. If the
    // tool started below R, old_cc has been raised to r by now and both modes give r.
    clear_cc = s->retract_mode == INTERP_RETRACT_R_PLANE ? r : old_cc;

    // The cycle runs in exact path mode; the caller's mode and tolerance are read first, as they
    // are put back after the last hole.
    const int saved_mode = GET_EXTERNAL_MOTION_CONTROL_MODE();
    const double saved_tolerance = GET_EXTERNAL_MOTION_CONTROL_TOLERANCE();
    if (saved_mode != INTERP_EXACT_PATH)
        SET_MOTION_CONTROL_MODE(INTERP_EXACT_PATH, 0.0);

    // Words may be left out only when this same cycle was already active. -1.0 marks a missing P
    // or Q.
    const bool inForce = s->motion_mode == motion;
    double p = block->p_number;
    double q = block->q_number;
    double middle = 0.0;
    switch (motion) {
    case 820:
        CHKS(p == -1.0 && !inForce, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G82);
        break;
    case 860:
        CHKS(p == -1.0 && !inForce, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G86);
        break;
    case 880:
        CHKS(p == -1.0 && !inForce, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G88);
        break;
    case 890:
        CHKS(p == -1.0 && !inForce, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G89);
        break;
    case 830:
        CHKS(q == -1.0 && !inForce, NCE_Q_WORD_MISSING_WITH_G83);
        if (q == -1.0)
            q = s->cycle_q;
        break;
    case 870:
        if (!inForce) {
            CHKS(!block->i_flag, NCE_I_WORD_MISSING_WITH_G87);
            CHKS(!block->j_flag, NCE_J_WORD_MISSING_WITH_G87);
            CHKS(!block->k_flag, NCE_K_WORD_MISSING_WITH_G87);
        }
        // I, J and K are kept by letter, not by mapped axis. Filling them into the block makes
        // them visible through the pointers in m, which the offsets and the middle level are read
        // from.
        if (!block->i_flag)
            block->i_number = s->cycle_i;
        if (!block->j_flag)
            block->j_number = s->cycle_j;
        if (!block->k_flag)
            block->k_number = s->cycle_k;
        s->cycle_i = block->i_number;
        s->cycle_j = block->j_number;
        s->cycle_k = block->k_number;
        // The offset word of the cycle axis is a level, not a shift. In incremental mode it counts
        // from the bottom: bottom -2 and K 1.5 give -0.5.
        middle = *m.g87_word[2];
        if (s->distance_mode == INTERP_DISTANCE_INCREMENTAL)
            middle += bottom;
        break;
    default:
        break;
    }
    // The four dwell cycles share one kept P, yet switching between them still needs a P word,
    // because the checks above ask for the same motion.
    if (motion == 820 || motion == 860 || motion == 880 || motion == 890)
        if (p == -1.0)
            p = s->cycle_p;

    // The cycles that stop the spindle restart it in this direction by canonical calls, so the
    // state's spindle field stays valid without an update.
    const int direction = s->spindle_turning;
    for (int repeat = 0; repeat < block->l_number; ++repeat) {
        // Added before the moves, so in incremental mode the first hole is already one increment
        // away from the start.
        aa += aa_increment;
        bb += bb_increment;
        CHKS(!std::isfinite(aa) || !std::isfinite(bb), NCE_VALUE_NOT_FINITE);
        // Sideways travel happens at the level the tool stands on, and only then does it drop to
        // R. The exact comparison is sound because old_cc is assigned from r when they are meant
        // to be equal.
        ERP(cycle_traverse(plane, aa, bb, old_cc));
        if (old_cc != r)
            ERP(cycle_traverse(plane, aa, bb, r));
        switch (motion) {
        case 810:
            ERP(convert_cycle_g81(plane, aa, bb, clear_cc, bottom));
            break;
        case 820:
            ERP(convert_cycle_g82(plane, aa, bb, clear_cc, bottom, p));
            break;
        case 830:
            ERP(convert_cycle_g83(plane, aa, bb, r, clear_cc, bottom, q));
            break;
        case 840:
            ERP(convert_cycle_g84(plane, aa, bb, clear_cc, bottom, direction, s->speed_feed_mode));
            // The tool stays at R; the clear level is where the next move
            // starts from, so the tool goes there too.
            if (clear_cc != r)
                ERP(cycle_traverse(plane, aa, bb, clear_cc));
            break;
        case 850:
            ERP(convert_cycle_g85(plane, aa, bb, clear_cc, bottom));
            break;
        case 860:
            ERP(convert_cycle_g86(plane, aa, bb, clear_cc, bottom, p, direction));
            break;
        case 870:
            ERP(convert_cycle_g87(plane, aa, *m.g87_word[0], bb, *m.g87_word[1], r, clear_cc,
                                  middle, bottom, direction));
            break;
        case 880:
            ERP(convert_cycle_g88(plane, aa, bb, bottom, p, direction));
            break;
        case 890:
            ERP(convert_cycle_g89(plane, aa, bb, clear_cc, bottom, p));
            break;
        default:
            return meridal::InterpFail(NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED);
        }
        // The next repeat travels at the clear level, where this one ended.
        old_cc = clear_cc;
    }
    *m.current[0] = aa;
    *m.current[1] = bb;
    *m.current[2] = clear_cc;
    // Keeps the word itself rather than the computed bottom, so a later incremental block measures
    // it from its own R.
    s->cycle_cc = *m.word[2];
    if (motion == 820 || motion == 860 || motion == 880 || motion == 890)
        s->cycle_p = p;
    if (motion == 830)
        s->cycle_q = q;
    if (saved_mode != INTERP_EXACT_PATH)
        SET_MOTION_CONTROL_MODE(saved_mode, saved_tolerance);
    return INTERP_OK;
}

int Interp::convert_cycle_g81(int plane, double x, double y, double clear_z, double bottom_z) {
    ERP(cycle_feed(plane, x, y, bottom_z));
    ERP(cycle_traverse(plane, x, y, clear_z));
    return INTERP_OK;
}

int Interp::convert_cycle_g82(int plane, double x, double y, double clear_z, double bottom_z,
                              double dwell) {
    ERP(cycle_feed(plane, x, y, bottom_z));
    DWELL(dwell);
    ERP(cycle_traverse(plane, x, y, clear_z));
    return INTERP_OK;
}

int Interp::convert_cycle_g83(int plane, double x, double y, double r, double clear_z,
                              double bottom_z, double delta) {
    // The same gap in either unit: 0.01 inch is 0.254 mm. The rapid back into the hole stops this
    // far above the depth already reached.
    const double rapid_delta = _setup.length_units == CANON_UNITS_MM ? 0.254 : 0.01;
    // Must precede the division and the loop, which need a positive step to move towards the
    // bottom.
    CHKS(delta <= 0.0, NCE_NEGATIVE_OR_ZERO_Q_VALUE_USED);
    // A tiny Q must not turn one hole into an endless stream of moves.
    CHKS((r - bottom_z) / delta > INTERP_MAX_PECKS, NCE_TOO_MANY_PECKS);
    // A peck smaller than the spacing of doubles at that depth would never
    // advance.
    CHKS(r - delta == r || (r - bottom_z > delta && bottom_z + delta == bottom_z),
         NCE_TOO_MANY_PECKS);
    int pecks = 0;
    // The strict comparison leaves the bottom to the feed after the loop, so it is not cut twice.
    // With r 2, bottom -3 and delta 2 the pecks end at 0 and -2, and the last feed goes to -3;
    // with bottom -2 only 0 is pecked here.
    for (double current_depth = r - delta; current_depth > bottom_z; current_depth -= delta) {
        CHKS(++pecks > INTERP_MAX_PECKS, NCE_TOO_MANY_PECKS);
        ERP(cycle_feed(plane, x, y, current_depth));
        // Leaves the hole completely after every peck, up to the clear level rather than just to
        // R.
        ERP(cycle_traverse(plane, x, y, clear_z));
        ERP(cycle_traverse(plane, x, y, current_depth + rapid_delta));
    }
    ERP(cycle_feed(plane, x, y, bottom_z));
    ERP(cycle_traverse(plane, x, y, clear_z));
    return INTERP_OK;
}

int Interp::convert_cycle_g84(int, double, double, double, double, int direction, int) {
    CHKS(direction != INTERP_SPINDLE_CLOCKWISE, NCE_SPINDLE_NOT_TURNING_CLOCKWISE_IN_G84);
    return INTERP_OK;
}

int Interp::convert_cycle_g85(int plane, double x, double y, double clear_z, double bottom_z) {
    ERP(cycle_feed(plane, x, y, bottom_z));
    // Leaves the hole at feed rate, unlike G81 and G82, which leave it by a traverse.
    ERP(cycle_feed(plane, x, y, clear_z));
    return INTERP_OK;
}

int Interp::convert_cycle_g86(int plane, double x, double y, double clear_z, double bottom_z,
                              double dwell, int direction) {
    CHKS(direction != INTERP_SPINDLE_CLOCKWISE && direction != INTERP_SPINDLE_COUNTERCLOCKWISE,
         NCE_SPINDLE_NOT_TURNING_IN_G86);
    ERP(cycle_feed(plane, x, y, bottom_z));
    DWELL(dwell);
    // The spindle stands still during the retract and turns again only at the clear level.
    STOP_SPINDLE_TURNING();
    ERP(cycle_traverse(plane, x, y, clear_z));
    StartSpindle(direction);
    return INTERP_OK;
}

int Interp::convert_cycle_g87(int plane, double x, double offset_x, double y, double offset_y,
                              double r, double clear_z, double middle_z, double bottom_z,
                              int direction) {
    CHKS(direction != INTERP_SPINDLE_CLOCKWISE && direction != INTERP_SPINDLE_COUNTERCLOCKWISE,
         NCE_SPINDLE_NOT_TURNING_IN_G87);
    // The shifted point, in the plane's first and second axes, through which the tool enters and
    // leaves the hole.
    const double ox = x + offset_x;
    const double oy = y + offset_y;
    ERP(cycle_traverse(plane, ox, oy, r));
    STOP_SPINDLE_TURNING();
    // The spindle is stopped and oriented before the tool goes down beside the hole's centre, and
    // the shift to the centre follows at the bottom. Turning starts only once the tool is centred.
    ORIENT_SPINDLE(0.0, direction);
    ERP(cycle_traverse(plane, ox, oy, bottom_z));
    ERP(cycle_traverse(plane, x, y, bottom_z));
    StartSpindle(direction);
    // The cut runs from the bottom to the middle level and back, so the tool is at the bottom
    // again for the shift out.
    ERP(cycle_feed(plane, x, y, middle_z));
    ERP(cycle_feed(plane, x, y, bottom_z));
    STOP_SPINDLE_TURNING();
    ORIENT_SPINDLE(0.0, direction);
    ERP(cycle_traverse(plane, ox, oy, bottom_z));
    ERP(cycle_traverse(plane, ox, oy, clear_z));
    // Ends over the hole itself, not at the shifted point, since the caller records (x, y) as the
    // current position.
    ERP(cycle_traverse(plane, x, y, clear_z));
    StartSpindle(direction);
    return INTERP_OK;
}

int Interp::convert_cycle_g88(int plane, double x, double y, double bottom_z, double dwell,
                              int direction) {
    CHKS(direction != INTERP_SPINDLE_CLOCKWISE && direction != INTERP_SPINDLE_COUNTERCLOCKWISE,
         NCE_SPINDLE_NOT_TURNING_IN_G88);
    // No retract follows in this cycle, which is why it takes no clear level. The program stop
    // comes with the spindle standing, and the spindle restarts after it in its former direction.
    ERP(cycle_feed(plane, x, y, bottom_z));
    DWELL(dwell);
    STOP_SPINDLE_TURNING();
    PROGRAM_STOP();
    StartSpindle(direction);
    return INTERP_OK;
}

int Interp::convert_cycle_g89(int plane, double x, double y, double clear_z, double bottom_z,
                              double dwell) {
    ERP(cycle_feed(plane, x, y, bottom_z));
    DWELL(dwell);
    // Feeds out like G85, with the dwell at the bottom added.
    ERP(cycle_feed(plane, x, y, clear_z));
    return INTERP_OK;
}
