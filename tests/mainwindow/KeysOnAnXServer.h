// Typing into a window's controls as a user does on a real window system:
// the keys go to the control the window system gives them to (the focused
// one), not to a control the test picks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace meridal::test {

inline bool RealXServer() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Focuses an editable combo box, replaces its text by typing and presses
// Enter.
inline void TypeIntoPathBox(QComboBox* box, const std::string& text) {
    // The window manager may hand the focus back to another window after
    // the dialog came up: the box's window is asked for it until it has it
    // (the wait only guards against a hang).
    auto inBox = [box] {
        QWidget* f = QApplication::focusWidget();
        return f == box || f == box->lineEdit();
    };
    (void)QTest::qWaitFor(
        [&] {
            if (!inBox()) {
                box->window()->raise();
                box->window()->activateWindow();
                box->setFocus(Qt::OtherFocusReason);
            }
            return inBox();
        },
        60000);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(focused == box || focused == box->lineEdit())
        << focused->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(focused, Qt::Key_Backspace);
    QTest::keyClicks(focused, QString::fromStdString(text));
    ASSERT_EQ(box->currentText().toStdString(), text) << "what was typed";
    QTest::keyClick(focused, Qt::Key_Return);
    QCoreApplication::processEvents();
}

} // namespace meridal::test
