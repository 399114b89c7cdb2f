// The machine status record as built, and the configuration helpers.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "interpreter/EmcStatus.h"

namespace {

TEST(StatusRecords, FreshMacStat) {
    // Built over storage that held other bytes: what the constructors do not
    // set must read 0.
    auto storage = std::make_unique<unsigned char[]>(sizeof(mac_stat));
    // make_unique hands over zeroed bytes, so without this fill a field that nobody sets would
    // read 0 anyway and the checks below would prove nothing.
    std::memset(storage.get(), 0xA5, sizeof(mac_stat));
    // The empty asm takes the buffer's address and claims to touch memory, so the compiler has to
    // keep the fill. It could otherwise drop the memset as a dead store, because the new object
    // takes over the same bytes.
    asm volatile("" : : "r"(storage.get()) : "memory");
    // There are no parentheses after the type: with them, value-initialisation could zero the
    // storage first and hide a field the constructors leave out.
    const mac_stat* s = new (storage.get()) mac_stat;

    EXPECT_EQ(s->type, 1999);
    EXPECT_EQ(s->size, static_cast<int32_t>(sizeof(mac_stat)));
    EXPECT_EQ(s->status_word_2, -1);
    const EMC_TRAJ_STAT& traj = s->motion.traj;
    EXPECT_EQ(traj.linearUnits, 1.0);
    EXPECT_EQ(traj.angularUnits, 1.0);
    EXPECT_EQ(traj.queue, 0);
    EXPECT_EQ(traj.inpos, 1);
    EXPECT_EQ(traj.axes, 1);
    EXPECT_EQ(traj.maxVelocity, 1.0);
    EXPECT_EQ(traj.id, 0);
    EXPECT_EQ(traj.position.x, 0.0);
    EXPECT_EQ(traj.probedPosition.z, 0.0);
    EXPECT_EQ(s->io.spindle.speed, 0.0);
    EXPECT_EQ(s->io.spindle.brake, 1);
    EXPECT_EQ(s->io.tool.toolPrepped, 0);
    EXPECT_EQ(s->io.tool.toolInSpindle, 0);
    EXPECT_EQ(s->io.tool.toolTable[128].diameter, 0.0);
    EXPECT_EQ(s->io.coolant.mist, 0);
    EXPECT_EQ(s->io.coolant.flood, 0);
    EXPECT_EQ(s->io.aux.estop, 1);
    EXPECT_EQ(s->io.aux.ain[31], 0.0);
    EXPECT_EQ(s->io.lube.level, 1);
    EXPECT_EQ(s->debug, 0);
    for (int g : s->task.activeGCodes)
        EXPECT_EQ(g, -1);
    for (int m : s->task.activeMCodes)
        EXPECT_EQ(m, -1);
    EXPECT_EQ(s->task.mode, 1);
    EXPECT_EQ(s->task.state, 1);
    EXPECT_EQ(s->task.interpState, 1);
    EXPECT_EQ(s->task.heartbeat, 0);
    EXPECT_EQ(s->task.file[0], 0);
    EXPECT_EQ(s->task.programUnits, 0);
    EXPECT_EQ(s->task.activeSettings[2], 0.0);

    // Each part carries its own header and type number.
    const struct {
        const mac_stat_log* record;
        int32_t type;
    } parts[] = {
        {&s->task, 599},    {&s->motion, 399},   {&traj, 299},           {&s->motion.axis[2], 199},
        {&s->io, 1699},     {&s->io.tool, 1199}, {&s->io.spindle, 1399}, {&s->io.coolant, 1499},
        {&s->io.aux, 1299}, {&s->io.lube, 1599},
    };
    // Reading through the mac_stat_log base reaches the header of the part itself, and the trace
    // names the type number of the part that failed.
    for (const auto& p : parts) {
        SCOPED_TRACE(p.type);
        EXPECT_EQ(p.record->type, p.type);
        EXPECT_EQ(p.record->status_type, -1);
        EXPECT_EQ(p.record->status_word_5, -1);
        EXPECT_EQ(p.record->status_text[0], 0);
    }
    const EMC_AXIS_STAT& axis = s->motion.axis[1];
    EXPECT_EQ(axis.axisType, 1);
    EXPECT_EQ(axis.units, 1.0);
    EXPECT_EQ(axis.config[8], 0.0);
    EXPECT_EQ(axis.config[15], -1.0);
    EXPECT_EQ(axis.config[23], 2.0);
    EXPECT_EQ(axis.polarity[5], 1);
    EXPECT_EQ(axis.inpos, 1);
    EXPECT_EQ(axis.homed, 0);
    EXPECT_EQ(axis.statusValue, 0.0);
    // Placement new leaves destruction to the caller, as the unique_ptr frees only bytes. This has
    // to follow the last read through s, traj or axis.
    s->~mac_stat();
}

TEST(StatusRecords, CopiesCopyEveryField) {
    EMC_TOOL_STAT a, b;
    // An element far into the table is used, so an assignment that copied only the start of the
    // record would fail.
    a.toolTable[100] = {3, 1.5, 0.25};
    a.toolPrepped = 4;
    b = a;
    EXPECT_EQ(b.toolTable[100].length, 1.5);
    EXPECT_EQ(b.toolPrepped, 4);
    EMC_AUX_STAT x, y;
    x.aout[7] = 2.0;
    y = x;
    EXPECT_EQ(y.aout[7], 2.0);
}

TEST(StatusRecords, ConfigurationHelpers) {
    // The precision is the number of digits after the point, but at least 3: "1.23456" gives 5,
    // "1.5" has one digit and gives 3, and so does null.
    EXPECT_EQ(iniGetFloatPrec("1.23456"), 5);
    EXPECT_EQ(iniGetFloatPrec("2"), 3);
    EXPECT_EQ(iniGetFloatPrec("1.5"), 3);
    EXPECT_EQ(iniGetFloatPrec(nullptr), 3);
    // The result is itself a printf format with the precision filled in; the value does not appear
    // in it.
    EXPECT_EQ(iniFormatFloat("MAX_VELOCITY", "1.23456"), "MAX_VELOCITY = %.5f\n");
    EXPECT_EQ(iniFormatFloat2("LIMITS", "2"), "LIMITS = %.3f %.3f\n");

    // The name is longer than the buffer. A length of sizeof - 1 shows that it was cut to fit and
    // still terminated, and the call reports 0 all the same.
    const std::string longName(400, 'n');
    EXPECT_EQ(emcToolSetToolTableFile(longName.c_str()), 0);
    EXPECT_EQ(std::strlen(TOOL_TABLE_FILE), sizeof TOOL_TABLE_FILE - 1);
    EXPECT_EQ(emcToolSetToolTableFile("tools.tbl"), 0);
    EXPECT_STREQ(TOOL_TABLE_FILE, "tools.tbl");

    EXPECT_EQ(iniTool("x"), 0);
    EXPECT_EQ(dumpAxis(0, "x", nullptr), 0);
    EXPECT_EQ(etime(), 0.0);
    esleep(1000.0); // returns at once
    EXPECT_EQ(axis_maxVelocity, 1.2);
    EXPECT_EQ(traj_max_vel, 6.0);
}

} // namespace
