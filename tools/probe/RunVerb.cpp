// meridal-probe run FILE.ngc [--mm] [--from N] [--to N] [--speed K] [--path]
// Runs a G-code program on the built-in controller the way the machine panel
// does: the program thread hands each line to the interpreter and each record
// to the command layer, the simulator thread steps the moves on a clock that
// runs K times faster than real time (default 100) and stands while the
// computer works (making up that time, within a bound, once it runs again),
// so that the machine time does not depend on K. --mm makes the interpreter
// start in millimetres; --from and --to run only from / up to a program line (counted from 1).
// Every tool change is answered at once and reported. Prints the moves that reached the controller
// (end moves included), where the machine ended, how the run ended and the machine time it took.
// --path also keeps the spindle path from the position reports as the machine panel does and prints
// its stored points and the reports taken.

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/FIFO.h"
#include "foundation/Utils.h"
#include "gcodegen/GCodeSettings.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/SpindlePath.h"
#include "machine/ToolChange.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "interpreter/InterpErrors.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

bool ParseInt(const std::string& text, int* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseReal(const std::string& text, double* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

int RunProgram(const Args& args) {
    const std::string& file = args[0];
    bool mm = false;
    bool path = false;
    int from = -1, to = -1;
    double speed = 100;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--mm") {
            mm = true;
        } else if (a == "--path") {
            path = true;
        } else if (a == "--from" && hasValue && ParseInt(args[i + 1], &from) && from >= 1) {
            ++i;
        } else if (a == "--to" && hasValue && ParseInt(args[i + 1], &to) && to >= 1) {
            ++i;
        } else if (a == "--speed" && hasValue && ParseReal(args[i + 1], &speed) && speed >= 1 &&
                   speed <= 10000) {
            ++i;
        } else {
            return ProbeFail(file, 0, "bad argument: " + a);
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ProbeFail(file, 0, "cannot open");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // The program thread takes 8-bit text up to its first NUL; a NUL byte is
    // as foreign to G-code as any other control byte, so it stays an error.
    for (char& c : text)
        if (c == '\0')
            c = '\x01';

    InstallLockCNC();
    Initialize_Lock_Q710();
    platform::SetClockMode(platform::ClockMode::Paced, 0, speed);
    ResetGetTime();
    fModeNC = 1;
    fGCodeUnits = mm ? 1 : 0;
    if (!Dodizoduvuvev::InstallSim())
        return ProbeFail(file, 0, "the simulator did not start");
    if (CNCMachineInitialize(false) != 1) {
        Dodizoduvuvev::UnInstallSim();
        return ProbeFail(file, 0, "the controller did not initialise");
    }
    std::atomic<long long> moves{0};
    SetDispatchObserver([&moves](const Dodizoduvuvev::TRareDavERICommand& c) {
        if (c.type >= 13 && c.type <= 16)
            ++moves;
        return -1;
    });
    // The reports queue in the window's ring; the heartbeat's drain is
    // stood in for by a thread of its own.
    TFIFOClass ring(sizeof(PIXEL_3D), 65536, true);
    FreePixel3D();
    if (path)
        GetMachineHooks().spindlePathPoint = [&ring](int32_t x, int32_t y, int32_t z, int32_t) {
            AddPixel3D(&ring, x, y, z);
        };
    Skip_Start_Line = from > 0 ? from - 1 : -1;
    Skip_End_Line = to > 0 ? to - 1 : -1;

    // The operator: every prompt is answered at once. Woken by the prompt
    // itself, it drives the clock as the program and simulator threads do:
    // the clock stands from the prompt until the answer, which then comes at
    // the same machine time at every speed.
    std::mutex operatorLock;
    std::condition_variable_any operatorCv;
    bool prompted = false, done = false;
    const platform::ClockDriverId operatorDriver = platform::MakeClockDriver();
    GetToolChangeHooks().promptPosted = [&] {
        std::lock_guard<std::mutex> g(operatorLock);
        prompted = true;
        platform::WakeClockDrivers(&operatorCv);
        operatorCv.notify_all();
    };
    std::thread answer([&] {
        platform::AdoptClockDriver(operatorDriver);
        std::unique_lock<std::mutex> lock(operatorLock);
        while (!done) {
            if (prompted) {
                prompted = false;
                lock.unlock();
                Emit("tool_change", CNCMachine_ToolChange.load());
                On_WM_TOOLCHANGE_MESSAGE();
                lock.lock();
                continue;
            }
            // Waiting, the operator holds no clock time; the reports are
            // drained every few milliseconds of real time meanwhile.
            platform::BeginClockWait(platform::kNoDeadline, &operatorCv);
            operatorCv.wait_for(lock, std::chrono::milliseconds(path ? 5 : 1000));
            if (path && !prompted) {
                lock.unlock();
                Process_Pixel3D(&ring);
                lock.lock();
            }
        }
        lock.unlock();
        platform::ReleaseClockDriver(operatorDriver);
    });
    const bool started = RunG_Ex(text.c_str());
    JoinProgramThread();
    {
        std::lock_guard<std::mutex> g(operatorLock);
        done = true;
    }
    operatorCv.notify_all();
    answer.join();
    GetToolChangeHooks().promptPosted = nullptr;
    SetDispatchObserver(nullptr);
    if (!started) {
        Dodizoduvuvev::UnInstallSim();
        return ProbeFail(file, 0, "the program thread did not start");
    }

    const ProgramRunResult result = LastProgramRunResult();
    const uint64_t elapsed = result.machineMs;
    const int line = result.line + 1;
    const std::array<int32_t, 3> at{Dodizoduvuvev::sim_X.load(), Dodizoduvuvev::sim_Y.load(),
                                    Dodizoduvuvev::sim_Z.load()};
    Emit("moves", moves.load());
    Emit("final_steps",
         std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]));
    Emit("result", std::to_string(result.code) + " line " + std::to_string(line));
    char seconds[32];
    const auto r = std::to_chars(seconds, seconds + sizeof seconds, elapsed / 1000.0,
                                 std::chars_format::fixed, 3);
    Emit("machine_time_s", std::string(seconds, r.ptr));
    if (path) {
        GetMachineHooks().spindlePathPoint = nullptr;
        Process_Pixel3D(&ring);
        Emit("path_points", Pixel3DItems);
        Emit("path_reports", Pixel3DItemsTotal);
        FreePixel3D();
    }
    Dodizoduvuvev::UnInstallSim();

    if (result.code == 253)
        return ProbeFail(file, 0,
                         "limit at " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " " +
                             std::to_string(at[2]));
    if (result.code == 252)
        return ProbeFail(file, line, "coordinate out of range");
    if (result.code != 0)
        return ProbeFail(file, line, InterpErrorMessage(result.code));
    return 0;
}

[[maybe_unused]] const bool runVerb = RegisterVerb(
    {"run", "FILE.ngc [--mm] [--from N] [--to N] [--speed K] [--path]", -1, &RunProgram});

} // namespace
} // namespace meridal::probe
