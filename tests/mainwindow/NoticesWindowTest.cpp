// Notices, splash, about box and calculator on a main window in this process,
// each reached through the window's own controls where it has one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include "foundation/BusyCursor.h"
#include "foundation/ColorMap.h"
#include "foundation/DesktopServices.h"
#include "foundation/Console.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Settings.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/PopupHint.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "mainwindow/FormAbout.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormCalc.h"
#include "mainwindow/FormLogo.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/NoticeBindings.h"
#include "settings/SetupConsole.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

// Records the pages the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

std::string HistoryFile() {
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, "MeridCalc.TXT");
    return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetHandOver();
        savedPanel = meridal::GetMachinePanelHooks();
        meridal::InstallNoticeBindings();
        // The program installs the desktop's opener and cursor at start-up.
        meridal::InstallDesktopServices();
        fCalcRadians = false;
        fTerminateApplication = false;
    }
    void TearDown() override {
        FreeCalc();
        CloseMeridLogo();
        delete form;
        form = nullptr;
        meridal::SetInfoTipFactory(nullptr);
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::GetMachinePanelHooks() = savedPanel;
        meridal::GetIdentityWindowHooks() = {};
        meridal::ResetSettingsRows();
        fTerminateApplication = false;
        fCalcRadians = false;
    }
    void MakeForm() {
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
        QCoreApplication::processEvents();
    }
    void Record() {
        meridal::SetInfoTipFactory(
            [this](const meridal::INFO_TIP_REQUEST& r) { tips.push_back(r); });
    }

    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<meridal::INFO_TIP_REQUEST> tips;
    meridal::MachinePanelHooks savedPanel;
};

TEST_F(NoticesTest, PopupsPlacementLimitsAndWhenNothingShows) {
    Record();
    // No main window: formatted and counted, not shown.
    EXPECT_EQ(PopupMsg(13001, 1000, "%d DPI", 600), 7);
    EXPECT_TRUE(tips.empty());

    // The work area without an owner.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(PopupMsg_Ex(nullptr, 13000, 2000, "Current profile: %s ", "a%sb.mpf"), 26);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].text, QStringLiteral("Current profile: a%sb.mpf "));
    EXPECT_EQ(tips[0].anchor,
              area.topLeft() + QPoint((area.width() + 288) / 2, (area.height() - 80) / 2));
    EXPECT_EQ(tips[0].stemStyle, 4);
    EXPECT_EQ(tips[0].icon, 13000);
    EXPECT_EQ(tips[0].ms, 2000);
    EXPECT_EQ(PopupMsg_Ex2(nullptr, 13001, 0, 30, -200, "x"), 1);
    EXPECT_EQ(tips[1].anchor, tips[0].anchor + QPoint(30, -200));

    // Over a window's client area; a long text is cut at 32,767 characters.
    MakeForm();
    const std::string big(40000, 'w');
    EXPECT_EQ(PopupMsg(13001, 1000, "%s", big.c_str()), 32767);
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[2].text.size(), 32767);
    EXPECT_EQ(tips[2].owner, form);
    EXPECT_EQ(tips[2].anchor,
              form->mapToGlobal(QPoint((form->width() + 288) / 2, (form->height() - 80) / 2)));
    // The caller's text is never a format.
    EXPECT_EQ(PopupMsg_Ex(form, 13001, 100, QStringLiteral("%s%n.gbr")), 8);
    EXPECT_EQ(tips.back().text, QStringLiteral("%s%n.gbr"));

    // Over a visible progress window only the owned forms show.
    ASSERT_TRUE(ShowFormProcess(form));
    tips.clear();
    EXPECT_EQ(PopupMsg(13001, 1000, "hidden"), 0);
    EXPECT_EQ(PopupMsg_Ex(form, 13001, 1000, "shown"), 5);
    ASSERT_EQ(tips.size(), 1u);
    HideFormProcess();

    // Nothing while the program closes.
    fTerminateApplication = true;
    EXPECT_EQ(PopupMsg(13001, 1000, "x"), 0);
    EXPECT_EQ(PopupMsg_Ex(form, 13001, 1000, "x"), 0);
    EXPECT_EQ(PopupMsg_Ex2(form, 13001, 1000, 1, 1, "x"), 0);
    EXPECT_EQ(tips.size(), 1u);
}

TEST_F(NoticesTest, RealBalloonKeepsItsTextAndGoesAway) {
    const int before = TXInfoTip::Instances();
    EXPECT_EQ(PopupMsg_Ex(nullptr, 13001, 30, "%s", std::string(5000, 'n').c_str()), 5000);
    EXPECT_EQ(TXInfoTip::Instances(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(TXInfoTip::Instances(), before, 60000);
}

TEST_F(NoticesTest, MessageMapNoticeReachesTheBalloon) {
    MakeForm();
    Record();
    // The main window's own notices (as its messages raise them).
    meridal::GetMainWindowActions().popup("Tool callibration: SKIPPED", 13001, 3000, 0);
    meridal::GetMainWindowActions().popup("drivers", 13000, 1500, -200);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].text, QStringLiteral("Tool callibration: SKIPPED"));
    EXPECT_EQ(tips[1].anchor.y() + 200, tips[0].anchor.y());
}

TEST_F(NoticesTest, SplashFadesHidesAndIsFreed) {
    CNCMachine_StatusChanged = false;
    // No splash: the refresh request all the same.
    EXPECT_TRUE(HideMeridLogo());
    EXPECT_TRUE(CNCMachine_StatusChanged.load());
    EXPECT_FALSE(CloseMeridLogo());

    ASSERT_TRUE(ShowMeridLogo());
    EXPECT_FALSE(ShowMeridLogo());
    ASSERT_TRUE(FormLogo);
    // The test is the heartbeat: the splash's own timer would add ticks of its
    // own whenever a slow moment lets it fire (the click below runs events).
    FormLogo->Timer1->stop();
    EXPECT_TRUE(meridal::GetMachinePanelHooks().isSplashShown());
    EXPECT_EQ(meridal::GetMachinePanelHooks().splashStartTime(), FormLogo->tickCount);
    meridal::UI_STATE state;
    meridal::ReadUiState(state, {});
    EXPECT_TRUE(state.MeridLogo); // the CNC and setup buttons wait for it
    EXPECT_EQ(FormLogo->LabelVersion->text().toStdString(),
              std::string("Meridal64 v") + GetProgramVersion() + " ");
    // The build date is the library's, not this file's: the two may be
    // compiled on different days.
    EXPECT_EQ(FormLogo->LabelRelease->text().toStdString(), meridal::SysInfoReleaseLabel());
    EXPECT_TRUE(FormLogo->LabelRelease->text().contains(
        QRegularExpression(QStringLiteral("^Last Release: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} "))));
    EXPECT_TRUE(FormLogo->LabelFirmware->text().isEmpty()); // no controller yet
    EXPECT_EQ(FormLogo->LabelTorvaMiskelan->text(), QStringLiteral("PCB Prototyping Software"));
    for (int tick = 1; tick <= 16; ++tick) {
        FormLogo->Timer1Timer();
        EXPECT_EQ(FormLogo->fadeLevel, std::min(16 * tick, 255));
    }
    EXPECT_FALSE(FormLogo->fadingIn);

    // A click fades it out and closes it; the heartbeat's hide then frees it.
    QTest::mouseClick(FormLogo, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(FormLogo->fadingOut);
    int ticks = 0;
    while (!FormLogo->closed && ticks < 100) {
        FormLogo->Timer1Timer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 16);
    EXPECT_EQ(FormLogo->fadeLevel, 0);
    EXPECT_FALSE(FormLogo->isVisible());
    QPointer<QWidget> splash = FormLogo;
    CNCMachine_StatusChanged = false;
    meridal::GetMachinePanelHooks().hideSplash();
    EXPECT_FALSE(splash);
    EXPECT_EQ(FormLogo, nullptr);
    EXPECT_FALSE(fMeridLogo);
    EXPECT_TRUE(CNCMachine_StatusChanged.load());
    meridal::ReadUiState(state, {});
    EXPECT_FALSE(state.MeridLogo);
    // Made once per program: a new one may come only after the old one went.
    EXPECT_TRUE(ShowMeridLogo());
    EXPECT_TRUE(CloseMeridLogo());
}

TEST_F(NoticesTest, SplashTextColourIsTheBackgroundsComplement) {
    struct Row {
        uint32_t background, text;
    };
    for (const Row r : {Row{0x000000, 0xFEFEFE}, Row{0xFFFFFF, 0x000000}, Row{0x123456, 0xEDCBA9},
                        Row{0xFF000000, 0xFEFEFE}})
        EXPECT_EQ(meridal::SplashTextColor(r.background & 0xFFFFFF), r.text) << r.background;
    const uint32_t saved = color_map[0].color;
    color_map[0].color = 0x000000;
    ASSERT_TRUE(ShowMeridLogo());
    EXPECT_EQ(FormLogo->TextColor(), 0xFEFEFEu);
    EXPECT_EQ(FormLogo->LabelVersion->palette().color(QPalette::WindowText),
              QColor(0xFE, 0xFE, 0xFE));
    EXPECT_EQ(FormLogo->LabelWebPage->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // A colour-map change shows at the next tick.
    color_map[0].color = 0xFFFFFF;
    FormLogo->Timer1Timer();
    EXPECT_EQ(FormLogo->TextColor(), 0u);
    color_map[0].color = saved;
}

TEST_F(NoticesTest, WebPictureAndLabelsOpenOnlyTheCheckedAddress) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "example.org/dl");
    ASSERT_TRUE(ShowMeridLogo());
    EXPECT_EQ(FormLogo->LabelWebPage->text(), QStringLiteral("http://example.org/dl"));
    QTest::mouseClick(FormLogo->ImageMachine, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(FormLogo->LabelWebPage, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(recorder.opened, (QStringList{"http://example.org/dl", "http://example.org/dl"}));
    // The picture's click is the page's, not the splash's fade.
    EXPECT_FALSE(FormLogo->fadingOut);
    CloseMeridLogo();
    // A peer's address with a user part is no address: nothing opens.
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "u@evil.example");
    ASSERT_TRUE(ShowMeridLogo());
    EXPECT_TRUE(FormLogo->LabelWebPage->text().isEmpty());
    QTest::mouseClick(FormLogo->ImageMachine, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(recorder.opened.size(), 2);
    szConfigInfo_URL[0] = 0;
    // Given addresses: web pages and existing files only.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    const std::string file = box.Program() + "/manual.pdf";
    WriteFile(file, "%PDF");
    EXPECT_TRUE(OpenWebPage("https://example.org/manual"));
    EXPECT_TRUE(OpenWebPage(file.c_str()));
    EXPECT_FALSE(OpenWebPage((file + ".missing").c_str()));
    EXPECT_FALSE(OpenWebPage("ftp://example.org/x"));
    EXPECT_FALSE(OpenWebPage("https://a b"));
    EXPECT_EQ(recorder.opened.mid(2),
              (QStringList{"https://example.org/manual",
                           QUrl::fromLocalFile(QString::fromStdString(file)).toString()}));
    EXPECT_EQ(iCursorWAIT, 0);
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(NoticesTest, AboutFromTheHelpMenuClosesWhenTheMachineStops) {
    MakeForm();
    QAction* about = form->findChild<QAction*>("AboutMerid1");
    ASSERT_TRUE(about);
    bool seen = false, second = true, snHidden = false;
    QString caption, sn;
    const int popups = GetPopUpWindowCount();
    int countInside = 0;
    QTimer::singleShot(0, [&] {
        seen = FormAbout != nullptr;
        if (!FormAbout)
            return;
        caption = FormAbout->windowTitle();
        snHidden = FormAbout->LabelSN->isHidden();
        countInside = GetPopUpWindowCount();
        second = ShowFormAbout(form);
        // Leaving machine mode closes the box.
        meridal::GetMachinePanelHooks().closeAboutBox();
    });
    about->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(second);
    EXPECT_EQ(caption, QStringLiteral("About Meridal64"));
    EXPECT_TRUE(snHidden);
    EXPECT_EQ(countInside, popups + 1);
    EXPECT_EQ(GetPopUpWindowCount(), popups);
    EXPECT_EQ(FormAbout, nullptr);

    // With a serial number and distributor texts.
    meridal::GetIdentityWindowHooks().serialNumber = [] { return std::string("A1234"); };
    meridal::GetIdentityWindowHooks().firmwareText = [] { return std::string("fw v1"); };
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "example.org/dl");
    const std::u16string addr = u"Street 1";
    std::copy(addr.begin(), addr.end(), wzConfigInfo_ADDR);
    QTimer::singleShot(0, [&] {
        if (!FormAbout)
            return;
        sn = FormAbout->LabelSN->isHidden() ? QString() : FormAbout->LabelSN->text();
        caption = FormAbout->LabelWeb->text() + "|" + FormAbout->TntStaticTextAddr->text() + "|" +
                  FormAbout->LabelFirmware->text();
        FormAbout->TntSpeedButtonOK->click();
    });
    form->AboutMerid1Click();
    szConfigInfo_URL[0] = 0;
    wzConfigInfo_ADDR[0] = 0;
    EXPECT_EQ(sn, QStringLiteral("S/N: A1234"));
    EXPECT_EQ(caption, QStringLiteral("example.org/dl|Street 1|fw v1"));
    CloseFormAbout(); // none open: nothing happens
}

// Presses Enter in the edit as the user does: the result goes in, then the
// edit's own break.
void PressEnter() {
    QTest::keyClick(FormCalc->MemoCalc, Qt::Key_Return);
}

QStringList Lines() {
    return FormCalc->MemoCalc->toPlainText().split('\n');
}

TEST_F(NoticesTest, CalculatorFromTheCalcButtonEvaluatesLines) {
    MakeForm();
    form->TntSpeedButtonCalc->click();
    ASSERT_TRUE(FormCalc);
    EXPECT_TRUE(FormCalc->isVisible());
    EXPECT_EQ(FormCalc->windowTitle(), QStringLiteral("Meridal Calculator"));
    EXPECT_TRUE(FormCalc->TntSpeedButtonDegree->isChecked());
    QPlainTextEdit* memo = FormCalc->MemoCalc;
    // The notepad shows both its scroll bars, even while its text fits.
    QCoreApplication::processEvents();
    EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
    EXPECT_TRUE(memo->horizontalScrollBar()->isVisible());

    QTest::keyClicks(memo, "sin(90)");
    PressEnter();
    EXPECT_EQ(Lines(), (QStringList{"sin(90)", " = 1", "", ""}));
    // An empty line gives 0; a bad one "Error".
    PressEnter();
    QTest::keyClicks(memo, "2*-3");
    PressEnter();
    EXPECT_EQ(Lines().mid(3), (QStringList{"", " = 0", "", "2*-3", " = Error", "", ""}));

    // Radians: sin(90) in radians.
    FormCalc->TntSpeedButtonRadians->click();
    EXPECT_TRUE(fCalcRadians);
    memo->clear();
    QTest::keyClicks(memo, "sin(90)");
    PressEnter();
    EXPECT_EQ(Lines()[1], QStringLiteral(" = 0.893996663600558"));
    FormCalc->TntSpeedButtonDegree->click();
    EXPECT_FALSE(fCalcRadians);

    // Only the first 254 characters of a line count.
    FormCalc->TntSpeedButtonClearAll->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    // 253 characters of "1+1+...+1" and a blank make the first 254; the rest
    // would fail the line.
    std::string line = "1";
    while (line.size() < 253)
        line += "+1";
    ASSERT_EQ(line.size(), 253u);
    memo->setPlainText(QString::fromStdString(line + " " + std::string(46, '*')));
    memo->moveCursor(QTextCursor::End);
    PressEnter();
    EXPECT_EQ(Lines()[1], QStringLiteral(" = 127"));

    // Closing keeps the window and its text for the next time.
    const QString text = memo->toPlainText();
    FormCalc->close();
    EXPECT_FALSE(FormCalc->isVisible());
    form->Calculator1Click();
    ASSERT_TRUE(FormCalc);
    EXPECT_EQ(FormCalc->MemoCalc, memo);
    EXPECT_EQ(memo->toPlainText(), text);
    // Esc closes it too, from the edit or from a button.
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(FormCalc->isVisible());
    form->Calculator1Click();
    ASSERT_TRUE(FormCalc->isVisible());
    QTest::keyClick(FormCalc->TntSpeedButtonClearAll, Qt::Key_Escape);
    EXPECT_FALSE(FormCalc->isVisible());
    EXPECT_EQ(memo->toPlainText(), text);
}

// A quoted character stands for its code, 0 to 255, whatever the letter;
// one beyond that range names no code and fails the line.
TEST_F(NoticesTest, CalculatorQuotedCharactersGiveTheirCodes) {
    MakeForm();
    form->TntSpeedButtonCalc->click();
    ASSERT_TRUE(FormCalc);
    struct Row {
        const char* typed; // UTF-8
        const char* result;
    };
    const Row rows[] = {
        {"'A'", " = 65"},
        {"'\xc3\xa9'", " = 233"},        // e acute
        {"'\xc3\xbf'+1", " = 256"},      // y diaeresis, the last code
        {"'\xc2\xb0'*2", " = 352"},      // the degree sign
        {"'\xce\xa9'", " = Error"},      // omega has no such code
        {"'\xe2\x82\xac'", " = Error"}, // nor the euro sign
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        FormCalc->TntSpeedButtonClearAll->click();
        // Typed key by key; a letter no key of the test's keyboard has comes
        // as the text of a key press, as an input method gives it.
        for (QChar c : QString::fromUtf8(r.typed)) {
            if (c.unicode() < 128)
                QTest::keyClick(FormCalc->MemoCalc, static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, FormCalc->MemoCalc, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        PressEnter();
        EXPECT_EQ(Lines(), (QStringList{QString::fromUtf8(r.typed), QString::fromLatin1(r.result),
                                        "", ""}));
    }
}

TEST_F(NoticesTest, CalculatorTextSurvivesTheWindowInItsHistoryFile) {
    MakeForm();
    form->TntSpeedButtonCalc->click();
    ASSERT_TRUE(FormCalc);
    QTest::keyClicks(FormCalc->MemoCalc, "2+2");
    PressEnter();
    FormCalc->MemoCalc->insertPlainText(QStringLiteral("größe"));
    // The window goes at the close step; its text goes to the file.
    meridal::GetModuleHooks().freeCalc();
    EXPECT_EQ(FormCalc, nullptr);
    EXPECT_EQ(ReadFile(HistoryFile()), "2+2\r\n = 4\r\n\r\ngröße");
    meridal::GetModuleHooks().showCalc();
    ASSERT_TRUE(FormCalc);
    EXPECT_EQ(FormCalc->MemoCalc->toPlainText(), QStringLiteral("2+2\n = 4\n\ngröße"));
    // The caret waits at the end.
    EXPECT_TRUE(FormCalc->MemoCalc->textCursor().atEnd());
}

TEST_F(NoticesTest, BadHistoryFilesGiveAnEmptyOrCutEdit) {
    struct Row {
        const char* what;
        std::string bytes; // empty: no file
        QString shown;
    };
    const std::string huge = std::string((1 << 20) + 5000, 'h');
    const Row rows[] = {
        {"missing", "", ""},
        {"binary", std::string("ab\0\xff\x01zz", 7), "ab"},
        {"invalid UTF-8",
         "a\xff\xfe"
         "b",
         QString("a") + QChar(0xFFFD) + QChar(0xFFFD) + "b"},
        {"breaks", "1\r\n2\n3\r\r\n4", "1\n2\n3\n4"},
        {"huge", huge, QString(1 << 20, 'h')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::remove(HistoryFile().c_str());
        if (!r.bytes.empty())
            WriteFile(HistoryFile(), r.bytes);
        ASSERT_TRUE(ShowCalc(nullptr));
        EXPECT_EQ(FormCalc->MemoCalc->toPlainText(), r.shown);
        FormCalc->MemoCalc->clear();
        ASSERT_TRUE(FreeCalc());
    }
}

TEST_F(NoticesTest, PopupHintLivesWithTheMainWindow) {
    MakeForm();
    EXPECT_TRUE(fRegisterPopupHintWindow); // installed while the window was built
    ASSERT_TRUE(CreatePopupHintWindow(form, 0, 0, 0, 1000, "hint"));
    EXPECT_TRUE(IsPopupHint());
    meridal::GetModuleHooks().uninstallPopupHint();
    EXPECT_FALSE(IsPopupHint());
}

} // namespace

#include "NoticesWindowTest.moc"
