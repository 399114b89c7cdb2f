#pragma once
// The dimensioned drawing of a cutting tool in the copper (or the stencil
// sheet), painted from the geometry of tooltables/ToolSettingsRules.h. The
// single-tool dialog, the embedded tool editor and the stencil dialog show it.
//
// Thread safety: user-interface thread.

#include <functional>

#include <QWidget>

#include "tooltables/ToolSettingsRules.h"

class QPainter;

namespace meridal {

// Paints g into a box of the given size.
void PaintToolDrawing(QPainter& painter, const ToolDrawingGeometry& g, const QSize& size,
                      bool stencil);

class ToolDrawingBox : public QWidget {
public:
    explicit ToolDrawingBox(QWidget* parent);
    // The drawing's inputs at paint time (width and height are filled in).
    std::function<ToolDrawingInput()> input;
    // Called once the scale of a repaint is known, before the picture is drawn.
    std::function<void(const ToolDrawingGeometry&)> scaled;
    // The geometry of the last paint.
    const ToolDrawingGeometry& Last() const { return last_; }
    // The geometry for the current inputs and size, without painting.
    ToolDrawingGeometry Current() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ToolDrawingGeometry last_;
};

} // namespace meridal
