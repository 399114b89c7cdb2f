#pragma once
// A link to the simulated controller on a scaled clock, with the messages the
// link posts recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"
#include "machine/sim/MdLinkSim.h"
#include "platform/Clock.h"

namespace meridal::test {

struct PostedMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint64_t clockMs;
};

class MdLinkFixture : public ::testing::Test {
protected:
    // Clock runs this many times faster than real time.
    static constexpr double kScale = 20.0;

    void SetUp() override {
        // The link's thread and the test share the status record under the
        // machine locks, which the program's start-up installs.
        InstallLockCNC();
        emStopBefore = EmStop.load();
        postBefore = GetMachineHooks().postMessage;
        platform::SetClockMode(platform::ClockMode::Scaled, 100000, kScale);
        GetMachineHooks().postMessage = [this](uint32_t m, uint64_t w, int64_t l) {
            std::lock_guard<std::mutex> g(lock);
            posted.push_back({m, w, l, platform::NowMs()});
            return true;
        };
        SetMdResourceReader([](const char*, std::vector<uint8_t>&) { return false; });
        GetMdLinkOptions() = {};
        InstallMdLinkSim(Config());
    }

    void TearDown() override {
        UnInstallMdQOLV();
        RemoveMdLinkSim();
        SetMdResourceReader(nullptr);
        GetMdLinkOptions() = {};
        GetMachineHooks().postMessage = postBefore;
        fMdCNCQOLVWait.store(false);
        platform::SetClockMode(platform::ClockMode::Real);
        EmStop.store(emStopBefore); // closing the link stops the machine
    }

    virtual MdSimConfig Config() { return {}; }

    std::vector<PostedMessage> Posted() {
        std::lock_guard<std::mutex> g(lock);
        return posted;
    }
    std::vector<PostedMessage> Posted(uint32_t message) {
        std::vector<PostedMessage> r;
        for (const auto& m : Posted())
            if (m.message == message)
                r.push_back(m);
        return r;
    }

    // Waits until done() holds; after seconds of real time (a hang guard,
    // far above what a busy machine takes) it gives up.
    static bool WaitUntil(const std::function<bool()>& done, double seconds = 60.0) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::mutex lock;
    std::vector<PostedMessage> posted;
    bool emStopBefore = false;
    std::function<bool(uint32_t, uint64_t, int64_t)> postBefore;
};

} // namespace meridal::test
