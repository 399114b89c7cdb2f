// A tool button whose caption may be longer than the width its panel gives
// it (the job tools' captions grow with the tables): it paints what fits of
// the caption, ending in "…", and keeps the whole caption as its text.
#pragma once

#include <QToolButton>

namespace meridal {

// Main thread only, like every widget.
class ElidingToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // The caption is cut here, where it is drawn, and never by setting a
    // shorter text: a text set while the layout resizes the button changes
    // what the layout measures, and the layout answers with another resize.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace meridal
