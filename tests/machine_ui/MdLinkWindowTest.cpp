// The controller link's windows offscreen: the firmware progress window as
// the main window's messages drive it, the distributor settings dialog (its
// 98 % rule, buttons, import and export), the device-list poll, and the
// "Distributor Settings ..." command writing and clearing the block of the
// simulated controller.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/ProgramIdentity.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MdData2.h"
#include "machine/MdLink.h"
#include "machine/sim/MdLinkSim.h"
#include "machine/ui/FormMdCNCQOLVFirmwareUpdate.h"
#include "machine/ui/FormSpecialConfig.h"
#include "machine/ui/MdLinkWindow.h"
#include "mainwindow/entry/window/MdLinkWindowBindings.h"
#include "foundation/ui/MessagePopups.h"
#include "mainwindow/Program.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "platform/Clock.h"

namespace md_link_window_test {

namespace {

namespace fs = std::filesystem;
using namespace meridal;

// Returns the one QApplication of the process: an instance that already exists is reused,
// otherwise one is created on the first call and never deleted. The argument count and array are
// static because QApplication keeps referring to them for as long as it lives.
QApplication* App() {
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Fixture for the tests that need no controller. The windows, hooks and decoded distributor block
// live in process-wide state, so SetUp clears what an earlier test may have left and TearDown
// takes out again what this test put in.
class MdLinkWindows : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // No main window here: what an earlier test's window left bound goes.
        GetMainWindowActions() = {};
        // The flag is static, so the two installs run once per process and not once per test. A
        // hook that a test replaces therefore has to be put back by that test.
        static bool installed = false;
        if (!installed) {
            InstallMdLinkWindow();
            InstallMdLinkWindowBindings();
            installed = true;
        }
        // The factory captures this fixture, so TearDown must remove it before the fixture is
        // destroyed. Message texts land in tips instead of on the screen.
        SetInfoTipFactory([this](const INFO_TIP_REQUEST& r) { tips.push_back(r.text); });
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Removing the folder first drops files of an earlier test, which would otherwise satisfy
        // the checks for Meridal.dss.
        folder = fs::path(::testing::TempDir()) / ("md-ui-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        SetDistributorFilesFolder(folder.string());
        ClearMemoryEULA();
        emStop = EmStop.load();
    }
    void TearDown() override {
        SetInfoTipFactory(nullptr);
        // The dialog tests store lambdas here that refer to their own local variables, so none may
        // stay behind after the test body has returned.
        GetSpecialConfigUi() = {};
        SetDistributorFilesFolder("");
        ClearMemoryEULA();
        fs::remove_all(folder);
        EmStop.store(emStop);
    }
    // Handles a message at once in the calling thread and then runs the event queue, so effects
    // that the handler posted are visible to the next check.
    static void Dispatch(uint32_t message, uint64_t wParam, int64_t lParam) {
        MESSAGE_RECORD m{message, wParam, lParam, 0};
        DispatchMainMessage(m);
        QApplication::processEvents();
    }
    // Runs the queue until done(); gives up after a minute of real time (a
    // hang guard far above what a busy machine takes).
    static bool WaitUntil(const std::function<bool()>& done) {
        // The deadline comes from the standard steady clock and not from the platform clock, which
        // the simulator fixture below switches to scaled time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents();
            // The short sleep gives the link thread time to work instead of spinning on the queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<QString> tips;
    fs::path folder;
    bool emStop = false;
};

// Runs a whole update twice, once ending well and once failing: 3348 opens the window, 3349
// reports progress and 3350 ends it. The counters add up over both rounds, which is why 2 is
// expected of each at the end.
TEST_F(MdLinkWindows, FirmwareMessagesDriveTheProgressWindow) {
    struct Case {
        uint64_t endWParam;
        const char* shown;
    } cases[] = {{1, "finished successfully"}, {0, "FAILED"}};
    int toolButtons = 0, cncButtons = 0, blockReads = 0;
    // These lambdas hold references to local counters, so they have to be gone before the test
    // returns.
    GetMainWindowActions().updateButtonStatus = [&](bool) { ++toolButtons; };
    GetMainWindowActions().updateCNCButtonStatus = [&] { ++cncButtons; };
    auto& hooks = GetModuleHooks();
    const auto read = hooks.readMdQOLVData2;
    hooks.readMdQOLVData2 = [&] { ++blockReads; };
    for (const Case& c : cases) {
        tips.clear();
        // The low byte of 0x0B80 is 0x80, which is 128, the last number of the old version in the
        // title expected below.
        Dispatch(3348, 0, 0x0B80);
        TFormMdCNCQOLVFirmwareUpdate* w = FormMdCNCQOLVFirmwareUpdate;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->windowTitle(), "Meridal firmware update: v1.1.3.128 -> v1.1.3.132");
        EXPECT_EQ(w->Timer1->interval(), 200);
        EXPECT_FALSE(w->close()) << "the user can't close it while the update runs";
        EXPECT_TRUE(w->isVisible());

        Dispatch(3349, 50, 0);
        EXPECT_EQ(w->ProgressBar1->value(), 50);
        EXPECT_EQ(w->TntLabelProgress->text(), "50 %");
        // 101 lies outside the percent range and switches the label to the restart text. The bar
        // keeps its last real percentage, 50.
        Dispatch(3349, 101, 0);
        EXPECT_EQ(w->TntLabelProgress->text(), "RESTART IN PROGRESS");
        EXPECT_EQ(w->ProgressBar1->value(), 50);
        Dispatch(3349, 150, 0);
        EXPECT_EQ(w->TntLabelProgress->text(), "RESTART IN PROGRESS") << "out of range: ignored";

        // The end message carries the result in wParam: 1 for success, 0 for failure. From here
        // the test looks at the global pointer, which must be null again, and no longer at w.
        Dispatch(3350, c.endWParam, 0);
        QApplication::processEvents();
        EXPECT_EQ(FormMdCNCQOLVFirmwareUpdate, nullptr);
        ASSERT_FALSE(tips.empty());
        EXPECT_TRUE(tips.back().contains(QString::fromLatin1(c.shown)))
            << tips.back().toStdString();
    }
    // Each end refreshed both button sets and read the distributor block again.
    EXPECT_EQ(toolButtons, 2);
    EXPECT_EQ(cncButtons, 2);
    EXPECT_EQ(blockReads, 2);
    // The hook table is shared by the whole process and SetUp does not fill it again, so the saved
    // reader goes back by hand.
    hooks.readMdQOLVData2 = read;
    GetMainWindowActions() = {};
    // A failure reported while records are sent ends the window at once.
    Dispatch(3348, 0, 0x0B80);
    ASSERT_NE(FormMdCNCQOLVFirmwareUpdate, nullptr);
    // A nonzero lParam marks the progress report as a failure, whatever the percentage says, and
    // no 3350 is needed to close the window.
    Dispatch(3349, 10, 1);
    QApplication::processEvents();
    EXPECT_EQ(FormMdCNCQOLVFirmwareUpdate, nullptr);
    EXPECT_TRUE(tips.back().contains("FAILED"));
}

TEST_F(MdLinkWindows, TheReceivedBlockIsDecodedAndSaved) {
    DISTRIBUTOR_FIELDS f;
    f.url = "example.org";
    f.fileName = "d.dss";
    f.eulaName = u"Pro";
    std::vector<uint8_t> block;
    ASSERT_TRUE(BuildCompressedInfo(f, block, nullptr));
    // Puts the block where a received one would be, since this fixture has no controller link.
    // Message 3364 then makes the main thread decode it.
    Copy2FlashData2(block.data(), static_cast<uint32_t>(block.size()));
    MdCNCQOLV_FlashData2_Mask.store(0xFFFFF);
    // Cleared beforehand so that finding it set afterwards proves that this message did the
    // decoding.
    fDistributorsInfo = false;
    Dispatch(3364, 0, 0);
    EXPECT_TRUE(fDistributorsInfo);
    EXPECT_STREQ(szConfigInfo_URL, "example.org");
    // The copy on disk is named Meridal.dss, not d.dss, the name stored inside the block.
    EXPECT_TRUE(fs::exists(folder / "Meridal.dss"));
    Reset_MdCNCQOLV_FlashData2();
    // A received block asks for the machine model a second later: let that
    // question come and go here rather than inside the next test.
    QTest::qWait(1200);
}

TEST_F(MdLinkWindows, AReceivedBlockAsksForTheModelOnlyWhenNoneIsStored) {
    DISTRIBUTOR_FIELDS f;
    f.url = "example.org";
    f.fileName = "d.dss";
    std::vector<uint8_t> block;
    ASSERT_TRUE(BuildCompressedInfo(f, block, nullptr));
    // Static so that the lambda below can count without capturing a local variable.
    static int asked = 0;
    // Answers the model question with "nothing chosen" and counts how often it was asked.
    GetMachineModelHooks().showFormHalvornMachines = [](bool* chosen, MACHINE_INFO_STRUCT*) {
        ++asked;
        *chosen = false;
        return 0;
    };
    const std::string model = SettingText(nullptr, "MachineModel");
    const int32_t prompt = SettingInt(nullptr, "DBMS");
    // Both cases start with this setting at 0, so the stored model name is the one setting in
    // which they differ. The previous values of both settings are put back at the end.
    SetSettingInt(nullptr, "DBMS", 0);
    struct Case {
        const char* stored;
        int expected;
    };
    for (const Case c : {Case{"", 1}, Case{"Tarvek 8", 0}}) {
        SCOPED_TRACE(c.stored);
        asked = 0;
        SetSettingText(nullptr, "MachineModel", c.stored);
        Copy2FlashData2(block.data(), static_cast<uint32_t>(block.size()));
        MdCNCQOLV_FlashData2_Mask.store(0xFFFFF);
        Dispatch(3364, 0, 0);
        EXPECT_EQ(asked, 0) << "not before the controller has settled";
        if (c.expected > 0) {
            // Waiting for the count instead of for a fixed time keeps a slow machine from failing
            // the test. The other case has to wait a fixed time, because there nothing is expected
            // to happen.
            EXPECT_TRUE(WaitUntil([&] { return asked == c.expected; }));
        } else {
            QTest::qWait(1200); // ample for a question that would come
            EXPECT_EQ(asked, 0);
        }
        Reset_MdCNCQOLV_FlashData2();
    }
    SetSettingText(nullptr, "MachineModel", model.c_str());
    SetSettingInt(nullptr, "DBMS", prompt);
    GetMachineModelHooks() = {};
}

// ---- the dialog
// ----------------------------------------------------------------------------------

TEST_F(MdLinkWindows, TheDialogEnablesWritingOnlyBelow98Percent) {
    // The globals are filled before the dialog is built, because its constructor takes the shown
    // texts from them.
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "example.org");
    std::snprintf(szConfigInfo_FILE_NAME, sizeof szConfigInfo_FILE_NAME, "%s", "dealer.dss");
    const std::u16string name = u"Meridal Pro";
    // Copies the eleven characters without a terminating zero, so the array must already hold a
    // zero behind them.
    std::copy(name.begin(), name.end(), wzConfigInfo_EULA_NAME);
    TFormSpecialConfig d(nullptr);
    EXPECT_EQ(d.windowTitle(), "About Meridal64");
    EXPECT_EQ(d.TntEditWeb->text(), "example.org");
    EXPECT_EQ(d.TntEditEULA->text(), "Meridal Pro");
    // The dialog is never shown here, so isVisible would be false for every label. isVisibleTo
    // tells whether the label would appear together with its dialog.
    EXPECT_FALSE(d.LabelSN->isVisibleTo(&d)) << "no serial number is known";
    EXPECT_EQ(d.LabelFirmware->text(), "Meridal firmware: v1.1.3.132");
    EXPECT_TRUE(d.TntSpeedButtonWrite->isEnabled());
    EXPECT_TRUE(d.TntSpeedButtonSave->isEnabled());
    EXPECT_LT(d.ProgressBar1->value(), 20);

    // Text that does not compress fills the block.
    std::mt19937 rng(2);
    QString noise;
    // Each round adds 40 characters and sets the whole text again, which updates the bar. The loop
    // leaves at the first fill above 98, so the test does not depend on the exact size of the
    // block.
    while (d.ProgressBar1->value() <= 98) {
        // The characters range from 0x4E00 to 0x55CF (0x4E00 + 1999), clear of surrogates. The
        // generator's constant seed gives the same text in every run.
        for (int i = 0; i < 40; ++i)
            noise.append(QChar(0x4E00 + static_cast<int>(rng() % 2000)));
        d.TntMemoEULAMISC->setPlainText(noise);
    }
    EXPECT_FALSE(d.TntSpeedButtonWrite->isEnabled());
    EXPECT_FALSE(d.TntSpeedButtonSave->isEnabled());
    // Emptying the text must bring the button back: the limit is judged anew at each change and
    // does not latch.
    d.TntMemoEULAMISC->setPlainText(QString());
    EXPECT_TRUE(d.TntSpeedButtonWrite->isEnabled());

    // Without a file name nothing may be written; the agreement name edit has
    // no change handler, so emptying it changes nothing until another edit.
    d.EditFileName->setText(QString());
    EXPECT_FALSE(d.TntSpeedButtonWrite->isEnabled());
    d.EditFileName->setText("dealer.dss");
    d.TntEditEULA->setText(QString());
    EXPECT_TRUE(d.TntSpeedButtonWrite->isEnabled());
    // This edit makes the dialog check all its conditions again. It now finds the agreement name
    // that was emptied two steps before, so writing is refused although the address itself is
    // fine.
    d.TntEditWeb->setText("example.org/x");
    EXPECT_FALSE(d.TntSpeedButtonWrite->isEnabled());
}

TEST_F(MdLinkWindows, ImportAndExportGoThroughDssFiles) {
    TFormSpecialConfig d(nullptr);
    d.Folder = folder.string();
    std::vector<std::pair<QString, QString>> boxes;
    std::string proposed;
    auto& ui = GetSpecialConfigUi();
    // The replaced boxes and file choosers keep the test from waiting for a user. Each box is
    // stored as text first, title second.
    ui.errorBox = [&](QWidget*, const QString& text, const QString& title) {
        boxes.push_back({text, title});
    };
    // The answer has no extension, yet the file is expected as out.dss, so the dialog has to add
    // it.
    ui.saveFile = [&](QWidget*, const QString&, const QString& p) {
        proposed = p.toStdString();
        return (folder / "out").string();
    };
    d.EditFileName->setText("../../etc/evil.dss");
    d.TntEditEULA->setText("Pro");
    // U+0410 does not fit into one byte. Its low byte 0x10 is what gets stored, so the import
    // below shows that control character followed by "bc".
    d.TntEditWeb->setText(QString::fromUtf16(u"\u0410bc"));
    d.TntSpeedButtonSaveClick();
    EXPECT_EQ(proposed, (folder / "evil.dss").string()) << "only the name's last component";
    ASSERT_TRUE(fs::exists(folder / "out.dss"));
    EXPECT_TRUE(boxes.empty());

    // A second dialog does the import, so its edits cannot simply still hold what was typed into
    // the first one.
    TFormSpecialConfig e(nullptr);
    ui.openFile = [&](QWidget*, const QString&, const QString&) {
        return (folder / "out.dss").string();
    };
    e.TntSpeedButtonOpenClick();
    EXPECT_EQ(e.EditFileName->text(), "../../etc/evil.dss");
    EXPECT_EQ(e.TntEditWeb->text(), QString::fromLatin1("\x10"
                                                        "bc"))
        << "the low bytes are stored";
    EXPECT_TRUE(boxes.empty());

    // Twenty letters x are no valid block. The import must report the path in a box and leave the
    // edits as they were.
    std::ofstream(folder / "bad.dss", std::ios::binary) << std::string(20, 'x');
    ui.openFile = [&](QWidget*, const QString&, const QString&) {
        return (folder / "bad.dss").string();
    };
    e.TntSpeedButtonOpenClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "Invalid file");
    EXPECT_EQ(boxes[0].first.toStdString(), (folder / "bad.dss").string());
    EXPECT_EQ(e.EditFileName->text(), "../../etc/evil.dss") << "the shown fields stay";

    ui.saveFile = [&](QWidget*, const QString&, const QString&) {
        return (folder / "no-such-folder" / "x.dss").string();
    };
    e.TntSpeedButtonSaveClick();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].second, "Can't create file");
}

// ---- with the simulated controller -------------------------------------------------------------

class MdLinkWindowsSim : public MdLinkWindows {
protected:
    // The base fixture comes first, then the clock and the message route, and the simulator last,
    // so both are in place before a link can be opened.
    void SetUp() override {
        MdLinkWindows::SetUp();
        platform::SetClockMode(platform::ClockMode::Scaled, 100000, 20.0);
        // Passing qApp as the context makes the call run in the main thread. A direct Dispatch
        // from the link thread would touch widgets outside the thread they belong to.
        GetMachineHooks().postMessage = [](uint32_t m, uint64_t w, int64_t l) {
            // The link thread's messages reach the main thread's queue.
            QTimer::singleShot(0, qApp, [m, w, l] { Dispatch(m, w, l); });
            return true;
        };
        InstallMdLinkSim();
    }
    // The link is closed first, while the simulator it talks to and the message route still exist.
    void TearDown() override {
        UnInstallMdQOLV();
        RemoveMdLinkSim();
        GetMachineHooks().postMessage = nullptr;
        platform::SetClockMode(platform::ClockMode::Real);
        MdLinkWindows::TearDown();
    }
};

TEST_F(MdLinkWindowsSim, ThePollPostsADeviceChangeOnlyWhileTheLinkIsClosed) {
    std::vector<MESSAGE_RECORD> seen;
    AttachMessageHandler([&](MESSAGE_RECORD& m) { seen.push_back(m); });
    MdLinkDevicePollTick();
    QApplication::processEvents();
    EXPECT_TRUE(seen.empty()) << "nothing changed";
    // The list holds the same default device as before, and the poll must still treat the call as
    // a change.
    MdSimChangeDevices({DefaultMdSimDevice()});
    MdLinkDevicePollTick();
    QApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 537u);
    EXPECT_EQ(seen[0].wParam, 7u);
    // With the link open the same change is made again, and the count must stay at 1.
    ASSERT_TRUE(InstallMdQOLV());
    MdSimChangeDevices({DefaultMdSimDevice()});
    MdLinkDevicePollTick();
    QApplication::processEvents();
    EXPECT_EQ(seen.size(), 1u) << "an open link is not polled";
    // The handler refers to the local list, so it is detached before the list goes.
    DetachMessageHandler();
}

TEST_F(MdLinkWindowsSim, TheMenuItemWritesAndClearsTheControllersBlock) {
    CallHook(GetModuleHooks().installMdQOLV);
    // The link fills in the parameters from its own thread, so the test runs the queue until they
    // are valid.
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    EXPECT_TRUE(IsMdLinkDevicePollRunning());
    ASSERT_TRUE(IsMenuCommandRegistered("DistributorSettings1"));
    UI_STATE s;
    ReadUiState(s, {});
    EXPECT_TRUE(s.ControllerSerialKnown);

    // Queued before the command starts, because the command returns only after its dialog has
    // closed. The lambda therefore runs inside the dialog's own event loop, where
    // FormSpecialConfig is set.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormSpecialConfig, nullptr);
        EXPECT_TRUE(FormSpecialConfig->LabelSN->isVisibleTo(FormSpecialConfig));
        EXPECT_EQ(FormSpecialConfig->LabelSN->text(), "S/N: SN12345");
        FormSpecialConfig->TntEditWeb->setText("dealer.example");
        FormSpecialConfig->EditFileName->setText("dealer.dss");
        FormSpecialConfig->TntEditEULA->setText("Pro");
        FormSpecialConfig->TntMemoAddr->setPlainText("Street 1\nTown");
        FormSpecialConfig->TntSpeedButtonWrite->click();
    });
    ASSERT_TRUE(RunMenuCommand("DistributorSettings1"));
    EXPECT_FALSE(GetMessageMapState().fMdCNCQOLVRestartInProgress);
    std::vector<uint8_t> list;
    const auto flash = MdSimData2();
    // Bytes 4 and 5 hold the length, low byte first, and 8 more bytes are added for the whole
    // block. With 0x2C and 0x01 that is 300 + 8 = 308.
    const uint32_t size = static_cast<uint32_t>(flash[4] | (flash[5] << 8)) + 8;
    DISTRIBUTOR_FIELDS f;
    ASSERT_EQ(DecodeDistributorFields(flash.data(), size, f), 6);
    EXPECT_EQ(f.url, "dealer.example");
    // The editor's single newline is stored as a carriage return and line feed.
    EXPECT_EQ(f.addr, u"Street 1\r\nTown");
    EXPECT_STREQ(szConfigInfo_URL, "dealer.example");
    EXPECT_TRUE(fs::exists(folder / "Meridal.dss"));

    // Clearing must reach all three copies: the first byte in the controller becomes 0, the file
    // disappears and the decoded address in memory is empty.
    QTimer::singleShot(0, [] { FormSpecialConfig->TntSpeedButtonClear->click(); });
    EXPECT_TRUE(RunMenuCommand("DistributorSettings1"));
    EXPECT_EQ(MdSimData2()[0], 0);
    EXPECT_FALSE(fs::exists(folder / "Meridal.dss"));
    EXPECT_EQ(szConfigInfo_URL[0], 0);
    CallHook(GetModuleHooks().uninstallMdQOLV);
    EXPECT_FALSE(IsMdLinkDevicePollRunning());
}

} // namespace

} // namespace md_link_window_test
