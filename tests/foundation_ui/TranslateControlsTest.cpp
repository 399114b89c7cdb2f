// Translation of a form's controls from fixture lists: the designed texts,
// the classes that take a text or a hint, and a frame keyed by its own class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"

// Builds a form with one control for each way a translation can reach it, and checks which
// designed texts the fixture lists replace. This frame is the nested case: its label is looked up
// under the frame's class and not under the form's. Class marks set on some controls take
// precedence over their Qt type. The test fixture points the resource root at the test lists and
// restores the global language state afterwards.
class TFrameTest : public QWidget {
    Q_OBJECT
public:
    explicit TFrameTest(QWidget* parent) : QWidget(parent) {
        setObjectName("Frame1");
        label = new QLabel("Designed frame label", this);
        label->setObjectName("FrameLabel");
        meridal::SetVclClass(label, "TTntLabel");
    }
    QLabel* label;
};

// Every text starts with "Designed", so a check can tell an untouched control from a translated
// one. The children have Qt parents and are deleted with the form.
class TFormTest : public QWidget {
    Q_OBJECT
public:
    TFormTest() {
        setObjectName("FormTest");
        setWindowTitle("Designed form");
        button = new QToolButton(this);
        button->setObjectName("ButtonDesigned");
        button->setText("Designed button");
        meridal::SetVclClass(button, "TTntSpeedButton");
        action = new QAction("Designed action", this);
        action->setObjectName("ActionDesigned");
        meridal::SetVclClass(action, "TTntMenuItem");
        tabs = new QTabWidget(this);
        page = new QWidget;
        page->setObjectName("PageDesigned");
        // The caption is kept by the tab widget and not by the page, yet the page carries the name
        // and class mark that lead to it.
        meridal::SetVclClass(page, "TTntTabSheet");
        tabs->addTab(page, "Designed page");
        plain = new QLabel("Designed plain", this);
        plain->setObjectName("LabelPlain");
        marked = new QLabel("Designed marked", this);
        marked->setObjectName("LabelMarked");
        // The mark contradicts the real type on purpose: a QLabel marked as a list box must keep
        // its text, which shows that the mark outranks the Qt kind.
        meridal::SetVclClass(marked, "TTntListBox");
        plainButton = new QPushButton("Designed plain button", this);
        plainButton->setObjectName("ButtonPlain");
        plainButton->setToolTip("Designed plain hint");
        menu = new QMenu(this);
        sub = menu->addMenu("Designed submenu");
        // The name is set on the menu's action and not on the QMenu, because the submenu is looked
        // up by its action.
        sub->menuAction()->setObjectName("MenuSub");
        // A child in the object tree but a window of its own, so a walk over the form's children
        // meets it and has to leave it alone.
        dialog = new QDialog(this);
        dialogLabel = new QLabel("Designed dialog label", dialog);
        dialogLabel->setObjectName("DialogLabel");
        frame = new TFrameTest(this);
    }
    QToolButton* button;
    QAction* action;
    QTabWidget* tabs;
    QWidget* page;
    QLabel* plain;
    QLabel* marked;
    QPushButton* plainButton;
    QMenu* menu;
    QMenu* sub;
    QDialog* dialog;
    QLabel* dialogLabel;
    TFrameTest* frame;
};

namespace {

QApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "translate_test";
    static char* argv[] = {name, nullptr};
    // A process may hold only one QApplication, so one that another test has created is used
    // again.
    static QApplication* app = QApplication::instance()
                                   ? static_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

class TranslateControlsTest : public ::testing::Test {
protected:
    // The root, the switch and the prefix are global, so each test sets them before the form list
    // is installed and does not rely on what ran earlier.
    TranslateControlsTest() {
        EnsureApp();
        meridal::SetResourceRoot(std::string(TEST_DATA_ROOT) + "/foundation/lang/");
        fDisableTranslateControls = false;
        std::strcpy(szLangPrefix, "EN");
        InstallTntFormList();
    }
    // A test may have switched to JP or BG, so the prefix goes back to EN, and the root returns to
    // the built-in resources for tests outside this fixture.
    ~TranslateControlsTest() override {
        UnInstallTntFormList();
        std::strcpy(szLangPrefix, "EN");
        meridal::SetResourceRoot(":/");
    }
};

TEST_F(TranslateControlsTest, EnglishOnlyWhenForced) {
    TFormTest form;
    // With English active and no force, the call leaves the form as designed; the same form is
    // then translated with force on.
    TranslateControls(&form, false);
    EXPECT_EQ(form.windowTitle(), "Designed form");
    EXPECT_EQ(form.button->text(), "Designed button");

    TranslateControls(&form, true);
    EXPECT_EQ(form.windowTitle(), "Form from file");
    // The text from the list arrives with a real line break in it.
    EXPECT_EQ(form.button->text(), "Button\nfrom file");
    EXPECT_EQ(form.button->toolTip(), "Hint from file");
    EXPECT_EQ(form.action->text(), "Action from file");
    EXPECT_EQ(form.tabs->tabText(0), "Page from file");
    EXPECT_EQ(form.frame->label->text(), "Frame label from file") << "keyed by the frame's class";
    // Controls built without a class mark are reached by their Qt kind.
    EXPECT_EQ(form.plain->text(), "Plain label from file");
    EXPECT_EQ(form.plainButton->toolTip(), "Plain hint from file");
    EXPECT_EQ(form.sub->title(), "Submenu from file") << "a submenu keyed by its action's name";
    // A class given by hand rules, and another window is not this form's.
    EXPECT_EQ(form.marked->text(), "Designed marked");
    EXPECT_EQ(form.dialogLabel->text(), "Designed dialog label");
}

TEST_F(TranslateControlsTest, OtherLanguagesTranslateAlways) {
    // Asserted, because the checks below mean nothing if the language was not switched.
    ASSERT_TRUE(SetLanguage("JP"));
    TFormTest form;
    TranslateControls(&form, false);
    EXPECT_EQ(form.button->text(), QString::fromUtf8("ボタン\nファイル"));
    EXPECT_EQ(form.frame->label->text(), QString::fromUtf8("ファイルのフレームラベル"));
}

// A form class that does not declare itself to Qt is still keyed by its own
// class name.
class TFormQuiet : public QWidget {
public:
    // Without Q_OBJECT the meta-object is that of QWidget, so its class name alone would give
    // QWidget. The object name is the same as in TFormTest, so it cannot tell the two forms apart.
    TFormQuiet() {
        setObjectName("FormTest");
        setWindowTitle("Designed quiet");
    }
};

TEST_F(TranslateControlsTest, FormWithoutMetaObjectIsKeyedByItsClass) {
    TFormQuiet quiet;
    EXPECT_EQ(meridal::TranslationClassOf(&quiet), "TFormQuiet");
    TFormTest form;
    // A control of a plain Qt class is reported under that class, even when it belongs to a form.
    EXPECT_EQ(meridal::TranslationClassOf(form.plain), "QLabel");
}

TEST_F(TranslateControlsTest, WithoutListsTheDesignedTextsStay) {
    ASSERT_TRUE(SetLanguage("BG"));
    TFormTest form;
    // Forced on purpose: the designed texts stay even when translation is demanded, and are not
    // blanked for lack of an entry.
    TranslateControls(&form, true);
    EXPECT_EQ(form.windowTitle(), "Designed form");
    EXPECT_EQ(form.button->text(), "Designed button");
}

} // namespace

#include "TranslateControlsTest.moc"
