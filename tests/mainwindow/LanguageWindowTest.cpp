// The program in both languages: the three language files in their built-in
// form and complete, every key of the component list naming a control that
// exists, every form of the program known to the test, and on a real X
// server the whole program in Japanese through File > Language and back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "project/CNCObj.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FormRegistry.h"
#include "tests/mainwindow/ScreenshotCheck.h"

namespace language_window_test {

using meridal::test::AllForms;

const QString kSourceRoot = QStringLiteral(TEST_DATA_ROOT "/../..");

QByteArray ReadLangFile(const char* name) {
    QFile f(kSourceRoot + "/resources/lang/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The lines of a language file, its leading marks removed; the name=value
// pairs in file order.
struct LangLines {
    std::vector<std::pair<QString, QString>> pairs;
    std::map<QString, QString> byName;
};

LangLines Parse(const QByteArray& bytes) {
    QStringDecoder decode(QStringConverter::Utf16LE);
    QString text = decode(bytes);
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    LangLines out;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        out.pairs.emplace_back(line.left(eq), line.mid(eq + 1));
        out.byName.emplace(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

bool IsFormId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^\\[\\d\\d\\.\\d\\d\\d[THM]\\]$"));
    return re.match(id).hasMatch();
}

// The form texts the code asks for by id, with the English it gives.
std::map<QString, QString> FormIdsAskedByCode() {
    std::map<QString, QString> out;
    // An id and its English, or a dialog's and a frame's id and their English.
    static const QRegularExpression re(QStringLiteral(
        "\"(\\[\\d\\d\\.\\d\\d\\d[A-Z]?\\])\",\\s*(?:\"(\\[\\d\\d\\.\\d\\d\\d[A-Z]?\\])\",\\s*)?"
        "\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const char* folder : {"editing", "foundation", "gerber", "importers", "importui", "machine",
                               "mainwindow", "odb", "output", "tooltables"}) {
        QDirIterator it(kSourceRoot + "/" + folder, {QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = re.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                for (int id : {1, 2})
                    if (!hit.captured(id).isEmpty())
                        out[hit.captured(id)] =
                            hit.captured(3).replace(QLatin1String("\\\""), QLatin1String("\""));
            }
        }
    }
    return out;
}

TEST(LanguageFiles, AreUtf16WithCrLfAndTheirMarks) {
    const struct {
        const char* name;
        QByteArray start; // the marks and what follows them
    } files[] = {
        {"COMPId.LANG", QByteArray("\xFF\xFE\xFF\xFE\xFF\xFET\0", 8)},
        {"MERIDAL_LANG_EN.TXT", QByteArray("\xFF\xFE\r\0\n\0[\0", 8)},
        {"MERIDAL_LANG_JP.TXT", QByteArray("\xFF\xFE\r\0\n\0[\0", 8)},
    };
    for (const auto& f : files) {
        const QByteArray bytes = ReadLangFile(f.name);
        ASSERT_EQ(bytes.size() % 2, 0) << f.name;
        EXPECT_TRUE(bytes.startsWith(f.start)) << f.name;
        // Every line ends with CR LF: no lone CR or LF, and a final line end.
        QStringDecoder decode(QStringConverter::Utf16LE);
        const QString text = decode(bytes);
        EXPECT_FALSE(decode.hasError()) << f.name;
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n"))) << f.name;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\r')) {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) << f.name << i;
            }
            if (text[i] == QLatin1Char('\n')) {
                EXPECT_TRUE(i > 0 && text[i - 1] == QLatin1Char('\r')) << f.name << i;
            }
        }
    }
}

TEST(LanguageFiles, EveryIdHasItsEnglishAndItsJapaneseText) {
    const LangLines comp = Parse(ReadLangFile("COMPId.LANG"));
    const LangLines en = Parse(ReadLangFile("MERIDAL_LANG_EN.TXT"));
    const LangLines jp = Parse(ReadLangFile("MERIDAL_LANG_JP.TXT"));
    ASSERT_GT(comp.pairs.size(), 900u) << "every form's controls are listed";

    // The component list: "<class>.<control>.Txt|Hint=[NN.NNNk]", the kind
    // letter H exactly for hints, each key and each id once.
    static const QRegularExpression key(QStringLiteral("^T\\w+\\.\\w+\\.(Txt|Hint)$"));
    std::set<QString> ids;
    for (const auto& [name, id] : comp.pairs) {
        const auto m = key.match(name);
        EXPECT_TRUE(m.hasMatch()) << name.toStdString();
        EXPECT_TRUE(IsFormId(id)) << name.toStdString() << " " << id.toStdString();
        EXPECT_EQ(m.captured(1) == QLatin1String("Hint"), id.endsWith(QLatin1String("H]")))
            << name.toStdString();
        EXPECT_TRUE(ids.insert(id).second) << "id given twice: " << id.toStdString();
        EXPECT_TRUE(en.byName.count(id)) << "no English text for " << id.toStdString();
    }
    EXPECT_EQ(comp.byName.size(), comp.pairs.size()) << "a key is listed twice";

    // The language files: sorted by id, form texts before code texts; the
    // same ids in both; a Japanese text keeps the English one's placeholders.
    for (const LangLines* file : {&en, &jp}) {
        for (size_t i = 1; i < file->pairs.size(); ++i) {
            const QString& a = file->pairs[i - 1].first;
            const QString& b = file->pairs[i].first;
            const bool aCode = a.startsWith(QLatin1String("[S"));
            const bool bCode = b.startsWith(QLatin1String("[S"));
            EXPECT_TRUE(aCode < bCode || (aCode == bCode && a < b))
                << a.toStdString() << " before " << b.toStdString();
        }
        EXPECT_EQ(file->byName.size(), file->pairs.size()) << "an id is listed twice";
    }
    for (const auto& [id, english] : en.byName) {
        const auto j = jp.byName.find(id);
        if (j == jp.byName.end()) {
            ADD_FAILURE() << "no Japanese text for " << id.toStdString() << " "
                          << english.toStdString();
            continue;
        }
        EXPECT_FALSE(j->second.trimmed().isEmpty() && !english.trimmed().isEmpty())
            << id.toStdString();
        QString a, b;
        GetFormatString(english, &a, 120);
        GetFormatString(j->second, &b, 120);
        EXPECT_EQ(a, b) << "placeholders of " << id.toStdString();
    }
    for (const auto& [id, text] : jp.byName)
        if (IsFormId(id)) {
            EXPECT_TRUE(en.byName.count(id)) << "Japanese text without English: " << id.toStdString();
        }

    // The form texts the code asks for by id are in the files, with the
    // English the code falls back to.
    for (const auto& [id, english] : FormIdsAskedByCode()) {
        EXPECT_TRUE(IsFormId(id)) << "not a form text id: " << id.toStdString();
        const auto e = en.byName.find(id);
        if (e == en.byName.end()) {
            ADD_FAILURE() << "the code asks for " << id.toStdString() << " the files lack";
            continue;
        }
        EXPECT_EQ(e->second, english) << id.toStdString();
    }
}

// The program's shared state as a fresh start has it, the lists loaded in
// the language code.
class LanguageForms : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetHandOver();
        fDisableTranslateControls = false;
        std::strcpy(szLangPrefix, "EN");
        ASSERT_TRUE(InstallTntFormList());
        ASSERT_GT(meridal::TntListLines(true), 0);
        InstallCNCObjs();
    }
    void TearDown() override {
        for (QWidget* w : opened_)
            delete w;
        opened_.clear();
        delete form;
        form = nullptr;
        UnInstallCNCObjs();
        std::strcpy(szLangPrefix, "EN");
        InstallTntFormList();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetSettingsRows();
    }
    void BuildMainWindow() {
        form = new TFormCNC;
        form->resize(1366, 768 - 40);
    }
    // Every registered form, built over the main window.
    std::vector<std::pair<std::string, QWidget*>> OpenEveryForm(bool show) {
        std::vector<std::pair<std::string, QWidget*>> out;
        for (const auto& f : AllForms()) {
            QWidget* w = f.make(form);
            opened_.push_back(w);
            if (show) {
                w->show();
                QCoreApplication::processEvents();
            }
            out.emplace_back(f.className, w);
        }
        return out;
    }
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<QWidget*> opened_;
};

TEST(LanguageFormList, HoldsEveryFormOfTheProgram) {
    std::set<std::string> registered;
    for (const auto& f : AllForms())
        EXPECT_TRUE(registered.insert(f.className).second) << f.className << " twice";
    for (const std::string& c : meridal::test::FormsOutsideTheRegistry())
        registered.insert(c);
    const std::set<std::string> declared = meridal::test::DeclaredFormClasses(kSourceRoot);
    ASSERT_GT(declared.size(), 50u);
    for (const std::string& c : declared)
        EXPECT_TRUE(registered.count(c)) << c << " is no form the language tests open";
    for (const std::string& c : registered)
        EXPECT_TRUE(declared.count(c)) << c << " is no form of the program any more";
}

// The key of every control a form shows a text or a hint on.
void CollectKeys(QObject* root, std::set<QString>* keys) {
    for (const auto& c : meridal::TranslatableControls(root)) {
        if (c.control->objectName().isEmpty())
            continue;
        if (c.text)
            keys->insert(meridal::TranslationKey(c.ownerClass, c.control, "Txt"));
        if (c.hint)
            keys->insert(meridal::TranslationKey(c.ownerClass, c.control, "Hint"));
    }
}

TEST_F(LanguageForms, EveryKeyOfTheComponentListNamesAControlThatExists) {
    BuildMainWindow();
    std::set<QString> keys;
    CollectKeys(form, &keys);
    for (const auto& [name, w] : OpenEveryForm(false))
        CollectKeys(w, &keys);
    const LangLines comp = Parse(ReadLangFile("COMPId.LANG"));
    for (const auto& [key, id] : comp.pairs)
        EXPECT_TRUE(keys.count(key)) << key.toStdString() << " names no control";
}

// Writes every control's texts of every form for the language files'
// generator (scripts/lang-forms.py); runs only when asked for.
TEST_F(LanguageForms, DumpFormTexts) {
    const char* path = std::getenv("MERIDAL_DUMP_FORM_TEXTS");
    if (!path)
        GTEST_SKIP() << "set MERIDAL_DUMP_FORM_TEXTS to a file to write";
    QFile out(QString::fromLocal8Bit(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream s(&out);
    const auto line = [&s](const QByteArray& owner, const QObject* c, const char* kind,
                           const QString& text) {
        QString t = text;
        t.replace(QLatin1Char('\n'), QLatin1Char('|')).replace(QLatin1Char('\t'), ' ');
        s << owner << '\t' << c->objectName() << '\t' << kind << '\t'
          << c->metaObject()->className() << '\t' << t << '\n';
    };
    const auto menu = [](const QObject* c) {
        return qobject_cast<const QAction*>(c) || qobject_cast<const QMenu*>(c);
    };
    // A named control's text as the translation first meets it: the designed
    // text, before the code adds units or values to it.
    std::set<QString> seen;
    meridal::WatchTranslation([&](const meridal::TranslatableControl& c) {
        if (c.control->objectName().isEmpty())
            return;
        if (c.text && seen.insert(meridal::TranslationKey(c.ownerClass, c.control, "Txt")).second)
            line(c.ownerClass, c.control, menu(c.control) ? "M" : "T", meridal::ShownText(c.control));
        if (c.hint && seen.insert(meridal::TranslationKey(c.ownerClass, c.control, "Hint")).second)
            line(c.ownerClass, c.control, "H", meridal::ShownHint(c.control));
    });
    BuildMainWindow();
    std::vector<QObject*> roots{form};
    for (const auto& [name, w] : OpenEveryForm(false))
        roots.push_back(w);
    meridal::WatchTranslation(nullptr);
    // What no translation met: controls without a name, and named ones no
    // walk reached.
    for (QObject* root : roots)
        for (const auto& c : meridal::TranslatableControls(root)) {
            if (c.text && !seen.count(meridal::TranslationKey(c.ownerClass, c.control, "Txt")))
                line(c.ownerClass, c.control, menu(c.control) ? "M" : "T",
                     meridal::ShownText(c.control));
            if (c.hint && !seen.count(meridal::TranslationKey(c.ownerClass, c.control, "Hint")))
                line(c.ownerClass, c.control, "H", meridal::ShownHint(c.control));
        }
}

// The ASCII words the Japanese texts keep as they are (units, codes, file
// kinds, names): a shown text with any other word of two letters or more is
// left in English.
std::set<QString> KeptWords() {
    std::set<QString> out;
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{2,}\\b"));
    for (const auto& [id, text] : Parse(ReadLangFile("MERIDAL_LANG_JP.TXT")).pairs)
        for (auto m = word.globalMatch(text); m.hasNext();)
            out.insert(m.next().captured(0).toLower());
    // The kinds of the files the forms are opened over.
    for (const char* kind : {"zip", "dxf", "drl", "bmp", "gbr", "plt", "txt", "mpf"})
        out.insert(QString::fromLatin1(kind));
    return out;
}

QString EnglishWordIn(const QString& text, const std::set<QString>& kept) {
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{2,}\\b"));
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (auto m = word.globalMatch(plain); m.hasNext();) {
        const QString w = m.next().captured(0);
        if (!kept.count(w.toLower()))
            return w;
    }
    return {};
}

// Texts the code composes at run time from its own texts ([Snnn]) and values
// (versions, counts, file names, units): by "<owner>.<control>", or by the
// start of the text for a control without a name. Their language follows the
// code texts, not the component list.
bool ComposedByCode(const meridal::TranslatableControl& c, const QString& text) {
    static const std::set<std::string> named = {
        "LabelRelease", "LabelFirmware", "LabelVersion",
        "TFormCAM350.FormCAM350", "TFormCAM350.LabelInfo",
        "TFormDrillToolTable.TntLabelDefaultRouter", "TFormDrillToolTable.TntLabelSpotDrillInfo",
        "TFormImportExcellon.LabelReading", "TFormVectorText.LabelInfo",
        "TFormWarmUp.LabelSpindleOnTime", "TFormPrn.LabelPrinterInfo",
        "TFormCloning.TntLabelInfoObjects", "TFormBitmapImport.TntLabelError",
        "TFormFilterPNP.TntLabelCount", "TFormFilterPNP.TntLabelU1", "TFormFilterPNP.TntLabelU2",
        "TFormFilterPNP.TntLabelU3", "TFormMachinePortMsg.TntLabelMessage",
        "TFormMdCNCQOLVFirmwareUpdate.FormMdCNCQOLVFirmwareUpdate",
        "TFormControlATC.TntLabelSpeedRPM", "TFormControlATC.TntLabelFeedRate",
        "TFormControlATC.TntLabelPlungeRate", "TFormControlATC.TntLabelPeckStep",
        "TFormControlATC.TntLabelPenetrationDepth", "TFormDepthControlDC4080.TntLabelComment",
        "TFormDepthControlDC4080.TntLabelPenetrationDepth",
        "TFormToolsATC.TntSpeedButtonToolSetup", "TFormOutput.TntSpeedButtonToolSetup",
        "TFormInsulation.TntLabelIPD_Min", "TFormInsulation.TntLabelIPD_Max",
        "TFormToolsATC.TntLabelFeedRate", "TFormToolsATC.TntLabelPlungeRate",
        "TFormToolsATC.TntLabelPenetrationDepth", "TFormInsulation.TntLabelPenetrationDepth",
        "TFormRubout.TntLabelPenetrationDepth", "TFormOutput.TntLabelFeed",
        "TFormOutput.TntLabelPlunge", "TFormOutput.TntLabelDepth", "TFormOutput.TntLabelPeckStep"};
    const std::string name = c.control->objectName().toStdString();
    if (named.count(c.ownerClass.toStdString() + "." + name) || named.count(name))
        return true;
    return name.empty() && (text.startsWith(QLatin1String("The dispenser settings")) ||
                            text.startsWith(QLatin1String("Origin ")));
}

// "<owner>.<control>: <text>" of every text and hint under root that is
// still English.
std::vector<std::string> EnglishLeft(QObject* root, const std::set<QString>& kept) {
    std::vector<std::string> out;
    for (const auto& c : meridal::TranslatableControls(root)) {
        const auto check = [&](const char* kind, const QString& text) {
            if (const QString w = EnglishWordIn(text, kept); !w.isEmpty())
                out.push_back(c.ownerClass.toStdString() + "." +
                              c.control->objectName().toStdString() + " [" +
                              c.control->metaObject()->className() + "] " + kind + ": \"" +
                              text.toStdString() + "\" (" + w.toStdString() + ")");
        };
        if (c.text && !ComposedByCode(c, meridal::ShownText(c.control)))
            check("text", meridal::ShownText(c.control));
        if (c.hint)
            check("hint", meridal::ShownHint(c.control));
    }
    return out;
}

// Every keyed control's text and hint under root, by key.
std::map<QString, QString> KeyedTexts(QObject* root) {
    std::map<QString, QString> out;
    for (const auto& c : meridal::TranslatableControls(root)) {
        if (c.control->objectName().isEmpty())
            continue;
        if (c.text)
            out.emplace(meridal::TranslationKey(c.ownerClass, c.control, "Txt"),
                        meridal::ShownText(c.control));
        if (c.hint)
            out.emplace(meridal::TranslationKey(c.ownerClass, c.control, "Hint"),
                        meridal::ShownHint(c.control));
    }
    return out;
}

class OnAnXServerLanguage : public LanguageForms {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a real X server (the test command runs it on Xvfb)";
        LanguageForms::SetUp();
        InstallSetupBindings(); // the language menu's items, as the program's entry binds them
    }
    // A language chosen as the user does: File > Language > the language.
    void Choose(const char* item) {
        QAction* language = form->findChild<QAction*>(QStringLiteral("Language1"));
        ASSERT_NE(language, nullptr);
        ASSERT_TRUE(language->isVisible() && language->isEnabled());
        ASSERT_NE(language->menu(), nullptr);
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(language->menu()->actions().contains(a));
        a->trigger();
        QCoreApplication::processEvents();
    }
};

TEST_F(OnAnXServerLanguage, JapaneseReachesEveryWindowAndEnglishComesBack) {
    BuildMainWindow();
    form->show();
    QCoreApplication::processEvents();
    const std::map<QString, QString> english = KeyedTexts(form);
    const LangLines comp = Parse(ReadLangFile("COMPId.LANG"));
    const LangLines en = Parse(ReadLangFile("MERIDAL_LANG_EN.TXT"));
    const std::set<QString> kept = KeptWords();

    ASSERT_NO_FATAL_FAILURE(Choose("Japanese1"));
    ASSERT_TRUE(IsLanguage("JP"));
    for (const std::string& left : EnglishLeft(form, kept))
        ADD_FAILURE() << "main window in English: " << left;
    // Every form and dialog of the program opens in Japanese.
    const auto forms = OpenEveryForm(true);
    for (const auto& [name, w] : forms)
        for (const std::string& left : EnglishLeft(w, kept))
            ADD_FAILURE() << name << " in English: " << left;
    // The fixed lists of the dialogs on the ordinary roads read in Japanese too.
    const std::set<std::string> lists = {
        "TFormInsulation.ComboBoxIPD_Size", "TFormInsulation.TntComboBoxArcprecision",
        "TFormInsulation.TntComboBoxCornerPrecision", "TFormRubout.ComboBoxRuboutType",
        "TFormRubout.ComboBoxSerpentine", "TFormRubout.ComboBoxToolOverlap",
        "TFormMarkers.ComboBoxType"};
    std::set<std::string> seen;
    for (const auto& [name, w] : forms)
        for (const QComboBox* box : w->findChildren<QComboBox*>()) {
            const std::string key = name + "." + box->objectName().toStdString();
            if (!lists.count(key))
                continue;
            seen.insert(key);
            for (int i = 0; i < box->count(); ++i)
                if (const QString e = EnglishWordIn(box->itemText(i), kept); !e.isEmpty())
                    ADD_FAILURE() << key << " row in English: " << box->itemText(i).toStdString();
        }
    EXPECT_EQ(seen, lists);

    // Back to English: the main window and every open form show the English
    // texts again.
    ASSERT_NO_FATAL_FAILURE(Choose("English1"));
    // (The forms opened since are checked against the English file below.)
    const std::map<QString, QString> back = KeyedTexts(form);
    for (const auto& [key, text] : english) {
        const auto now = back.find(key);
        EXPECT_TRUE(now != back.end() && now->second == text)
            << key.toStdString() << ": \"" << text.toStdString() << "\"";
    }
    for (const auto& [name, w] : forms)
        for (const auto& [key, text] : KeyedTexts(w)) {
            const auto id = comp.byName.find(key);
            if (id == comp.byName.end())
                continue;
            QString designed = en.byName.at(id->second);
            designed.replace(QLatin1Char('|'), QLatin1Char('\n'));
            EXPECT_EQ(text, designed) << name << " " << key.toStdString();
        }
}

// A start in Japanese: the controls the window builds late in its
// construction (the state buttons, the drive panels) are translated too.
TEST_F(LanguageForms, AWindowStartedInJapaneseShowsNoEnglish) {
    meridal::test::FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nLanguage=JP\r\n");
    BuildMainWindow();
    ASSERT_TRUE(IsLanguage("JP"));
    for (const std::string& left : EnglishLeft(form, KeptWords()))
        ADD_FAILURE() << "main window in English: " << left;
}

// Controls under w outside it or with a caption cut short.
std::set<std::string> Squeezed(QWidget* w) {
    std::set<std::string> out;
    for (const std::string& c : meridal::test::ControlsOutside(w, w->rect()))
        out.insert("outside: " + c);
    for (const std::string& c : meridal::test::CutCaptions(w)) {
        // The caption itself differs by language: the control's name counts.
        out.insert("cut: " + c.substr(0, c.find(' ')));
    }
    return out;
}

// What a Japanese user sees first: the main window and dialogs at 1366 x
// 768, no control pushed out of its window and no caption cut that the
// English texts leave whole.
TEST_F(OnAnXServerLanguage, JapaneseWindowsFitA1366x768Screen) {
    meridal::SetFullScreenClientSize(meridal::test::kSmallScreen.width(),
                                     meridal::test::kSmallScreen.height() - 40);
    BuildMainWindow();
    form->resize(meridal::test::kSmallScreenWindow);
    form->show();
    QCoreApplication::processEvents();
    const struct {
        const char* name;
        const char* file;
    } dialogs[] = {{"TFormSetup", "setup-ja"}, {"TFormGerberBrowser", "import-browser-ja"},
                   {"TFormInsulation", "insulation-tools-ja"}};
    const auto open = [this](const char* name) -> QWidget* {
        for (const auto& f : AllForms())
            if (std::string(f.className) == name) {
                QWidget* w = f.make(form);
                w->show();
                QCoreApplication::processEvents();
                return w;
            }
        return nullptr;
    };
    std::map<std::string, std::set<std::string>> english;
    english["main"] = Squeezed(form);
    for (const auto& d : dialogs) {
        std::unique_ptr<QWidget> w(open(d.name));
        ASSERT_NE(w, nullptr) << d.name;
        english[d.name] = Squeezed(w.get());
    }

    ASSERT_NO_FATAL_FAILURE(Choose("Japanese1"));
    QCoreApplication::processEvents();
    const auto expectNoWorse = [&](const std::string& name, QWidget* w) {
        for (const std::string& s : Squeezed(w))
            EXPECT_TRUE(english[name].count(s)) << name << " in Japanese, " << s;
    };
    expectNoWorse("main", form);
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "main-window-ja-1366x768"));
    for (const auto& d : dialogs) {
        std::unique_ptr<QWidget> w(open(d.name));
        ASSERT_NE(w, nullptr) << d.name;
        EXPECT_LE(w->width(), meridal::test::kSmallScreen.width()) << d.name;
        EXPECT_LE(w->height(), meridal::test::kSmallScreen.height()) << d.name;
        expectNoWorse(d.name, w.get());
        EXPECT_TRUE(meridal::test::SaveScreenshot(w.get(), d.file));
    }
    meridal::SetFullScreenClientSize(0, 0);
}

} // namespace language_window_test
