// The program as a user starts it, twice: the splash at start hides on the
// heartbeat, Help > About opens the about box and the machine's stop closes
// it, the Calc button opens the calculator, and its text survives the
// restart while its angle unit starts again as degrees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

class NoticesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridal-notices-XXXXXX";
        root = mkdtemp(pattern);
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/prog' '" + root + "/home' '" + root +
                               "/run' && chmod 700 '" + root + "/run'")
                                  .c_str()),
                  0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + root + "'").c_str()); }

    // The helper's stdout lines.
    QStringList Run(const QString& calcLine) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", QString::fromStdString(root + "/home"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/home/.local/share"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/home/.config"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/run"));
        env.insert("MERIDAL_TEST_PROGRAM", QString::fromStdString(root + "/prog"));
        if (!calcLine.isEmpty())
            env.insert("MERIDAL_TEST_CALC_LINE", calcLine);
        p.setProcessEnvironment(env);
        p.start(NOTICES_HELPER, {});
        EXPECT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return out.split('\n', Qt::SkipEmptyParts);
    }

    std::string root;
};

TEST_F(NoticesEndToEnd, SplashAboutAndCalculatorAcrossARestart) {
    const QStringList first = Run("12*2");
    const QStringList expectedFirst = {
        "splash shown", "splash hidden",     "about open", "about closed",
        "calc open",    "calc unit degrees", "calc text ", "calc typed 12*2\\n = 24\\n\\n",
        "exit 0"};
    for (const QString& line : expectedFirst)
        EXPECT_TRUE(first.contains(line)) << line.toStdString() << "\n"
                                          << first.join('\n').toStdString();
    EXPECT_LT(first.indexOf("splash hidden"), first.indexOf("about open"));

    const QStringList second = Run({});
    for (const QString& line :
         {QStringLiteral("splash shown"), QStringLiteral("splash hidden"),
          QStringLiteral("calc unit degrees"), QStringLiteral("calc text 12*2\\n = 24\\n\\n"),
          QStringLiteral("exit 0")})
        EXPECT_TRUE(second.contains(line)) << line.toStdString() << "\n"
                                           << second.join('\n').toStdString();
}

// A settings file of bytes no text holds: the start says which file, which
// line and why, keeps it beside the new one, and runs with the defaults.
TEST_F(NoticesEndToEnd, ADamagedSettingsFileIsNamedAndKeptAtStart) {
    const std::string ini = root + "/prog/Meridal.INI";
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const char bytes[] = "[SettingsMERIDAL]\r\nDumpTTY=0\r\n\x03\xfe\x00\x10";
        std::fwrite(bytes, 1, sizeof bytes - 1, f);
        std::fclose(f);
    }
    const QStringList out = Run({});
    const QString told =
        QString::fromStdString("ask Meridal -> Warning!|The settings file '" + ini +
                               "' is damaged (line 3: it holds the byte 0x03, "
                               "which no text holds).");
    EXPECT_TRUE(out.contains(told)) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains(QString::fromStdString("It is kept as '" + ini +
                                                    ".damaged'; Meridal starts with its default "
                                                    "settings.")))
        << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("exit 0")) << out.join('\n').toStdString();
    std::FILE* kept = std::fopen((ini + ".damaged").c_str(), "rb");
    ASSERT_NE(kept, nullptr);
    std::fclose(kept);
}

// A settings file a hand edited: a number with letters after it, a section
// given twice. The start names the file and each line, and reads the
// default in the number's place.
TEST_F(NoticesEndToEnd, SettingsNotReadAsWrittenAreNamedAtStart) {
    const std::string ini = root + "/prog/Meridal.INI";
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The start may add keys at the end of a section before it reads:
        // the lines looked at come first.
        const char bytes[] = "[TTS]\rDepth=0\r[tts]\rMessages=1\r"
                             "[SettingsMERIDAL]\rCutTool[mil]=50abc\r";
        std::fwrite(bytes, 1, sizeof bytes - 1, f);
        std::fclose(f);
    }
    const QStringList out = Run({});
    EXPECT_TRUE(out.contains(QString::fromStdString(
        "ask Meridal -> Warning!|The settings file '" + ini + "' is not read as it is written:")))
        << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("line 3: section [TTS] is given again (first on line 1); "
                             "the keys under it are not read"))
        << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("line 6: [SettingsMERIDAL] CutTool[mil] '50abc' is not a number; "
                             "the default is used"))
        << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("exit 0")) << out.join('\n').toStdString();
}

} // namespace
