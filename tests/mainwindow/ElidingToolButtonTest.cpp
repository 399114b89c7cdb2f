// A job tool's button shows what fits of its caption, ending in "…", and
// keeps the whole caption: what it paints at a narrow width is what a plain
// button with the cut caption paints, and a wide enough button paints it all.

#include <gtest/gtest.h>

#include <QImage>
#include <QToolButton>

#include "mainwindow/ElidingToolButton.h"

namespace eliding_tool_button_test {

QImage Painted(QToolButton& b, int width) {
    b.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b.resize(width, b.sizeHint().height());
    return b.grab().toImage();
}

TEST(ElidingToolButtonTest, PaintsWhatFitsAndKeepsTheWholeCaption) {
    const QString caption = QStringLiteral("drill tools: 20.0, 24.0, 28.0, 32.0, 35.0, 40.0, 43.0");
    meridal::ElidingToolButton eliding;
    eliding.setText(caption);
    const int whole = eliding.sizeHint().width();
    for (int width : {whole / 3, whole / 2, whole - 10}) {
        SCOPED_TRACE(width);
        const QImage shown = Painted(eliding, width);
        EXPECT_EQ(eliding.text(), caption) << "the caption stays whole";
        // The plain button with the caption cut to the room left by its frame.
        QToolButton plain;
        plain.setText(caption);
        const int frame = plain.sizeHint().width() - plain.fontMetrics().horizontalAdvance(caption);
        plain.setText(plain.fontMetrics().elidedText(caption, Qt::ElideRight, width - frame));
        ASSERT_TRUE(plain.text().endsWith(QChar(0x2026)));
        EXPECT_EQ(shown, Painted(plain, width));
    }
    QToolButton plain;
    plain.setText(caption);
    EXPECT_EQ(Painted(eliding, whole + 20), Painted(plain, whole + 20)) << "room for it all";
}

} // namespace eliding_tool_button_test
