// meridal-probe machine FILE
// Runs a list of moves on the built-in controller: each line "X Y Z RATE"
// (steps and steps per second; '#' starts a comment) becomes a linear move
// through the machine command layer, stepped by the simulator thread on a
// clock 20 times faster than real time. Prints the moves sent, where the
// machine ended, its last status and the machine time the run took.

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/Simulator.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

struct MoveLine {
    int x, y, z, rate;
};

bool ParseMove(const std::string& line, MoveLine* m, bool* blank) {
    const std::string text = line.substr(0, line.find('#'));
    const char* p = text.c_str();
    const char* end = p + text.size();
    int* fields[4] = {&m->x, &m->y, &m->z, &m->rate};
    int n = 0;
    while (true) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        if (p == end)
            break;
        if (n == 4)
            return false;
        const auto r = std::from_chars(p, end, *fields[n]);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        ++n;
    }
    *blank = n == 0;
    return n == 0 || n == 4;
}

int RunMachine(const Args& args) {
    const std::string& file = args[0];
    std::ifstream in(file);
    if (!in)
        return ProbeFail(file, 0, "cannot open");
    std::vector<MoveLine> moves;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        MoveLine m{};
        bool blank = false;
        if (!ParseMove(line, &m, &blank))
            return ProbeFail(file, number, "expected X Y Z RATE");
        if (!blank)
            moves.push_back(m);
    }

    InstallLockCNC();
    Initialize_Lock_Q710();
    platform::SetClockMode(platform::ClockMode::Scaled, 0, 20.0);
    ResetGetTime();
    fModeNC = 1;
    if (!Dodizoduvuvev::InstallSim())
        return ProbeFail(file, 0, "the simulator did not start");
    if (CNCMachineInitialize(false) != 1) {
        Dodizoduvuvev::UnInstallSim();
        return ProbeFail(file, 0, "the controller did not initialise");
    }
    const uint64_t t0 = platform::NowMs();
    uint8_t status = 1;
    for (const auto& m : moves) {
        Dodizoduvuvev::TRareDavERICommand cmd{};
        cmd.type = 13;
        cmd.x = m.x;
        cmd.y = m.y;
        cmd.z = m.z;
        cmd.rate = m.rate;
        CNCMachineCommand(&cmd);
        status = GetStatusUntilInPosition();
        if (status == 253)
            break;
    }
    const uint64_t elapsed = platform::NowMs() - t0;
    Emit("moves", static_cast<long long>(moves.size()));
    Emit("x", CurX.load());
    Emit("y", CurY.load());
    Emit("z", CurZ.load());
    Emit("status", status == 253 ? "outside_limits" : "in_position");
    Emit("machine_ms", static_cast<long long>(elapsed));
    Dodizoduvuvev::UnInstallSim();
    return 0;
}

[[maybe_unused]] const bool machineVerb = RegisterVerb(
    {"machine",
     "FILE  (one move a line: X Y Z RATE, whole steps at 10000 an inch and steps per "
     "second; '#' starts a comment)",
     1, &RunMachine});

} // namespace
} // namespace meridal::probe
