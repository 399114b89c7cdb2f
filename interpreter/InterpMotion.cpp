// Straight and arc motion with cutter radius compensation and inverse-time
// feed rates. Lengths in program units.

#include <algorithm>
#include <cmath>

#include "foundation/NumberLimits.h"
#include "interpreter/Canon.h"
#include "interpreter/InterpInternal.h"

using meridal::interp_detail::CheckArcReach;
using meridal::interp_detail::CheckFeedRate;
using meridal::interp_detail::CheckReach;
using meridal::interp_detail::kPi;
using meridal::interp_detail::kPi2;
using meridal::interp_detail::kTwoPi;

namespace meridal::interp_detail {
namespace {

// The machine coordinate of a program value on axis 0, 1 or 2 (X, Y, Z), in
// inches, lies farther from the origin than any table reaches.
bool BeyondReach(const setup_struct* s, int axis, double value) {
    // The tool length offset counts on Z alone, whichever plane is active.
    const double offset = axis == 0 ? s->origin_offset_x + s->axis_offset_x
                          : axis == 1
                              ? s->origin_offset_y + s->axis_offset_y
                              : s->origin_offset_z + s->axis_offset_z + s->tool_length_offset;
    // UnitFactor gives millimetres, so dividing by 25.4 makes inches whatever the program unit:
    // 254 in a millimetre program and 10 in an inch program both become 10.
    const double inches = (value + offset) * UnitFactor(s->length_units) / 25.4;
    return CoordinateFault(inches) != NumberFault::None;
}

} // namespace

// Testing the end alone is enough for a straight move: limits set axis by axis form a box, and a
// line between two points in a box stays inside it. The start has to be within reach already.
int CheckReach(const setup_struct* s, double x, double y, double z) {
    CHKS(BeyondReach(s, 0, x) || BeyondReach(s, 1, y) || BeyondReach(s, 2, z),
         NCE_MOVE_BEYOND_MACHINE);
    return INTERP_OK;
}

int CheckArcReach(const setup_struct* s, double start1, double start2, double end1, double end2,
                  double center1, double center2, int turn, double end3) {
    // The machine axes of the plane's first, second and linear axis.
    const int first = s->plane == CANON_PLANE_YZ ? 1 : s->plane == CANON_PLANE_XZ ? 2 : 0;
    // The mapping has to match the argument order in which convert_arc hands the axes to
    // convert_arc2: X, Y for the XY plane, Z, X for XZ and Y, Z for YZ.
    const int second = s->plane == CANON_PLANE_YZ ? 2 : s->plane == CANON_PLANE_XZ ? 0 : 1;
    // The axis numbers 0, 1 and 2 add up to 3, so the remainder is the axis left over: in the XZ
    // plane 3 - 2 - 0 = 1, which is Y.
    const int linear = 3 - first - second;
    // The extent starts as the box round the two end points and is widened below where the arc
    // bulges out of it.
    double low1 = std::min(start1, end1), high1 = std::max(start1, end1);
    double low2 = std::min(start2, end2), high2 = std::max(start2, end2);
    // The sweep as the canonical layer takes it; the arc reaches beyond its
    // ends only where it passes a quarter of the circle (0, 90, 180, 270
    // degrees), at most seven of them over one turn either way.
    const double radius = std::hypot(start1 - center1, start2 - center2);
    const double from = std::atan2(start2 - center2, start1 - center1);
    double to = std::atan2(end2 - center2, end1 - center1);
    // atan2 yields angles within half a turn either side of zero, so the end may need a full turn
    // added or taken off to lie ahead of the start in the direction of travel. From 90 to 0
    // degrees counterclockwise the end becomes 360. Equal angles also get the full turn, which
    // makes a closed circle.
    if (turn >= 0 && from >= to)
        to += kTwoPi;
    else if (turn < 0 && to >= from)
        to -= kTwoPi;
    const double low = std::min(from, to), high = std::max(from, to);
    // k counts quarter circles, beginning with the first one at or after the low angle. A sweep
    // from 45 to 200 degrees starts at ceil(0.5) = 1 and visits k = 1 and 2, that is 90 and 180
    // degrees, so the high side of the second axis and the low side of the first are widened.
    for (double k = std::ceil(low / kPi2); k * kPi2 <= high; ++k) {
        // The remainder of a negative number is negative in C++, hence the added 4: k = -1, or -90
        // degrees, gives 3 and is treated as 270 degrees.
        switch ((static_cast<int>(k) % 4 + 4) % 4) {
        case 0:
            high1 = std::max(high1, center1 + radius);
            break;
        case 1:
            high2 = std::max(high2, center2 + radius);
            break;
        case 2:
            low1 = std::min(low1, center1 - radius);
            break;
        default:
            low2 = std::min(low2, center2 - radius);
            break;
        }
    }
    // The linear axis needs no more than its end value, because it runs steadily from a start that
    // is already the current position.
    CHKS(BeyondReach(s, first, low1) || BeyondReach(s, first, high1) ||
             BeyondReach(s, second, low2) || BeyondReach(s, second, high2) ||
             BeyondReach(s, linear, end3),
         NCE_MOVE_BEYOND_MACHINE);
    return INTERP_OK;
}

// The limit is held in inches per minute, so the rate is converted first: 2540 millimetres per
// minute is compared as 100.
int CheckFeedRate(double rate, int lengthUnits) {
    CHKS(SizeFault(rate * UnitFactor(lengthUnits) / 25.4, kMaxFeedInchesPerMinute) !=
             NumberFault::None,
         NCE_FEED_RATE_BEYOND_MACHINE);
    return INTERP_OK;
}

} // namespace meridal::interp_detail

namespace {

// About 2.9 degrees. Corners that turn by less than this are treated as straight on, and slightly
// concave ones are let through.
constexpr double kSmallAngle = 0.05;        // radians: corner tolerance
constexpr double kMinInverseRate = 0.1;     // floor of every inverse-time rate
constexpr double kSemicircle = 1.0 - 1e-12; // half chord over radius beyond this is a half circle

// The largest difference, in program units, that an arc's radius may show between its start and
// its end, since programs give coordinates rounded to a few decimals.
double ArcTolerance(const setup_struct* s) {
    return s->length_units == CANON_UNITS_INCHES ? 0.0005 : 0.005;
}

} // namespace

// ---- compensation modes ---------------------------------------------------------

int Interp::convert_cutter_compensation(int g_code, block_struct* block, setup_struct* s) {
    // G codes arrive multiplied by ten, so 400, 410 and 420 stand for G40, G41 and G42.
    if (g_code == 400)
        ERP(convert_cutter_compensation_off(s));
    else if (g_code == 410 || g_code == 420)
        ERP(convert_cutter_compensation_on(g_code == 410 ? INTERP_COMP_LEFT : INTERP_COMP_RIGHT,
                                           block, s));
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G40_G41_OR_G42);
    return INTERP_OK;
}

// Ends compensation without any motion: the cutter stays at its offset position, and the next move
// starts from there. UNKNOWN in program_x is the mark that makes the first compensated move after
// switching on again take the entry path (the comp1 methods); program_y is not tested and may keep
// its old value.
int Interp::convert_cutter_compensation_off(setup_struct* s) {
    s->cutter_comp_side = INTERP_COMP_OFF;
    s->program_x = UNKNOWN;
    return INTERP_OK;
}

// Changing from one side to the other needs compensation switched off in between, since a second
// switch-on is refused. The radius is copied into the setup here, and the moves work from that
// copy rather than from the tool table.
int Interp::convert_cutter_compensation_on(int side, block_struct* block, setup_struct* s) {
    CHKS(s->plane != CANON_PLANE_XY, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_OUT_OF_XY_PLANE);
    CHKS(s->cutter_comp_side != INTERP_COMP_OFF, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_WHEN_ON);
    // A D number of -1 means that the block has no D word, and the current slot is used instead.
    // An index outside the table falls back to entry 0, which keeps the lookup below within
    // bounds.
    int index = block->d_number != -1 ? block->d_number : s->current_slot;
    if (index < 0 || index > INTERP_TOOL_MAX)
        index = 0;
    double radius = s->tool_table[index].diameter / 2.0;
    // A negative diameter means the opposite side: -0.5 with G41 becomes a radius of 0.25 with
    // compensation on the right. The moves can therefore rely on a radius that is not negative.
    if (radius < 0.0) {
        radius = -radius;
        side = side == INTERP_COMP_LEFT ? INTERP_COMP_RIGHT : INTERP_COMP_LEFT;
    }
    s->cutter_comp_radius = radius;
    s->tool_table_index = index;
    s->cutter_comp_side = side;
    return INTERP_OK;
}

// ---- straight moves ------------------------------------------------------------------

int Interp::convert_straight(int move, block_struct* block, setup_struct* s) {
    // Move codes are also ten times the G number: 0, 10 and 330 are G0, G1 and G33. In
    // inverse-time mode the F word belongs to a single move, so a G1 block must bring its own;
    // -1.0 marks a missing one.
    if (move == 10) {
        if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
            CHKS(block->f_number == -1.0, NCE_F_WORD_MISSING_WITH_INVERSE_TIME_G1_MOVE);
        else
            CHKS(s->feed_rate == 0.0, NCE_CANNOT_DO_G1_WITH_ZERO_FEED_RATE);
    }
    s->motion_mode = move;
    double end_x, end_y, end_z;
    ERP(find_ends(block, s, &end_x, &end_y, &end_z));
    // With a zero radius the cutter path equals the programmed path, so the move takes the plain
    // branches even while compensation is on.
    if (s->cutter_comp_side != INTERP_COMP_OFF && s->cutter_comp_radius > 0.0) {
        CHKS(block->g_modes[0] == 530, NCE_CANNOT_USE_G53_WITH_CUTTER_RADIUS_COMP);
        // Without a known program point there is no earlier contour to join, so the cutter has to
        // be led onto the contour first. Later moves have a corner to go round at the program
        // point.
        if (s->program_x == UNKNOWN)
            ERP(convert_straight_comp1(move, block, s, end_x, end_y, end_z));
        else
            ERP(convert_straight_comp2(move, block, s, end_x, end_y, end_z));
    } else if (move == 0) {
        // Checks come before the canonical call in each branch, so a refused move sends no motion
        // and leaves the current position as it was.
        ERP(CheckReach(s, end_x, end_y, end_z));
        STRAIGHT_TRAVERSE(end_x, end_y, end_z);
        s->current_x = end_x;
        s->current_y = end_y;
    } else if (move == 10) {
        ERP(CheckReach(s, end_x, end_y, end_z));
        // The rate has to be set before the feed is issued, and while the setup still holds the
        // start point, because the length is measured from there.
        if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
            ERP(inverse_time_rate_straight(end_x, end_y, end_z, block, s));
        STRAIGHT_FEED(end_x, end_y, end_z);
        s->current_x = end_x;
        s->current_y = end_y;
    } else if (move == 330) {
        ERP(CheckReach(s, end_x, end_y, end_z));
        // Synchronisation is switched on for this one feed and off straight after it, so that the
        // following moves run at their ordinary feed again.
        START_SPEED_FEED_SYNCH(block->k_number);
        STRAIGHT_FEED(end_x, end_y, end_z);
        STOP_SPEED_FEED_SYNCH();
        s->current_x = end_x;
        s->current_y = end_y;
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G0_OR_G1);
    }
    // Z is stored here for the compensated moves too: the two comp methods update X and Y but
    // still need the old Z while they work out lengths and corner arcs.
    s->current_z = end_z;
    return INTERP_OK;
}

// Entry move: the cutter runs from its current position along a line that touches the circle of
// the tool radius round the programmed point (px, py), and stops at the point of contact. There it
// stands square to its own path, on the chosen side of the programmed point.
int Interp::convert_straight_comp1(int move, block_struct* block, setup_struct* s, double px,
                                   double py, double end_z) {
    const double radius = s->cutter_comp_radius;
    const int side = s->cutter_comp_side;
    const double cx = s->current_x;
    const double cy = s->current_y;
    const double distance = std::hypot(px - cx, py - cy);
    CHKS(side != INTERP_COMP_LEFT && side != INTERP_COMP_RIGHT, NCE_BAD_CUTTER_COMP_SIDE);
    // From inside or on that circle no such line can be drawn. The check also keeps radius /
    // distance below 1, as acos needs, and rules out a division by zero.
    CHKS(distance <= radius, NCE_CUTTER_GOUGING_WITH_CUTTER_RADIUS_COMP);
    // Theta is the angle at the programmed point between the direction back to the cutter and the
    // direction to the contact point. From (0, 0) to (5, 0) with radius 3 on the left, theta is
    // 53.13 degrees and alpha 180 - 53.13 = 126.87, so the cutter ends at (3.2, 2.4), 4 units from
    // its start.
    const double theta = std::acos(radius / distance);
    const double alpha = side == INTERP_COMP_LEFT ? std::atan2(cy - py, cx - px) - theta
                                                  : std::atan2(cy - py, cx - px) + theta;
    const double end_x = px + radius * std::cos(alpha);
    const double end_y = py + radius * std::sin(alpha);
    ERP(CheckReach(s, end_x, end_y, end_z));
    if (move == 0) {
        STRAIGHT_TRAVERSE(end_x, end_y, end_z);
    } else if (move == 10) {
        if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
            ERP(inverse_time_rate_straight(end_x, end_y, end_z, block, s));
        STRAIGHT_FEED(end_x, end_y, end_z);
    } else {
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G0_OR_G1);
    }
    s->current_x = end_x;
    s->current_y = end_y;
    // The programmed point is kept apart from the cutter's position: the next compensated move
    // measures its corner from this point and the cutter's offset from it.
    s->program_x = px;
    s->program_y = py;
    return INTERP_OK;
}

// Follow-on move along an offset contour: the cutter stands at the tool radius from the last
// programmed point, goes round that point if the corner is convex, and then runs parallel to the
// programmed line.
int Interp::convert_straight_comp2(int move, block_struct* block, setup_struct* s, double px,
                                   double py, double end_z) {
    const double radius = s->cutter_comp_radius;
    const int side = s->cutter_comp_side;
    const double start_x = s->program_x;
    const double start_y = s->program_y;
    double end_x, end_y;
    // With no movement in X and Y the line has no direction to offset from, so the cutter keeps
    // its X and Y and just Z may change.
    if (px == start_x && py == start_y) {
        end_x = s->current_x;
        end_y = s->current_y;
        ERP(CheckReach(s, end_x, end_y, end_z));
        if (move == 0) {
            STRAIGHT_TRAVERSE(end_x, end_y, end_z);
        } else if (move == 10) {
            if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
                ERP(inverse_time_rate_straight(end_x, end_y, end_z, block, s));
            STRAIGHT_FEED(end_x, end_y, end_z);
        } else {
            return meridal::InterpFail(NCE_BUG_CODE_NOT_G0_OR_G1);
        }
    } else {
        // Theta points from the corner to the cutter, alpha along the new line. Beta is the angle
        // the cutter must swing round the corner to stand square to the new line. On the left,
        // after a move along +X, theta is 90 degrees; a new line along -Y has alpha -90 and beta
        // 90 + 90 - 90 = 90, a convex corner. A line along +Y gives -90, a concave one.
        double theta = std::atan2(s->current_y - start_y, s->current_x - start_x);
        double alpha = std::atan2(py - start_y, px - start_x);
        double beta, gamma;
        if (side == INTERP_COMP_LEFT) {
            // The added turn keeps the difference of the two angles from being negative. A sharp
            // turn into the contour then shows up as a beta well above half a turn, which the
            // corner check below also refuses.
            if (theta < alpha)
                theta += kTwoPi;
            beta = theta - alpha - kPi2;
            gamma = kPi2;
        } else if (side == INTERP_COMP_RIGHT) {
            if (alpha < theta)
                alpha += kTwoPi;
            beta = alpha - theta - kPi2;
            gamma = -kPi2;
        } else {
            return meridal::InterpFail(NCE_BAD_CUTTER_COMP_SIDE);
        }
        end_x = px + radius * std::cos(alpha + gamma);
        end_y = py + radius * std::sin(alpha + gamma);
        // The mid point is where the offset of the new line begins: the corner itself shifted by
        // the tool radius.
        const double mid_x = start_x + radius * std::cos(alpha + gamma);
        const double mid_y = start_y + radius * std::sin(alpha + gamma);
        // In a concave corner the cutter would have to cut into the neighbouring contour to reach
        // the offset of the new line, so the move is refused before anything is sent.
        CHKS(beta < -kSmallAngle || beta > kPi + kSmallAngle,
             NCE_CONCAVE_CORNER_WITH_CUTTER_RADIUS_COMP);
        ERP(CheckReach(s, end_x, end_y, end_z));
        // A traverse goes directly to the offset end point, with no arc round the corner.
        if (move == 0) {
            STRAIGHT_TRAVERSE(end_x, end_y, end_z);
        } else if (move == 10) {
            if (beta > kSmallAngle) {
                // With the cutter on the left of the path a convex corner turns right, so the arc
                // round it is clockwise; on the right it is counterclockwise.
                const int turn = side == INTERP_COMP_LEFT ? -1 : 1;
                // The arc check also covers the mid point, so together with the end check above it
                // clears the line that follows.
                ERP(CheckArcReach(s, s->current_x, s->current_y, mid_x, mid_y, start_x, start_y,
                                  turn, s->current_z));
                if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
                    ERP(inverse_time_rate_as(start_x, start_y, turn, mid_x, mid_y, end_x, end_y,
                                             end_z, block, s));
                // The cutter goes round the corner at the old height, and the Z movement takes
                // place on the straight part alone. inverse_time_rate_as measures the path in the
                // same way.
                ARC_FEED(mid_x, mid_y, start_x, start_y, turn, s->current_z);
                STRAIGHT_FEED(end_x, end_y, end_z);
            } else {
                // For a nearly straight joint the small sidestep is absorbed in the line itself.
                // With a radius of 0.25 and the full 0.05 radians it is about 0.0125.
                if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
                    ERP(inverse_time_rate_straight(end_x, end_y, end_z, block, s));
                STRAIGHT_FEED(end_x, end_y, end_z);
            }
        } else {
            return meridal::InterpFail(NCE_BUG_CODE_NOT_G0_OR_G1);
        }
    }
    s->current_x = end_x;
    s->current_y = end_y;
    s->program_x = px;
    s->program_y = py;
    return INTERP_OK;
}

// ---- arcs --------------------------------------------------------------------------

int Interp::convert_arc(int move, block_struct* block, setup_struct* s) {
    // An arc is given either by R or by centre offsets, and the two checks below insist on exactly
    // one form.
    const bool ijk = block->i_flag || block->j_flag || block->k_flag;
    CHKS(!block->r_flag && !ijk, NCE_R_I_J_K_WORDS_ALL_MISSING_FOR_ARC);
    CHKS(block->r_flag && ijk, NCE_MIXED_RADIUS_IJK_FORMAT_FOR_ARC);
    if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
        CHKS(block->f_number == -1.0, NCE_F_WORD_MISSING_WITH_INVERSE_TIME_ARC_MOVE);
    else
        CHKS(s->feed_rate == 0.0, NCE_CANNOT_MAKE_ARC_WITH_ZERO_FEED_RATE);
    if (ijk) {
        // Only offsets along the two axes of the plane are accepted, and one that is left out
        // counts as zero. The zero is written back to the block because the calls further down
        // read the numbers from there.
        if (s->plane == CANON_PLANE_XZ) {
            CHKS(block->j_flag, NCE_J_WORD_GIVEN_FOR_ARC_IN_XZ_PLANE);
            if (!block->i_flag)
                block->i_number = 0.0;
            if (!block->k_flag)
                block->k_number = 0.0;
        } else if (s->plane == CANON_PLANE_YZ) {
            CHKS(block->i_flag, NCE_I_WORD_GIVEN_FOR_ARC_IN_YZ_PLANE);
            if (!block->j_flag)
                block->j_number = 0.0;
            if (!block->k_flag)
                block->k_number = 0.0;
        } else if (s->plane == CANON_PLANE_XY) {
            CHKS(block->k_flag, NCE_K_WORD_GIVEN_FOR_ARC_IN_XY_PLANE);
            if (!block->i_flag)
                block->i_number = 0.0;
            if (!block->j_flag)
                block->j_number = 0.0;
        } else {
            return meridal::InterpFail(NCE_BAD_PLANE);
        }
    }
    // At least one end coordinate in the plane must be written, even for a full circle, where it
    // simply repeats the current position.
    if (s->plane == CANON_PLANE_XY)
        CHKS(!block->x_flag && !block->y_flag, NCE_X_AND_Y_WORDS_MISSING_FOR_ARC_IN_XY_PLANE);
    else if (s->plane == CANON_PLANE_XZ)
        CHKS(!block->x_flag && !block->z_flag, NCE_X_AND_Z_WORDS_MISSING_FOR_ARC_IN_XZ_PLANE);
    else if (s->plane == CANON_PLANE_YZ)
        CHKS(!block->y_flag && !block->z_flag, NCE_Y_AND_Z_WORDS_MISSING_FOR_ARC_IN_YZ_PLANE);
    double end_x, end_y, end_z;
    ERP(find_ends(block, s, &end_x, &end_y, &end_z));
    s->motion_mode = move;
    if (s->plane == CANON_PLANE_XY) {
        // Compensated arcs exist in the XY plane alone, which matches the plane check made when
        // compensation is switched on. As with lines, a zero radius takes the plain path.
        if (s->cutter_comp_side == INTERP_COMP_OFF || s->cutter_comp_radius == 0.0) {
            ERP(convert_arc2(move, block, s, &s->current_x, &s->current_y, &s->current_z, end_x,
                             end_y, end_z, block->i_number, block->j_number));
        } else if (s->program_x == UNKNOWN) {
            ERP(convert_arc_comp1(move, block, s, end_x, end_y, end_z));
        } else {
            ERP(convert_arc_comp2(move, block, s, end_x, end_y, end_z));
        }
    } else if (s->plane == CANON_PLANE_XZ) {
        ERP(convert_arc2(move, block, s, &s->current_z, &s->current_x, &s->current_y, end_z, end_x,
                         end_y, block->k_number, block->i_number));
    } else if (s->plane == CANON_PLANE_YZ) {
        ERP(convert_arc2(move, block, s, &s->current_y, &s->current_z, &s->current_x, end_y, end_z,
                         end_x, block->j_number, block->k_number));
    } else {
        return meridal::InterpFail(NCE_BAD_PLANE);
    }
    return INTERP_OK;
}

// Arc without compensation, in plane coordinates. Since current1 to current3 point at the setup's
// own position, they hold the start until the arc has been issued, and must not be overwritten
// earlier.
int Interp::convert_arc2(int move, block_struct* block, setup_struct* s, double* current1,
                         double* current2, double* current3, double end1, double end2, double end3,
                         double offset1, double offset2) {
    const double tolerance = ArcTolerance(s);
    double center1, center2;
    int turn;
    if (block->r_flag)
        ERP(arc_data_r(move, *current1, *current2, end1, end2, block->r_number, &center1, &center2,
                       &turn, tolerance));
    else
        ERP(arc_data_ijk(move, *current1, *current2, end1, end2, offset1, offset2, &center1,
                         &center2, &turn, tolerance));
    // The order matters: the centre and turn are needed for the reach check, and the feed rate is
    // changed only after the arc has passed it.
    ERP(CheckArcReach(s, *current1, *current2, end1, end2, center1, center2, turn, end3));
    if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
        ERP(inverse_time_rate_arc(*current1, *current2, *current3, center1, center2, turn, end1,
                                  end2, end3, block, s));
    ARC_FEED(end1, end2, center1, center2, turn, end3);
    *current1 = end1;
    *current2 = end2;
    *current3 = end3;
    return INTERP_OK;
}

// Entry by an arc: the cutter's current position is taken as the start of the offset arc itself,
// and the arc brings it to the tool radius from the programmed end. The centre must therefore fit
// both the actual cutter position and the programmed end.
int Interp::convert_arc_comp1(int move, block_struct* block, setup_struct* s, double end_x,
                              double end_y, double end_z) {
    const int side = s->cutter_comp_side;
    const double radius = s->cutter_comp_radius;
    const double cx = s->current_x;
    const double cy = s->current_y;
    CHKS(std::hypot(end_x - cx, end_y - cy) <= radius, NCE_CUTTER_GOUGING_WITH_CUTTER_RADIUS_COMP);
    double center_x, center_y;
    int turn;
    if (block->r_flag)
        ERP(arc_data_comp_r(move, side, radius, cx, cy, end_x, end_y, block->r_number, &center_x,
                            &center_y, &turn));
    else
        ERP(arc_data_comp_ijk(move, side, radius, cx, cy, end_x, end_y, block->i_number,
                              block->j_number, &center_x, &center_y, &turn, ArcTolerance(s)));
    // The cutter runs on the centre's side of the contour when it is left of a counterclockwise
    // arc or right of a clockwise one.
    const bool inside =
        (side == INTERP_COMP_LEFT && move == 30) || (side == INTERP_COMP_RIGHT && move == 20);
    // Gamma points from the programmed end to where the cutter belongs: towards the centre on the
    // inside, away from it on the outside.
    const double gamma = inside ? std::atan2(center_y - end_y, center_x - end_x)
                                : std::atan2(end_y - center_y, end_x - center_x);
    // The programmed end must be saved first, because the next lines shift end_x and end_y to the
    // cutter's position.
    s->program_x = end_x;
    s->program_y = end_y;
    end_x += radius * std::cos(gamma);
    end_y += radius * std::sin(gamma);
    ERP(CheckArcReach(s, cx, cy, end_x, end_y, center_x, center_y, turn, end_z));
    if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
        ERP(inverse_time_rate_arc(cx, cy, s->current_z, center_x, center_y, turn, end_x, end_y,
                                  end_z, block, s));
    ARC_FEED(end_x, end_y, center_x, center_y, turn, end_z);
    s->current_x = end_x;
    s->current_y = end_y;
    s->current_z = end_z;
    return INTERP_OK;
}

// Follow-on arc: the centre comes from programmed points, and the cutter runs on a concentric arc,
// smaller by the tool radius on the inside and larger on the outside. A convex corner before it is
// rounded with an extra arc.
int Interp::convert_arc_comp2(int move, block_struct* block, setup_struct* s, double end_x,
                              double end_y, double end_z) {
    const int side = s->cutter_comp_side;
    const double radius = s->cutter_comp_radius;
    const double start_x = s->program_x;
    const double start_y = s->program_y;
    const double tolerance = ArcTolerance(s);
    double center_x, center_y;
    int turn;
    if (block->r_flag)
        ERP(arc_data_r(move, start_x, start_y, end_x, end_y, block->r_number, &center_x, &center_y,
                       &turn, tolerance));
    else
        ERP(arc_data_ijk(move, start_x, start_y, end_x, end_y, block->i_number, block->j_number,
                         &center_x, &center_y, &turn, tolerance));
    const double arc_radius = std::hypot(center_x - end_x, center_y - end_y);
    // The cutter stands square to the path it came along, so turning its offset back by a quarter
    // turn gives the direction of the previous path.
    const double theta = std::atan2(s->current_y - start_y, s->current_x - start_x) +
                         (side == INTERP_COMP_LEFT ? -kPi2 : kPi2);
    double delta = std::atan2(center_y - start_y, center_x - start_x);
    // The arc sets off square to the line to its centre: counterclockwise with the centre on its
    // left, clockwise with it on its right.
    const double alpha = move == 30 ? delta - kPi2 : delta + kPi2;
    // Beta is the change of direction at the corner, positive when convex. On the left, coming
    // along +X (theta 0) to a clockwise arc whose centre lies at -X, delta is 180 and alpha 270
    // degrees; beta is -270, and the added turn makes it 90. Likewise 300 becomes -60, which is
    // concave.
    double beta = side == INTERP_COMP_LEFT ? theta - alpha : alpha - theta;
    if (beta > 1.5 * kPi)
        beta -= kTwoPi;
    else if (beta < -kPi2)
        beta += kTwoPi;
    double gamma;
    const bool inside =
        (side == INTERP_COMP_LEFT && move == 30) || (side == INTERP_COMP_RIGHT && move == 20);
    if (inside) {
        gamma = std::atan2(center_y - end_y, center_x - end_x);
        // On the inside the offset arc has the contour's radius less the tool radius, so a tool as
        // large as the arc or larger leaves nothing to run on.
        CHKS(arc_radius <= radius, NCE_TOOL_RADIUS_NOT_LESS_THAN_ARC_RADIUS_WITH_COMP);
    } else {
        gamma = std::atan2(end_y - center_y, end_x - center_x);
        // Delta now points from the programmed start to where the offset arc begins; on the
        // outside that is away from the centre.
        delta += kPi;
    }
    s->program_x = end_x;
    s->program_y = end_y;
    end_x += radius * std::cos(gamma);
    end_y += radius * std::sin(gamma);
    CHKS(beta < -kSmallAngle || beta > kPi + kSmallAngle,
         NCE_CONCAVE_CORNER_WITH_CUTTER_RADIUS_COMP);
    if (beta > kSmallAngle) {
        const double mid_x = start_x + radius * std::cos(delta);
        const double mid_y = start_y + radius * std::sin(delta);
        const int corner_turn = side == INTERP_COMP_LEFT ? -1 : 1;
        // Both arcs are checked before either is issued, so a second arc out of reach does not
        // leave the corner arc already run.
        ERP(CheckArcReach(s, s->current_x, s->current_y, mid_x, mid_y, start_x, start_y,
                          corner_turn, s->current_z));
        ERP(CheckArcReach(s, mid_x, mid_y, end_x, end_y, center_x, center_y, turn, end_z));
        // One rate serves both arcs, worked out from their total length, so that the block as a
        // whole takes the time its F word asks for.
        if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
            ERP(inverse_time_rate_arc2(start_x, start_y, corner_turn, mid_x, mid_y, center_x,
                                       center_y, turn, end_x, end_y, end_z, block, s));
        ARC_FEED(mid_x, mid_y, start_x, start_y, corner_turn, s->current_z);
        ARC_FEED(end_x, end_y, center_x, center_y, turn, end_z);
    } else {
        // With a nearly smooth joint the arc starts at the cutter's present position, and the
        // small misalignment allowed by kSmallAngle stays in it.
        ERP(CheckArcReach(s, s->current_x, s->current_y, end_x, end_y, center_x, center_y, turn,
                          end_z));
        if (s->feed_mode == INTERP_FEED_INVERSE_TIME)
            ERP(inverse_time_rate_arc(s->current_x, s->current_y, s->current_z, center_x, center_y,
                                      turn, end_x, end_y, end_z, block, s));
        ARC_FEED(end_x, end_y, center_x, center_y, turn, end_z);
    }
    s->current_x = end_x;
    s->current_y = end_y;
    s->current_z = end_z;
    return INTERP_OK;
}

// Finds the centre from offsets that are relative to the start, and checks that the end lies on
// the same circle. An end equal to the start passes and makes a full circle.
int Interp::arc_data_ijk(int move, double current_x, double current_y, double end_x, double end_y,
                         double i_number, double j_number, double* center_x, double* center_y,
                         int* turn, double tolerance) {
    *center_x = current_x + i_number;
    *center_y = current_y + j_number;
    const double radius = std::hypot(*center_x - current_x, *center_y - current_y);
    const double radius2 = std::hypot(*center_x - end_x, *center_y - end_y);
    CHKS(radius == 0.0 || radius2 == 0.0, NCE_ZERO_RADIUS_ARC);
    // With the start at (0, 0), I = 1 and the end at (2.001, 0), the radii are 1 and 1.001. The
    // difference of 0.001 is refused in an inch program and accepted in a millimetre one.
    CHKS(std::fabs(radius - radius2) > tolerance,
         NCE_RADIUS_TO_END_OF_ARC_DIFFERS_FROM_RADIUS_TO_START);
    if (move == 20)
        *turn = -1;
    else if (move == 30)
        *turn = 1;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G2_OR_G3);
    return INTERP_OK;
}

// Finds the centre from a radius. Two circles of that size pass through both points, and the
// direction together with the sign of the radius picks one: positive for the arc up to half a
// circle, negative for the longer one.
int Interp::arc_data_r(int move, double current_x, double current_y, double end_x, double end_y,
                       double radius, double* center_x, double* center_y, int* turn,
                       double tolerance) {
    // Through a single point run endlessly many circles of the same radius, so a full circle
    // cannot be given this way.
    CHKS(end_x == current_x && end_y == current_y, NCE_CURRENT_POINT_SAME_AS_END_POINT_OF_ARC);
    const double abs_radius = std::fabs(radius);
    const double mid_x = (end_x + current_x) / 2.0;
    const double mid_y = (end_y + current_y) / 2.0;
    double half_length = std::hypot(mid_x - end_x, mid_y - end_y);
    CHKS(half_length - abs_radius > tolerance, NCE_ARC_RADIUS_TOO_SMALL_TO_REACH_END_POINT);
    // A chord that is a hair longer than the diameter passes the check above; cutting it to the
    // diameter keeps the ratio at 1, the limit of asin, and puts the centre practically on the
    // chord's middle.
    if (half_length / abs_radius > kSemicircle)
        half_length = abs_radius;
    double theta = std::atan2(end_y - current_y, end_x - current_x);
    // Theta is the chord's direction turned a quarter towards the centre: to the right for a short
    // clockwise or a long counterclockwise arc, otherwise to the left.
    if ((move == 20 && radius > 0.0) || (move == 30 && radius < 0.0))
        theta -= kPi2;
    else
        theta += kPi2;
    // The arcsine is half the angle the short arc spans, and its cosine gives the centre's
    // distance from the chord. From (0, 0) to (6, 0) clockwise with R5 the half chord is 3 and the
    // distance 4, so the centre is (3, -4); R-5 puts it at (3, 4).
    const double turn2 = std::asin(half_length / abs_radius);
    const double offset = abs_radius * std::cos(turn2);
    *center_x = mid_x + offset * std::cos(theta);
    *center_y = mid_y + offset * std::sin(theta);
    *turn = move == 20 ? -1 : 1;
    return INTERP_OK;
}

// Here the start is the cutter's position on the offset arc but the end is a point on the contour,
// so the two radii should differ by exactly the tool radius.
int Interp::arc_data_comp_ijk(int move, int side, double tool_radius, double current_x,
                              double current_y, double end_x, double end_y, double i_number,
                              double j_number, double* center_x, double* center_y, int* turn,
                              double tolerance) {
    *center_x = current_x + i_number;
    *center_y = current_y + j_number;
    const double arc_radius = std::hypot(i_number, j_number);
    double radius2 = std::hypot(*center_x - end_x, *center_y - end_y);
    const bool inside =
        (side == INTERP_COMP_LEFT && move == 30) || (side == INTERP_COMP_RIGHT && move == 20);
    // On the inside with a tool radius of 0.25, a cutter at (0.75, 0) and I = -0.75 give a radius
    // of 0.75. A programmed end at (0, 1) is 1 from the centre, and 1 - 0.25 agrees with it.
    radius2 = inside ? radius2 - tool_radius : radius2 + tool_radius;
    CHKS(std::fabs(arc_radius - radius2) > tolerance,
         NCE_RADIUS_TO_END_OF_ARC_DIFFERS_FROM_RADIUS_TO_START);
    if (move == 20)
        *turn = -1;
    else if (move == 30)
        *turn = 1;
    else
        return meridal::InterpFail(NCE_BUG_CODE_NOT_G2_OR_G3);
    return INTERP_OK;
}

// Finds a centre that lies at the given radius from the programmed end and at the offset radius
// from the cutter, as a crossing of two circles. The caller has made sure that the cutter is
// farther from the end than the tool radius, so the division by distance is sound.
int Interp::arc_data_comp_r(int move, int side, double tool_radius, double current_x,
                            double current_y, double end_x, double end_y, double big_radius,
                            double* center_x, double* center_y, int* turn) {
    const double abs_radius = std::fabs(big_radius);
    const bool inside =
        (side == INTERP_COMP_LEFT && move == 30) || (side == INTERP_COMP_RIGHT && move == 20);
    CHKS(abs_radius <= tool_radius && inside, NCE_TOOL_RADIUS_NOT_LESS_THAN_ARC_RADIUS_WITH_COMP);
    const double distance = std::hypot(end_x - current_x, end_y - current_y);
    const double alpha = std::atan2(end_y - current_y, end_x - current_x);
    const double theta = ((move == 30 && big_radius > 0.0) || (move == 20 && big_radius < 0.0))
                             ? alpha + kPi2
                             : alpha - kPi2;
    const double radius2 = inside ? abs_radius - tool_radius : abs_radius + tool_radius;
    CHKS(distance > radius2 + abs_radius, NCE_RADIUS_TOO_SMALL_TO_REACH_END_POINT);
    const double mid_length =
        (radius2 * radius2 + distance * distance - big_radius * big_radius) / (2.0 * distance);
    const double mid_x = current_x + mid_length * std::cos(alpha);
    const double mid_y = current_y + mid_length * std::sin(alpha);
    // If the foot lies as far out as radius2 or farther, the circles do not cross; the check also
    // keeps the square root's argument positive.
    CHKS(radius2 * radius2 <= mid_length * mid_length, NCE_CANNOT_MAKE_ARC_WITH_ZERO_LENGTH);
    const double offset = std::sqrt(radius2 * radius2 - mid_length * mid_length);
    *center_x = mid_x + offset * std::cos(theta);
    *center_y = mid_y + offset * std::sin(theta);
    *turn = move == 20 ? -1 : 1;
    return INTERP_OK;
}

// ---- lengths and inverse-time rates ------------------------------------------------------

double Interp::find_turn(double x1, double y1, double center_x, double center_y, int turn,
                         double x2, double y2) {
    // The result is signed, positive for counterclockwise, and a turn beyond 1 or -1 adds whole
    // circles. From 90 to 0 degrees, turn 1 gives 270 and turn -1 gives -90. Equal angles give a
    // full circle, in agreement with CheckArcReach.
    if (turn == 0)
        return 0.0;
    double alpha = std::atan2(y1 - center_y, x1 - center_x);
    double beta = std::atan2(y2 - center_y, x2 - center_x);
    if (turn > 0) {
        if (beta <= alpha)
            beta += kTwoPi;
        return (beta - alpha) + (turn - 1) * kTwoPi;
    }
    if (alpha <= beta)
        alpha += kTwoPi;
    return (beta - alpha) + (turn + 1) * kTwoPi;
}

double Interp::find_arc_length(double x1, double y1, double z1, double center_x, double center_y,
                               int turn, double x2, double y2, double z2) {
    const double radius = std::hypot(center_x - x1, center_y - y1);
    const double theta = find_turn(x1, y1, center_x, center_y, turn, x2, y2);
    if (z2 == z1)
        return radius * std::fabs(theta);
    // Unrolled, a helix is a straight slope with the arc length as one side and the rise as the
    // other. Half a turn at radius 2 with a rise of 1 is about 6.36 long.
    return std::hypot(radius * theta, z2 - z1);
}

double Interp::find_straight_length(double x2, double y2, double z2, double x1, double y1,
                                    double z1) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
}

namespace {

int SetInverseRate(setup_struct* s, double rate) {
    // The floor keeps a block without any length, whose product would be zero, from setting a zero
    // feed rate.
    rate = std::max(kMinInverseRate, rate);
    const int status = CheckFeedRate(rate, s->length_units);
    if (status != INTERP_OK)
        return status;
    // The setup and the canonical layer are changed together, and only after the rate has passed
    // the check.
    s->feed_rate = rate;
    SET_FEED_RATE(rate);
    return INTERP_OK;
}

} // namespace

// In inverse-time mode F counts how many times per minute the move could be run, so F times length
// is the feed rate: F2 over 10 units gives 20 units per minute and half a minute for the move.
int Interp::inverse_time_rate_straight(double end_x, double end_y, double end_z,
                                       block_struct* block, setup_struct* s) {
    const double length =
        find_straight_length(end_x, end_y, end_z, s->current_x, s->current_y, s->current_z);
    return SetInverseRate(s, block->f_number * length);
}

// The start is passed in rather than read from the setup, because convert_arc2 hands over plane
// coordinates, where x1 may be a Z or Y value.
int Interp::inverse_time_rate_arc(double x1, double y1, double z1, double cx, double cy, int turn,
                                  double x2, double y2, double z2, block_struct* block,
                                  setup_struct* s) {
    const double length = find_arc_length(x1, y1, z1, cx, cy, turn, x2, y2, z2);
    return SetInverseRate(s, block->f_number * length);
}

// Covers a corner arc at constant Z followed by the contour arc, which takes up the whole change
// in Z.
int Interp::inverse_time_rate_arc2(double start_x, double start_y, int turn1, double mid_x,
                                   double mid_y, double cx, double cy, int turn2, double end_x,
                                   double end_y, double end_z, block_struct* block,
                                   setup_struct* s) {
    const double length =
        find_arc_length(s->current_x, s->current_y, s->current_z, start_x, start_y, turn1, mid_x,
                        mid_y, s->current_z) +
        find_arc_length(mid_x, mid_y, s->current_z, cx, cy, turn2, end_x, end_y, end_z);
    return SetInverseRate(s, block->f_number * length);
}

// Covers a corner arc at constant Z followed by a straight line from the mid point, the form
// convert_straight_comp2 issues.
int Interp::inverse_time_rate_as(double start_x, double start_y, int turn, double mid_x,
                                 double mid_y, double end_x, double end_y, double end_z,
                                 block_struct* block, setup_struct* s) {
    const double length = find_arc_length(s->current_x, s->current_y, s->current_z, start_x,
                                          start_y, turn, mid_x, mid_y, s->current_z) +
                          find_straight_length(end_x, end_y, end_z, mid_x, mid_y, s->current_z);
    return SetInverseRate(s, block->f_number * length);
}
