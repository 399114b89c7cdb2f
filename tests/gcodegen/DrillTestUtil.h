#pragma once
// Drill layers built in code for the program tests: a reader's tool list and
// holes, placed at the desk origin so that a hole's machine position is the
// position given here (top side).

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"

namespace meridal::test {

class DrillBoard {
public:
    explicit DrillBoard(const char* file, bool countersink = false)
        : drill_(std::make_unique<TDrill>(file, 0)),
          layer_(std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, file, nullptr,
                                             nullptr)) {
        drill_->Countersink = countersink ? 1 : 0;
        layer_->Drill = drill_.get();
        layer_->DIS.DPI = 1000;
        layer_->DIS.DeskHeight = 0;
    }
    // A tool of the file; holes refer to it by diameter.
    DrillBoard& Tool(int32_t number, double diameter) {
        DRILL_TOOL_INFO t{};
        t.number = number;
        t.diameter = diameter;
        drill_->Tools->Insert(static_cast<uint64_t>(number) + 1, &t);
        return *this;
    }
    // A hole at machine (x, y) inches on the top side.
    DrillBoard& Hole(double x, double y, double diameter) {
        return Slot(x, y, x, y, diameter, false);
    }
    DrillBoard& Slot(double x1, double y1, double x2, double y2, double diameter,
                     bool slot = true) {
        DRILL_INFO h{};
        h.Diameter = diameter;
        h.StartX = x1;
        h.StartY = -y1; // the reader's frame runs Y down
        h.EndX = x2;
        h.EndY = -y2;
        h.Slot = slot ? 1 : 0;
        drill_->Holes->Insert(static_cast<uint64_t>(drill_->Holes->count) + 1, &h);
        return *this;
    }
    // Puts the layer on the desk.
    DrillBoard& Place(int32_t side = 0, bool visible = true) {
        DrillPlacements().push_back({layer_.get(), side, visible});
        return *this;
    }
    CNCVector* Layer() { return layer_.get(); }
    TDrill* Drill() { return drill_.get(); }

private:
    std::unique_ptr<TDrill> drill_;
    std::unique_ptr<CNCVector> layer_;
};

} // namespace meridal::test
