// The status bar, information memo and machine notice of the main window,
// offscreen: panel 0's texts and its list press, the version panel, the
// memo and its viewer, the notice codes from the machine state, the click
// that hides the notice until the next refresh, and where the notice goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Console.h"
#include "foundation/ui/InfoTip.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/StatusInfo.h"
#include "meridal_version.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

// Sends a press with no release, so what the tests see must happen on the press itself. sendEvent
// delivers it directly, and the handler has run by the time Click returns.
void Click(QWidget* w, QPoint at = QPoint(2, 2)) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Polls done while pumping events in slices of at most 10 ms. The condition is tested before the
// clock, so one that already holds succeeds even with ms at 0. A long limit costs time only when
// the condition fails.
template <typename F> bool WaitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The machine state that the hooks report. The defaults describe an idle machine in NC mode.
// NoticeCodesFollowTheMachineState fills this struct by position, so the order of the fields
// matters there.
struct Machine {
    bool nc = true, emStop = false, paused = false, toolChange = false, homing = false,
         homingZ = false;
};

// Builds a shown main window whose module hooks answer from the fixture's members. A test changes
// a member, calls the form's refresh method and looks at the widgets.
class StatusBarTest : public ::testing::Test {
protected:
    StatusBarTest() {
        // These settings, hooks and counters are global to the process, so values from an earlier
        // test would otherwise reach this one.
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        meridal::ContourWarnings() = {};
        Idle_Loop_Counter = 0;
        // A window closed by an earlier test in this process marks the
        // program as ending, which silences every notice.
        fTerminateApplication = false;
        auto& h = meridal::GetModuleHooks();
        // The hooks capture this and read machine at the moment of the call, so a test can change
        // a field without installing them again. They are in place before the form is built, so a
        // question asked during its construction gets the fixture's answer too.
        h.isModeNC = [this] { return machine.nc; };
        h.isEmergencyStop = [this] { return machine.emStop; };
        h.isPaused = [this] { return machine.paused; };
        h.isToolChangeInProgress = [this] { return machine.toolChange; };
        h.isHomeInProgress = [this] { return machine.homing; };
        h.isHomeZInProgress = [this] { return machine.homingZ; };
        // Copies the four members out on each call. A changed memo or warning list therefore
        // reaches the window only when the hook is called again, which the tests bring about with
        // UpdateTextInfo.
        h.buildTextInfo = [this](std::string& text, std::string& list, int32_t& total, bool& on) {
            text = memo;
            list = warnings;
            total = warningTotal;
            on = detector;
        };
        form = new TFormCNC;
        form->resize(1000, 700);
        // A child widget counts as visible only while its window is shown, so the isVisible checks
        // on the notice depend on this call.
        form->show();
    }
    ~StatusBarTest() override {
        // topLevelWidgets returns a list of its own, so deleting a widget does not disturb the
        // loop over it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "PopupMsg")
                delete w;
        delete form;
        // Cleared only after the form is gone, so the form can still call the hooks while it is
        // destroyed, and before the fixture's members go, because the hooks point into them.
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        meridal::ContourWarnings() = {};
    }
    // The notice balloon that shows, if any.
    QWidget* Popup() const {
        // The list holds hidden windows too, so a balloon that exists but is not on show has to be
        // filtered out by its visibility.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "XInfoTip" && w->isVisible())
                return w;
        return nullptr;
    }
    // Renders the panel into an image without alpha, so a pixel can be compared for equality with
    // an opaque colour.
    QImage Panel0() const {
        QLabel* p = form->StatusPanels[0];
        QImage image(p->size(), QImage::Format_RGB32);
        p->render(&image);
        return image;
    }
    // Declared first, so it is built before the other members and before the form, and is
    // destroyed after them.
    FilesSandbox box;
    Machine machine;
    std::string memo = "\r\n[tools]\r\nInsulation tools:\r\n\r\n\r\n\r\n\r\n";
    std::string warnings;
    int32_t warningTotal = 0;
    bool detector = true;
    TFormCNC* form = nullptr;
};

TEST_F(StatusBarTest, VersionAndUnitPanels) {
    EXPECT_EQ(form->StatusPanels[6]->text(), QStringLiteral(" Meridal64 v" MERIDAL_VERSION));
    EXPECT_EQ(form->StatusPanels[3]->text(), "[in]");
}

TEST_F(StatusBarTest, WarningPanelFollowsTheMemo) {
    struct Case {
        bool detector;
        int32_t total;
        const char* text;
    };
    // The map keeps red in the low byte, then green, then blue: 0x2040FF would give red 255, green
    // 64 and blue 32.
    const QColor warning(int(color_map[43].color & 0xFF), int((color_map[43].color >> 8) & 0xFF),
                         int((color_map[43].color >> 16) & 0xFF));
    // WarningPanelText gets nothing but the count, so a detector that is off must leave a count
    // other than 0 to read "no info" instead of "no warnings". The last case comes after a count
    // of 5 and still reports a total of 5, so a count left over from the case before would show
    // up.
    for (const Case c : {Case{false, 0, "no info"}, Case{true, 0, "no warnings"},
                         Case{true, 5, "5 warnings"}, Case{false, 5, "no info"}}) {
        detector = c.detector;
        warningTotal = c.total;
        warnings = c.total ? "Top Layer -> a.gbr -> 5 warnings\n" : "";
        form->UpdateTextInfo();
        const int32_t count = meridal::ContourWarnings().NumberConflictContours;
        EXPECT_EQ(meridal::WarningPanelText(count), c.text);
        // The panel is the window's drawing: the warning colour only with warnings.
        const QImage image = Panel0();
        // Compares two truth values, so a warning colour without warnings fails just as a missing
        // one does with 5. The pixel lies near the right edge at half height.
        EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() / 2) == warning, count > 0)
            << c.text;
    }
    // The hook delivers CR LF line ends, and the memo's plain text comes back with a bare LF for
    // each, the blank lines kept.
    EXPECT_EQ(form->MemoInfo->toPlainText().toStdString(),
              "\n[tools]\nInsulation tools:\n\n\n\n\n");
}

TEST_F(StatusBarTest, PressOnPanel0ListsTheWarnings) {
    form->UpdateTextInfo(); // a clean board: nothing to list
    Click(form->StatusPanels[0], QPoint(10, 5));
    EXPECT_EQ(Popup(), nullptr);

    warnings = "Top Layer -> a.gbr -> 5 warnings\n";
    warningTotal = 5;
    form->UpdateTextInfo();
    std::vector<QString> shown;
    // Takes the balloon's request instead of letting a window open. The lambda holds a reference
    // to the local vector, so the factory is reset right after the click; the next click then
    // opens a real balloon.
    meridal::SetInfoTipFactory(
        [&shown](const meridal::INFO_TIP_REQUEST& r) { shown.push_back(r.text); });
    Click(form->StatusPanels[0], QPoint(10, 5));
    meridal::SetInfoTipFactory(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // The total follows the list directly: the line break between them is the one that ends the
    // list's last line.
    EXPECT_EQ(shown[0], "Top Layer -> a.gbr -> 5 warnings\n  total warnings: 5");
    Click(form->StatusPanels[0], QPoint(10, 5));
    EXPECT_NE(Popup(), nullptr);

    // Closing the project forgets the list; the panel says so.
    form->ClearContourWarningInfo();
    EXPECT_EQ(meridal::ContourWarnings().NumberConflictContours, 0);
    EXPECT_TRUE(meridal::ContourWarnings().ContourWarningInfo.empty());
}

TEST_F(StatusBarTest, NoticeCodesFollowTheMachineState) {
    struct Case {
        const char* name;
        Machine m;
        uint32_t code;
        const char* first; // the first line's text; null: no notice
        bool wait;         // "Please, wait!" shown
    };
    // Emergency stop wins over pause and tool change, with the same code in both rows. A pause
    // turns the tool change's 0x40002800 into 0x10000C00 and drops the request to wait. Outside NC
    // mode even an emergency stop gives no notice.
    const Case cases[] = {
        {"e-stop",
         {true, true, false, false, false, false},
         0x10000200,
         "Machine in \"Emergency Stop\" mode!",
         false},
        {"e-stop while paused",
         {true, true, true, true, false, false},
         0x10000200,
         "Machine in \"Emergency Stop\" mode!",
         false},
        {"tool change",
         {true, false, false, true, false, false},
         0x40002800,
         "Tool change in progress ...",
         true},
        {"tool change paused",
         {true, false, true, true, false, false},
         0x10000C00,
         "Tool change in progress ...",
         false},
        {"homing",
         {true, false, false, false, true, false},
         0x40005000,
         "Home in progress ...",
         true},
        {"homing Z",
         {true, false, false, false, true, true},
         0x40005000,
         "Home Z in progress ...",
         true},
        {"paused",
         {true, false, true, false, false, false},
         0x10000400,
         "Machine in \"Pause\" mode!",
         false},
        {"idle", {true, false, false, false, false, false}, 0, nullptr, false},
        {"design mode", {false, true, false, false, false, false}, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        // A notice with the code on show is not written again: start hidden.
        machine = Machine{};
        form->ShowMessageProc();
        ASSERT_FALSE(form->PanelMessage->isVisible());
        machine = c.m;
        form->ShowMessageProc();
        EXPECT_EQ(form->MessageCode, c.code) << c.name;
        EXPECT_EQ(form->PanelMessage->isVisible(), c.first != nullptr) << c.name;
        // With the notice hidden, its label may still hold the text of an earlier one, so the text
        // is not checked.
        if (!c.first)
            continue;
        const QString text = form->TntLabelStatusMessage->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("  %1  ").arg(c.first))) << c.name;
        EXPECT_EQ(text.contains("Please, wait!"), c.wait) << c.name;
        // The pause line is added to a tool change notice, but an emergency stop suppresses it:
        // the row with both flags set expects no "Pause" in the text.
        EXPECT_EQ(text.contains("\"Pause\""), c.m.paused && !c.m.emStop) << c.name;
    }
}

// The refresh compares codes, not texts. Homing Z shares the code 0x40005000 with homing, so the
// old line stays until the pause changes the code; then the whole text is rebuilt and the Z line
// appears as well.
TEST_F(StatusBarTest, SameCodeOnShowIsNotWrittenAgain) {
    machine.homing = true;
    form->ShowMessageProc();
    machine.homingZ = true; // same code, other text
    form->ShowMessageProc();
    EXPECT_TRUE(form->TntLabelStatusMessage->text().startsWith("  Home in progress ...  "));
    machine.paused = true; // the code changes
    form->ShowMessageProc();
    EXPECT_EQ(form->MessageCode, 0x10001400u);
    EXPECT_EQ(form->TntLabelStatusMessage->text(),
              "  Home Z in progress ...  \n\n  Machine in \"Pause\" mode!  ");
}

TEST_F(StatusBarTest, ClickHidesTheNoticeUntilTheNextRefresh) {
    machine.emStop = true;
    form->ShowMessageProc();
    ASSERT_TRUE(form->PanelMessage->isVisible());
    Click(form->TntLabelStatusMessage);
    EXPECT_FALSE(form->PanelMessage->isVisible());
    // The click hides the panel but leaves the code as it was. The refresh must therefore look at
    // the visibility too, or the unchanged code would keep the notice hidden.
    EXPECT_EQ(form->MessageCode, 0x10000200u);
    form->ShowMessageProc();
    EXPECT_TRUE(form->PanelMessage->isVisible());

    // Once the condition has gone, the refresh leaves it hidden.
    Click(form->ImageMessageClose);
    machine.emStop = false;
    form->ShowMessageProc();
    EXPECT_FALSE(form->PanelMessage->isVisible());
}

TEST_F(StatusBarTest, NoticeIsCentredOverTheSurfaceAndRaised) {
    machine.toolChange = true;
    form->ShowMessageProc();
    const QSize label = form->TntLabelStatusMessage->sizeHint();
    // The expected place comes from the same function the next test checks with fixed numbers, so
    // what is tested here is that the form feeds it the current sizes of its widgets.
    const auto g = meridal::MessagePanelGeometry(
        form->PaintBoxMessage->x(), form->PaintBoxMessage->width(), form->PaintBoxMessage->height(),
        label.width(), label.height(), form->fmPaint->x(), form->fmPaint->y(),
        form->fmPaint->width(), form->fmPaint->height());
    EXPECT_EQ(form->PanelMessage->geometry(), QRect(g.left, g.top, g.width, g.height));
    // The notice is a sibling of the surface, not its child, so both positions are in the same
    // coordinates.
    EXPECT_EQ(form->PanelMessage->parentWidget(), form->fmPaint->parentWidget());
    // Raised: the last child of the surface's parent draws on top.
    EXPECT_EQ(form->PanelMessage->parentWidget()->children().last(), form->PanelMessage);
    // The close mark sits at the top right.
    EXPECT_EQ(form->ImageMessageClose->geometry().right(), form->PanelMessage->width() - 3);
}

TEST(MessagePanelGeometry, IntegerArithmetic) {
    struct Case {
        // The picture box as left, width and height, the label as width and height, and the
        // surface as left, top, width and height, in the order of the call below.
        int box[3], label[2], surface[4];
        meridal::MESSAGE_PANEL_GEOMETRY want;
    };
    // In the first row the label starts at 4 + 32 + 4 = 40, the width is 40 + 101 + 8 = 149 and
    // the left edge 10 + (501 - 149) / 2 + 2 = 188. The height takes the taller of picture and
    // label, 32 + 12 = 44, but the top fits the label's own 15: 20 + (301 - 27) / 2 + 2 = 159. In
    // the last row -49 / 2 gives -24 and so -22; rounding down would give -23.
    const Case cases[] = {
        {{4, 32, 32}, {101, 15}, {10, 20, 501, 301}, {188, 159, 149, 44, 40, 4, 101, 32}},
        {{4, 32, 10}, {60, 40}, {0, 0, 200, 100}, {48, 26, 108, 52, 40, 4, 60, 40}},
        // A surface narrower than the notice: the division truncates toward 0.
        {{4, 32, 32}, {101, 15}, {0, 0, 100, 20}, {-22, -1, 149, 44, 40, 4, 101, 32}},
    };
    for (const Case& c : cases) {
        const auto g =
            meridal::MessagePanelGeometry(c.box[0], c.box[1], c.box[2], c.label[0], c.label[1],
                                          c.surface[0], c.surface[1], c.surface[2], c.surface[3]);
        EXPECT_EQ(g.left, c.want.left);
        EXPECT_EQ(g.top, c.want.top);
        EXPECT_EQ(g.width, c.want.width);
        EXPECT_EQ(g.height, c.want.height);
        EXPECT_EQ(g.labelLeft, c.want.labelLeft);
        EXPECT_EQ(g.labelTop, c.want.labelTop);
        EXPECT_EQ(g.labelWidth, c.want.labelWidth);
        EXPECT_EQ(g.labelHeight, c.want.labelHeight);
    }
}

TEST(StatusPictures, IconsOfCodesAndLimitWords) {
    struct Icon {
        int64_t code;
        int32_t index;
    };
    // In these rows the high hex digit decides: 0x10000200 and 0x10000C00 share picture 4, and
    // 0x50000400, which has the bits of both 1 and 4, gets the picture of 4. A code with nothing
    // up there gives -1, no picture.
    for (const Icon c :
         {Icon{0x10000200, 4}, Icon{0x40002800, 1}, Icon{0x10000C00, 4}, Icon{0x50000400, 1},
          Icon{0x800, -1}, Icon{0, -1}, Icon{0x20000000, 2}, Icon{-5, 0}})
        EXPECT_EQ(meridal::MessageIconIndex(c.code), c.index) << std::hex << c.code;
    struct Limit {
        int32_t status, image;
    };
    // The first four rows equal the status divided by 16, but 0x31 gives 1 and not 3, so the low
    // bit changes the result and a plain shift would not do.
    for (const Limit c :
         {Limit{0, 0}, Limit{0x30, 3}, Limit{0x20, 2}, Limit{0x10, 1}, Limit{0x31, 1}})
        EXPECT_EQ(meridal::LimitSwitchImage(c.status), c.image) << c.status;
}

TEST_F(StatusBarTest, F1OpensTheMemoInTheInfoViewer) {
    memo = "line one\r\nline two\r\n";
    form->UpdateTextInfo();
    QString caption, shown;
    bool readOnly = false;
    // Queued before the key press because the modal viewer keeps Key from returning until it
    // closes. The timer fires in the viewer's own event loop, reads the texts and closes it. If no
    // modal window is up, the strings stay empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        caption = w->windowTitle();
        if (auto* edit = w->findChild<QPlainTextEdit*>("Memo")) {
            shown = edit->toPlainText();
            readOnly = edit->isReadOnly();
        }
        w->close();
    });
    Key(form->MemoInfo, Qt::Key_F1);
    EXPECT_EQ(caption, "Info");
    EXPECT_EQ(shown, "line one\nline two\n");
    EXPECT_TRUE(readOnly);
}

TEST_F(StatusBarTest, PopupClosesItselfAfterItsTime) {
    // The count is compared with its value before the popup, not with zero, so balloons left alive
    // by other tests do not matter.
    const int before = TXInfoTip::Instances();
    EXPECT_EQ(PopupMsg_Ex(form, 13001, 50, QStringLiteral("note")), 4);
    ASSERT_NE(Popup(), nullptr);
    EXPECT_TRUE(WaitFor([this] { return Popup() == nullptr; }, 60000));
    // The balloon went with its window.
    EXPECT_TRUE(WaitFor(
        [before] {
            // Processing events outside a running event loop does not carry out deleteLater, so
            // the deferred deletions are sent explicitly; otherwise the count might never come
            // down.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return TXInfoTip::Instances() == before;
        },
        60000));
}

} // namespace
