#pragma once
// A fresh interpreter over a clean canonical layer: the stand-in for the
// driver's initialisation (status record, axis maxima, record array, synch)
// and a trace of every canonical call.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/Canon.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"

namespace meridal::test {

class InterpHarness {
public:
    InterpHarness() {
        ResetInterpForTest();
        ResetCanonForTest();
        for (int i = 0; i < 3; ++i) {
            AXIS_MAX_VELOCITY[i] = 1.2;
            AXIS_MAX_ACCELERATION[i] = 120.0;
        }
        status_ = std::make_unique<mac_stat>();
        emcStatus = status_.get();
        Merid_GCode_Install(0);
        SetCanonTraceObserver([this](const std::string& line) { trace_.push_back(line); });
        interp.synch();
    }
    ~InterpHarness() {
        ResetInterpForTest();
        SetCanonTraceObserver(nullptr);
        Merid_GCode_UnInstall();
        emcStatus = nullptr;
    }
    InterpHarness(const InterpHarness&) = delete;
    InterpHarness& operator=(const InterpHarness&) = delete;

    // Executes the lines one after another; stops at the first result that is
    // not 0 and returns it (0 when all ran).
    int Run(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const int r = interp.execute(line.c_str());
            if (r != INTERP_OK)
                return r;
        }
        return INTERP_OK;
    }
    // Runs an open file to its end: the last result.
    int RunFile(const std::string& path, int* stopLine = nullptr) {
        int r = interp.open(path.c_str());
        if (r != INTERP_OK)
            return r;
        for (;;) {
            r = interp.read(nullptr);
            if (r == INTERP_OK)
                r = interp.execute(nullptr);
            if (r != INTERP_OK && r != INTERP_EXECUTE_FINISH)
                break;
        }
        if (stopLine)
            *stopLine = interp.sequence_number();
        interp.close();
        return r;
    }
    std::string Trace() const {
        std::string out;
        for (const std::string& line : trace_)
            out += line + "\n";
        return out;
    }
    void ClearTrace() { trace_.clear(); }
    const std::vector<std::string>& Lines() const { return trace_; }
    setup_struct& State() { return Interp::_setup; }

private:
    std::unique_ptr<mac_stat> status_;
    std::vector<std::string> trace_;
};

} // namespace meridal::test
