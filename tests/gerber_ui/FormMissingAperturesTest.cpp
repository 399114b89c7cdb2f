// The RS-274-D dialogs, offscreen: the number format dialog, the
// missing-apertures dialog's rows, editors, builds, buttons, automatic
// import through a profile's list, closing, and bad lists.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "foundation/ui/TextViewer.h"
#include "gerber/Gerber.h"
#include "gerber/ui/FormExtraSettings.h"
#include "gerber/ui/FormMissingApertures.h"
#include "gerber/ui/GerberPreview.h"
#include "importui/ui/PreviewWindowLink.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/UiApp.h"
#include "tests/gerber/GerberTestUtil.h"

namespace meridal::test {
namespace {

// Two D-codes without definitions: D10 draws, D11 flashes.
constexpr const char* kRs274d = "D10*\nX0500Y0500D02*\nX1500Y0500D01*\nD11*\nX1000Y1000D03*\nM02*\n";

// Each call parses the file anew and hands ownership to the caller, so tests can reread a built
// file without touching gerber_.
std::unique_ptr<Gerber> Read(const std::string& path) {
    return ParseFile(path);
}

// Gives every test a fresh board file, its parsed form and scripted replacements for the file
// chooser and the error box. A test queues answers in choices_, then reads requests_ and errors_
// to see what the dialog asked or reported.
class GerberDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any widget is made, since Qt widgets need an existing application object.
        UiApp();
        startFolder_ = std::filesystem::current_path();
        ModeUnits = 0;
        folder_ = sandbox_.Root() + "/boards";
        std::filesystem::create_directories(folder_);
        source_ = Write("board.gtl", kRs274d);
        gerber_ = Read(source_);
        // The preview window the program installs at start-up.
        meridal::InstallPreviewWindowLink();
        auto& hooks = GetGerberUiHooks();
        // Answers are used up in order, one per request. With none left it returns an empty
        // string, and the request is still recorded.
        hooks.chooser = [this](const GerberFileRequest& r) {
            requests_.push_back(r);
            if (choices_.empty())
                return std::string();
            std::string next = choices_.front();
            choices_.erase(choices_.begin());
            return next;
        };
        // Caption and text are joined with a bar, so a single string comparison checks both.
        hooks.errorBox = [this](QWidget*, const char* text, const char* caption) {
            errors_.push_back(std::string(caption) + "|" + text);
        };
    }
    void TearDown() override {
        // The chooser and error lambdas capture this fixture, so they must not stay in the global
        // hooks after it is gone.
        GetGerberUiHooks() = GerberUiHooks{};
        // Text viewers are top-level windows with no dialog to delete them; left alone they would
        // show up in the next test's search. Iterating is unaffected by the deletes because
        // topLevelWidgets returns a list of its own.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormNotepad*>(w))
                delete w;
        ModeUnits = 0;
        // The buttons make the caller's folder current; it goes with the sandbox.
        std::filesystem::current_path(startFolder_);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        FilesSandbox::Write(path, text);
        return path;
    }
    // The profile must outlive the dialog, because the OK button can still write to it; tests
    // therefore declare it first. After the two event passes an automatic import has already run,
    // so Accepted can be checked at once.
    std::unique_ptr<TFormMissingApertures> Dialog(EXT_DEF_APP_INFO_STRUCT* profile = nullptr,
                                                  const char* callerFolder = nullptr) {
        auto d = std::make_unique<TFormMissingApertures>(nullptr, gerber_.get(), source_.c_str(),
                                                         profile, callerFolder);
        // The queued automatic import, and a close it may queue in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return d;
    }
    // Zero-initialised first, so unset fields are 0. The list path is cut to fit Name and always
    // ends in a null character.
    static EXT_DEF_APP_INFO_STRUCT Profile(const std::string& list) {
        EXT_DEF_APP_INFO_STRUCT p{};
        std::snprintf(p.Name, sizeof p.Name, "%s", list.c_str());
        p.Defined = 1;
        p.Inch = 1;
        p.Absolute = 1;
        // With leading zeros omitted and three decimals, X0500 in the board text reads as 0.500
        // inch.
        p.IntDigits = 2;
        p.DecDigits = 3;
        p.ZeroOmission = 'L';
        return p;
    }
    // Runs f on the modal dialog of type T once it is open.
    template <typename T> void WhenModal(std::function<void(T&)> f) {
        // Must be called before the click that opens the dialog: the click blocks in the modal
        // event loop, and the zero timer fires inside that loop. f is captured by copy because
        // WhenModal has returned by then. If the active modal widget is not a T, f is not run.
        QTimer::singleShot(0, [f] {
            if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()))
                f(*d);
        });
    }

    // Members are destroyed in reverse order, so the sandbox, declared first, outlasts the parsed
    // board and the recorded requests.
    FilesSandbox sandbox_;
    std::filesystem::path startFolder_;
    std::string folder_, source_;
    std::unique_ptr<Gerber> gerber_;
    std::vector<GerberFileRequest> requests_;
    std::vector<std::string> choices_;
    std::vector<std::string> errors_;
};

TEST_F(GerberDialogs, FormatDialogShowsTheReadersFormat) {
    // The format line carries everything checked below: L for omitted leading zeros, A for
    // absolute, and 24 for two integer and four decimal digits. MOIN gives inches.
    const std::string path = Write("fs.gbr", "%FSLAX24Y24*%\n%MOIN*%\nD10*\nX0Y0D02*\nX1D01*\nM02*\n");
    auto g = Read(path);
    TFormExtraSettings d(nullptr, g.get());
    EXPECT_EQ(d.windowTitle(), "Extra Settings (274-D)");
    EXPECT_TRUE(d.TntRadioButtonUnitsInch->isChecked());
    EXPECT_TRUE(d.TntRadioButtonTypeAbs->isChecked());
    EXPECT_TRUE(d.TntRadioButtonLZ->isChecked());
    EXPECT_EQ(d.ComboBoxDigitsInt->currentText(), "2");
    EXPECT_EQ(d.ComboBoxDigitsDec->currentText(), "4");
}

TEST_F(GerberDialogs, FormatDialogKeepsWhatItCannotShow) {
    TFormExtraSettings d(nullptr, gerber_.get());
    // Values with no matching list entry or radio button. Update copies the fields to the
    // controls, and the OK click copies the controls back to the fields.
    d.IntDigits = 7;
    d.DecDigits = 9;
    d.ZeroOmission = 'X';
    d.Update();
    EXPECT_EQ(d.ComboBoxDigitsInt->currentIndex(), -1);
    EXPECT_EQ(d.ComboBoxDigitsDec->currentIndex(), -1);
    EXPECT_FALSE(d.TntRadioButtonLZ->isChecked() || d.TntRadioButtonTZ->isChecked() ||
                 d.TntRadioButtonNZ->isChecked());
    d.SpeedButtonOKClick();
    EXPECT_EQ(d.Accepted, 1);
    EXPECT_EQ(d.IntDigits, 0) << "an unselected list stores 0 digits";
    EXPECT_EQ(d.DecDigits, 0);
    EXPECT_EQ(d.ZeroOmission, 'X') << "no button checked keeps the letter";
}

TEST_F(GerberDialogs, ExtraSettingsAcceptedRebuildsWithTheNewFormatAndCancelChangesNothing) {
    auto d = Dialog();
    // Used for both the cancelled and the accepted run, so the two differ only in the button that
    // closes the dialog.
    auto choose = [](TFormExtraSettings& s) {
        s.TntRadioButtonTZ->setChecked(true);
        s.TntRadioButtonUnitsMetric->setChecked(true);
        s.ComboBoxDigitsDec->setCurrentText("3");
    };
    const int builds = d->BuildCount();
    // Queued ahead of the click below, which does not return until the modal dialog has closed.
    WhenModal<TFormExtraSettings>([&](TFormExtraSettings& s) {
        choose(s);
        s.SpeedButtonCANCELClick();
    });
    d->SpeedButtonExtraSettingsClick();
    EXPECT_EQ(d->BuildCount(), builds);
    // L and inches are the values from before the dialog opened, so the edits made in it were
    // dropped.
    EXPECT_EQ(d->Completion().format.ZeroOmission, 'L');
    EXPECT_TRUE(d->Completion().format.Inch);

    WhenModal<TFormExtraSettings>([&](TFormExtraSettings& s) {
        choose(s);
        s.SpeedButtonOKClick();
    });
    d->SpeedButtonExtraSettingsClick();
    EXPECT_EQ(d->BuildCount(), builds + 1);
    const auto& f = d->Completion().format;
    EXPECT_EQ(f.ZeroOmission, 'T');
    EXPECT_FALSE(f.Inch);
    EXPECT_EQ(f.DecDigits, 3);
    const std::string built = FilesSandbox::Read(d->Completion().outputPath);
    // rfind with position 0 is a prefix test: the header must open the file. In 23 the 2 is the
    // integer digit count left alone and the 3 is the chosen decimal count; T and MM come from the
    // two radio buttons.
    EXPECT_EQ(built.rfind("%FSTAX23Y23*%\r\n%MOMM*%\r\n", 0), 0u) << built.substr(0, 40);
}

TEST_F(GerberDialogs, AProfileListDefiningEveryCodeAcceptsAtOnce) {
    const std::string list = Write("all.APT", "D10 ROUND 10\nD11 RECTANGULAR 20 30\nD12 ROUND 5\n");
    // The board lacks only D10 and D11. D12 in the list is a spare entry and does not stand in the
    // way of accepting.
    EXPECT_EQ(gerber_->MissingDCodes(), (std::vector<int32_t>{10, 11}));
    auto profile = Profile(list);
    auto d = Dialog(&profile, folder_.c_str());
    EXPECT_EQ(d->Accepted, 1);
    ASSERT_NE(d->ResultFileName[0], 0);
    const std::string built = FilesSandbox::Read(d->ResultFileName);
    // The list's 10 is built as 0.010 inch, thus read as thousandths, while 0.06 in
    // RowsEditorsAndBuilds is built as 0.060.
    EXPECT_NE(built.find("%ADD10C,0.010000*%\r\n"), std::string::npos);
    EXPECT_NE(built.find("%ADD11R,0.020000X0.030000*%\r\n"), std::string::npos);
    // The board's own text follows unchanged, so the built file is the original plus format and
    // aperture definitions.
    EXPECT_NE(built.find(kRs274d), std::string::npos);
    EXPECT_NE(std::string(d->ResultFileName).find("/~Temp/board.gtl"), std::string::npos);
    // Parsing the result again proves that the added definitions cover each code the board uses.
    auto done = Read(d->ResultFileName);
    EXPECT_FALSE(done->IsMissingApertures());
    EXPECT_TRUE(errors_.empty());
}

// A list that leaves codes undefined must not drop their copper silently:
// the dialog stays open with the defined rows filled.
TEST_F(GerberDialogs, AProfileListDefiningSomeCodesKeepsTheDialogOpen) {
    const std::string list = Write("some.APT", "D10 ROUND 10\n");
    auto profile = Profile(list);
    auto d = Dialog(&profile, folder_.c_str());
    EXPECT_EQ(d->Accepted, 0);
    const auto& t = d->Completion().table;
    // One row for each missing code, in code order: row 0 is D10, now round (1), and row 1 is D11,
    // still without a shape (0).
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Type, 1);
    EXPECT_EQ(t[1].Type, 0);
    EXPECT_GT(d->BuildCount(), 0);
    EXPECT_NE(d->ResultFileName[0], 0);
}

TEST_F(GerberDialogs, AcceptingWithoutAListWritesTheFallbackListAndRecordsIt) {
    auto profile = Profile("");
    auto d = Dialog(&profile, folder_.c_str());
    EXPECT_EQ(d->Accepted, 0);
    // The row has to be selected before the editors are used, as they change the current row.
    // Index 1 is the round shape.
    d->ListBoxApertures->setCurrentRow(0);
    d->ComboBoxType->setCurrentIndex(1);
    d->EditP[0]->setText("12");
    d->SpeedButtonOKClick();
    EXPECT_EQ(d->Accepted, 1);
    const std::string fallback = folder_ + "/Merid-RS274-D.APT";
    // The path is written back into the caller's own structure, so the caller can find the list
    // again.
    EXPECT_EQ(std::string(profile.Name), fallback);
    EXPECT_EQ(profile.Defined, 1);
    // Only D10 was given a shape, so D11 has no line. The value stays as typed, 12 and not 0.012,
    // and a round shape repeats it in the second column.
    EXPECT_EQ(FilesSandbox::Read(fallback), "D10\t         Round\t12.00000\t12.00000\r\n");
    EXPECT_NE(d->ResultFileName[0], 0);
}

TEST_F(GerberDialogs, RowsEditorsAndBuilds) {
    const std::string list = Write("rect.APT", "D10 RECTANGULAR 0.06 0.03 A90\n");
    choices_ = {list};
    auto d = Dialog();
    d->SpeedButtonImportAperturesClick();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].title, "Import Apertures");
    EXPECT_EQ(requests_[0].patterns, (std::vector<std::string>{"*.APT", "*.APP"}));
    // The dialog was given no caller folder here, and the chooser still starts in the board's
    // folder.
    EXPECT_EQ(requests_[0].folder, folder_);
    // A rectangle row: three values shown.
    d->ListBoxApertures->setCurrentRow(0);
    EXPECT_EQ(d->EditP[0]->text(), "0.060");
    EXPECT_EQ(d->EditP[1]->text(), "0.030");
    EXPECT_EQ(d->EditP[2]->text(), "90.000");
    EXPECT_TRUE(d->EditP[2]->isVisibleTo(d.get()));
    EXPECT_FALSE(d->EditP[3]->isVisibleTo(d.get()));
    // Filling the editors from the selected row must not count as an edit, or merely moving
    // through the list would trigger builds.
    EXPECT_EQ(d->EditCount(), 0);

    // A shape change alone builds nothing until the row is left.
    int builds = d->BuildCount();
    d->ComboBoxType->setCurrentIndex(6);
    EXPECT_EQ(d->Completion().table[0].Type, 6);
    EXPECT_EQ(d->EditCount(), 1);
    EXPECT_EQ(d->BuildCount(), builds);
    // Leaving row 0 is what builds its pending shape change. The shape is now an obround (O) with
    // the rectangle's sizes kept.
    d->ListBoxApertures->setCurrentRow(1);
    EXPECT_EQ(d->BuildCount(), builds + 1);
    EXPECT_NE(FilesSandbox::Read(d->ResultFileName).find("%ADD10O,0.060000X0.030000*%"),
              std::string::npos);

    // Enter in a value box builds at once and does not close the dialog.
    d->ComboBoxType->setCurrentIndex(1);
    // The typed text reaches the table at once, still as 25; the build scales it to 0.025 inch in
    // the check below.
    d->EditP[0]->setText("25");
    EXPECT_DOUBLE_EQ(d->Completion().table[1].Param1, 25);
    builds = d->BuildCount();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key straight to the box and returns when it is handled, so neither
    // focus nor an event loop is needed, and the event can live on the stack.
    QApplication::sendEvent(d->EditP[0], &enter);
    EXPECT_EQ(d->BuildCount(), builds + 1);
    EXPECT_EQ(d->Accepted, 0);
    EXPECT_NE(FilesSandbox::Read(d->ResultFileName).find("%ADD11C,0.025000*%"),
              std::string::npos);
}

TEST_F(GerberDialogs, DimensionsInInchesAndMillimetres) {
    auto d = Dialog();
    d->ListBoxApertures->setCurrentRow(0);
    d->ComboBoxType->setCurrentIndex(1);
    d->EditP[0]->setText("10");
    d->BuildApertures();
    const std::string inches = d->DimensionText().toStdString();
    // regex_match has to cover the whole text, so a missing inch mark or an extra unit fails.
    EXPECT_TRUE(std::regex_match(inches, std::regex(R"(\d+\.\d{3}" x \d+\.\d{3}")"))) << inches;
    // The unit is read when the text is made, so a new build is needed before DimensionText
    // changes.
    ModeUnits = 1;
    d->BuildApertures();
    const std::string mm = d->DimensionText().toStdString();
    EXPECT_TRUE(std::regex_match(mm, std::regex(R"(\d+\.\d{3} x \d+\.\d{3} mm)"))) << mm;
    // The same drawing: the width in millimetres is 25.4 times the inches.
    EXPECT_NEAR(std::stod(mm), std::stod(inches) * 25.4, 0.01);
}

TEST_F(GerberDialogs, AnUnwritableOutputLeavesNoResultAndCanStillBeAccepted) {
    auto d = Dialog();
    // The folder does not exist, so the output file cannot be created. The path is replaced after
    // construction, in time for the next build.
    d->Completion().outputPath = sandbox_.Root() + "/no/such/folder/board.gtl";
    d->ListBoxApertures->setCurrentRow(0);
    d->ComboBoxType->setCurrentIndex(1);
    d->EditP[0]->setText("10");
    d->BuildApertures();
    EXPECT_EQ(d->ResultFileName[0], 0);
    d->SpeedButtonOKClick();
    // A failed write does not block OK; the caller sees the failure only as an empty
    // ResultFileName.
    EXPECT_EQ(d->Accepted, 1);
    EXPECT_EQ(d->ResultFileName[0], 0);
}

TEST_F(GerberDialogs, AnRs274dFileGoneAtBuildTimeWritesNothing) {
    auto d = Dialog();
    // Removed after the dialog is open: the board is already parsed in memory, but a build reads
    // the file's text again.
    std::filesystem::remove(source_);
    d->ListBoxApertures->setCurrentRow(0);
    d->ComboBoxType->setCurrentIndex(1);
    d->EditP[0]->setText("10");
    d->BuildApertures();
    EXPECT_EQ(d->ResultFileName[0], 0);
    EXPECT_TRUE(d->Completion().outputPath.empty());
}

TEST_F(GerberDialogs, SplitRatioIsClamped) {
    for (const auto& [stored, want] : {std::pair{0.95, 0.8}, std::pair{0.05, 0.2}}) {
        SCOPED_TRACE(stored);
        // Stored before the dialog is made so that it starts from this value. 0.95 lies above the
        // upper limit and becomes 0.8; 0.05 lies below the lower one and becomes 0.2.
        SetDouble_INI("Apertures", "Split", stored);
        auto d = Dialog();
        d->show();
        // The splitter has real sizes only after the window is shown and its layout events have
        // run.
        QCoreApplication::processEvents();
        EXPECT_NEAR(d->SplitRatio(), want, 0.03);
        d->SpeedButtonCANCELClick();
        // Cancel also saves the split, and it saves the clamped ratio. The default of 0 lies
        // outside the tolerance of both wanted values, so a missing entry fails.
        EXPECT_NEAR(GetDouble_INI("Apertures", "Split", 0), want, 0.03);
    }
}

TEST_F(GerberDialogs, BadListsAreNamedByTheButtonAndSilentInTheAutomaticPath) {
    // The length is passed because the first byte is zero and would otherwise end the string. Five
    // escaped bytes and seven letters make 12.
    const std::string binary = Write("binary.APT", std::string("\x00\x01\xFF\xFE\x80garbage", 12));
    auto profile = Profile(binary);
    auto d = Dialog(&profile, folder_.c_str());
    EXPECT_EQ(d->Accepted, 0);
    EXPECT_TRUE(errors_.empty());
    choices_ = {binary};
    const int builds = d->BuildCount();
    d->SpeedButtonImportAperturesClick();
    // The button makes the caller's folder current even though the chosen list is then rejected.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder_));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Meridal -> Error!|Invalid aperture file: '" + binary + "'");
    EXPECT_EQ(d->BuildCount(), builds);
    // A rejected list leaves the table as it was: D10 and D11 are both still undefined.
    EXPECT_EQ(d->Completion().UndefinedCount(), 2);
}

TEST_F(GerberDialogs, ExportMergesAndViewShowsTheList) {
    const std::string list = Write("keep.APT", "D20 ROUND 0.02\nD10 ROUND 0.09\n");
    auto d = Dialog();
    d->ListBoxApertures->setCurrentRow(0);
    d->ComboBoxType->setCurrentIndex(2);
    d->EditP[0]->setText("0.05");
    // One answer for the export and one for the view that follows.
    choices_ = {list, list};
    d->SpeedButtonExportAperturesClick();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(requests_[0].save);
    // Merging goes by code: D20, which the board does not use, stays; D10 changes from round 0.09
    // to the dialog's square 0.05 in its old place; D11 has no shape and is not added.
    EXPECT_EQ(FilesSandbox::Read(list), "D20\t         Round\t0.02000\t0.02000\r\n"
                                        "D10\t        Square\t0.05000\t0.05000\tA0.0000\r\n");
    d->SpeedButtonViewApertureFileClick();
    EXPECT_EQ(requests_.back().title, "View Apertures");
    bool shown = false;
    // The viewer is a window of its own, so it is looked up among the top-level widgets. TearDown
    // deletes it.
    for (QWidget* w : QApplication::topLevelWidgets())
        shown |= qobject_cast<TFormNotepad*>(w) && w->isVisible() &&
                 w->windowTitle().contains("keep.APT");
    EXPECT_TRUE(shown);
}

// A preview that counts its views and checks that none is deleted while the
// window still shows it.
struct CountedPreview : GerberPreviewWindow {
    // Holds a reference to its window, so the window must outlive its views.
    struct View : GerberPreviewView {
        explicit View(CountedPreview& w) : window(w) { ++window.live; }
        ~View() override {
            --window.live;
            // Runs before the view is gone, so a pointer still in the list means that Remove was
            // not called first.
            for (GerberPreviewView* shown : window.shown)
                window.deletedWhileShown |= shown == this;
        }
        // Extents divided by the resolution give the size shown: 2000 / 1000 is 2.000 and 1000 /
        // 1000 is 1.000 inches.
        double ExtentX() const override { return 2000; }
        double ExtentY() const override { return 1000; }
        double Resolution() const override { return 1000; }
        CountedPreview& window;
    };
    explicit CountedPreview(QWidget* panel) : widget(new QWidget(panel)) {}
    QWidget* Widget() override { return widget; }
    // Counts failed loads too. The returned view belongs to the caller.
    std::unique_ptr<GerberPreviewView> Load(const std::string& path) override {
        ++loads;
        if (failAll || path.find("/~Temp/") == std::string::npos) // the RS-274-D file
            return nullptr;
        return std::make_unique<View>(*this);
    }
    // Keeps a bare pointer without ownership, so the caller must call Remove before it frees the
    // view.
    void Add(GerberPreviewView* v, int) override { shown.push_back(v); }
    void Remove(GerberPreviewView* v) override { std::erase(shown, v); }
    void PanToFit() override {}
    void Redraw() override {}
    void UpdateMouseInfo() override {}

    // Owned by the panel through Qt's parent link, not by this object.
    QWidget* widget;
    std::vector<GerberPreviewView*> shown;
    int loads = 0;
    bool failAll = false;
    // Static, so both values can still be read after the dialog has destroyed the window; the test
    // must therefore reset them before use.
    static inline int live = 0;
    static inline bool deletedWhileShown = false;
};

TEST_F(GerberDialogs, PreviewViewsAreOwnedReplacedAndFreed) {
    CountedPreview* window = nullptr;
    // Set before Dialog(), which creates the preview. The dialog takes ownership, and the bare
    // pointer kept in window is valid only while the dialog lives.
    GetGerberUiHooks().createPreview = [&](QWidget* panel, QStatusBar*) {
        auto w = std::make_unique<CountedPreview>(panel);
        window = w.get();
        return w;
    };
    CountedPreview::live = 0;
    CountedPreview::deletedWhileShown = false;
    {
        auto d = Dialog();
        ASSERT_NE(window, nullptr);
        // Opening the dialog already tries the board file once, and Load returns null for it.
        EXPECT_EQ(window->loads, 1);
        EXPECT_TRUE(window->shown.empty()) << "the RS-274-D file itself draws no preview";
        EXPECT_TRUE(d->DimensionText().isEmpty());
        d->ListBoxApertures->setCurrentRow(0);
        d->ComboBoxType->setCurrentIndex(1);
        d->EditP[0]->setText("10");
        d->BuildApertures();
        // A second build with nothing changed: the first view must be removed and freed, or live
        // would be 2.
        d->BuildApertures();
        EXPECT_EQ(CountedPreview::live, 1) << "each build replaces the view";
        EXPECT_EQ(window->shown.size(), 1u);
        EXPECT_EQ(d->DimensionText(), "2.000\" x 1.000\"");
        // A built file that does not load: no view, no dimensions, and the
        // result name stays at the last one shown.
        const std::string result = d->ResultFileName;
        window->failAll = true;
        d->BuildApertures();
        EXPECT_EQ(CountedPreview::live, 0);
        EXPECT_TRUE(window->shown.empty());
        EXPECT_TRUE(d->DimensionText().isEmpty());
        EXPECT_EQ(std::string(d->ResultFileName), result);
        window->failAll = false;
        d->BuildApertures();
        EXPECT_EQ(CountedPreview::live, 1);
    }
    // The dialog is gone at the end of the block, and it must have freed its last view, taking it
    // off the window first.
    EXPECT_EQ(CountedPreview::live, 0);
    EXPECT_FALSE(CountedPreview::deletedWhileShown);
}

} // namespace
} // namespace meridal::test
