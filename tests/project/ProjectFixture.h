/*
 * Gives project tests the same starting state through process-wide globals. SetUp clears the
 * project hooks before it installs the tool hooks, then routes message boxes into a vector, so a
 * test can read what the program would have shown. TearDown empties the desk while the tool table
 * and the hooks are still in place. Path and Write put files under the sandbox root, and
 * WalkFields splits a saved file into its top-level fields.
 */
#pragma once
// A sandboxed desk for project-file tests: private data and temporary
// folders, the tool-table hooks installed, message boxes captured, the
// project hooks and the desk emptied before and after.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AskBox.h"
#include "foundation/Tarray.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/CNCObj.h"
#include "project/CNCProjectClass.h"
#include "project/ProjectFile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"

namespace meridal::test {

struct Box {
    std::string caption;
    std::string text;
};

// One top-level field as the walk meets it.
struct TopField {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};

// Tag and length are little-endian, and the length counts its own 8-byte header, so a field with a
// 4-byte body has length 12. A length below 8 would stall the walk, so it ends there, as it does
// at a field running beyond the data.
inline std::vector<TopField> WalkFields(const std::string& bytes) {
    std::vector<TopField> out;
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint32_t tag = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        const uint32_t len = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
        if (len < 8 || at + len > bytes.size())
            break;
        out.push_back({tag, static_cast<uint32_t>(at), len});
        at += len;
    }
    return out;
}

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GetProjectHooks() = ProjectHooks{};
        InstallProjectToolHooks();
        // The lambda holds this fixture's address, so TearDown has to take it out before boxes is
        // destroyed.
        SetAskFunction([this](const char* caption, const char* text, uint32_t) {
            boxes.push_back({caption ? caption : "", text ? text : ""});
            return kAnswerOk;
        });
        ResetDrillToolTable();
        EmptyDesk();
        fProcessFullRubout = true;
        fUseMechanicalRuboutRegions = true;
        fExcludeRuboutRegions = false;
        fNormalRuboutRegionPolarity = true;
        fCutDrillHelperEnabled = false;
        BreakoutTabSize = 0.02;
    }
    void TearDown() override {
        EmptyDesk();
        FreeDrillToolTable();
        SetAskFunction({});
        GetProjectHooks() = ProjectHooks{};
    }
    static void EmptyDesk() {
        while (cncObjs_Items > 0)
            DelCNCObj(0, false);
    }
    std::string Path(const std::string& name) const { return sandbox.Root() + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string p = Path(name);
        FilesSandbox::Write(p, bytes);
        return p;
    }

    FilesSandbox sandbox;
    std::vector<Box> boxes;
};

} // namespace meridal::test
