// The vector text and the DataMatrix & QR dialogs offscreen: their limits,
// control rules, file naming and closing, and the symbol settings across a
// restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "foundation/Settings.h"
#include "importers/DataMatrixQR.h"
#include "importers/ui/FormDataMatrixQRcode.h"
#include "importers/ui/FormVectorText.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/tooltables_ui/UiTestApp.h"

namespace text_dialogs_test {

using namespace meridal;
namespace fs = std::filesystem;

class TextDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UiTestApp();
        savedDis_ = DIS;
        savedFont_ = VFIS;
        savedUnits_ = ModeUnits;
        ModeUnits = 0;
        DIS.DeskWidth = 10;
        DIS.DeskHeight = 8;
        VFIS = VECTOR_FONT_INFO_STRUCT{};
    }
    void TearDown() override {
        DIS = savedDis_;
        VFIS = savedFont_;
        ModeUnits = savedUnits_;
        DataMatrix_Config = DefaultDataMatrixQRConfig(0);
        QRcode_Config = DefaultDataMatrixQRConfig(1);
    }
    test::FilesSandbox box;
    DRAW_INFO_STRUCT savedDis_;
    VECTOR_FONT_INFO_STRUCT savedFont_;
    int32_t savedUnits_ = 0;
};

TEST_F(TextDialogsTest, VectorTextDialogKeepsItsValuesInRange) {
    const VECTOR_FONT_INFO_STRUCT given{7, 101, 7, -9, 5.0};
    const std::u16string initial = u"A\r\nB\rC";
    TFormVectorText d(nullptr, "", &given, &initial);
    EXPECT_EQ(VFIS.Italic, 6);
    EXPECT_EQ(VFIS.Width, 100);
    EXPECT_EQ(VFIS.LineSpacing, -8);
    EXPECT_EQ(VFIS.Spacing, 7);
    // Stored breaks show as one line break each.
    EXPECT_EQ(d.TntRichEditText->toPlainText(), "A\nB\nC");
    EXPECT_EQ(d.ComboBoxFontSize->currentText(), "5.0");
    d.ComboBoxFontSize->setEditText("0.5");
    EXPECT_EQ(VFIS.FontSize, 1);
    d.ComboBoxFontSize->setEditText("5000");
    EXPECT_EQ(VFIS.FontSize, 1000);
    // At size 1000 three lines are far larger than the desk: OK stays off.
    EXPECT_FALSE(d.TntSpeedButtonOK->isEnabled());
    d.ComboBoxFontSize->setEditText("5");
    EXPECT_TRUE(d.TntSpeedButtonOK->isEnabled());
    // A size typed and ended with Enter is taken; the list of sizes stays as it is.
    d.ComboBoxFontSize->setEditText("12.5");
    QTest::keyClick(d.ComboBoxFontSize->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(VFIS.FontSize, 12.5);
    EXPECT_EQ(d.ComboBoxFontSize->count(), 28);
    EXPECT_EQ(d.ComboBoxFontSize->findText("12.5"), -1);
    d.ComboBoxFontSize->setEditText("5");
    // A step beyond its limit is refused and its button disabled.
    for (int i = 0; i < 100; ++i)
        d.SpeedButtonItalicMinus->click();
    EXPECT_EQ(VFIS.Italic, 80);
    EXPECT_FALSE(d.SpeedButtonItalicMinus->isEnabled());
    EXPECT_TRUE(d.SpeedButtonItalicPlus->isEnabled());
    // The preview pen is the insulation tool's width in preview pixels.
    DIS.ToolWidth2 = 8;
    d.DrawVectorText(false);
    EXPECT_EQ(d.PreviewPenWidth(), static_cast<int>(std::floor(8 * 8.2 / d.State().Scale + 0.5)));
    EXPECT_FALSE(d.PreviewLines().empty());
    // Without a text OK writes nothing.
    d.TntRichEditText->clear();
    EXPECT_FALSE(d.DrawVectorText(true));
    EXPECT_FALSE(d.TntSpeedButtonOK->isEnabled());
}

// The eight step buttons show pictures, not text, and no two show the same.
TEST_F(TextDialogsTest, VectorTextStepButtonsShowTheirOwnPictures) {
    TFormVectorText d(nullptr, "", nullptr, nullptr);
    QToolButton* const buttons[] = {
        d.SpeedButtonItalicPlus,  d.SpeedButtonItalicMinus,    d.SpeedButtonWidthMinus,
        d.SpeedButtonWidthPlus,   d.SpeedButtonSpaceMinus,     d.SpeedButtonSpacePlus,
        d.SpeedButtonLineSpaceMinus, d.SpeedButtonLineSpacePlus};
    std::vector<QImage> seen;
    for (QToolButton* b : buttons) {
        ASSERT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        const QImage img = b->icon().pixmap(b->iconSize()).toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << b->objectName().toStdString();
        for (const QImage& other : seen)
            EXPECT_NE(img, other) << b->objectName().toStdString();
        seen.push_back(img);
    }
}

// The dialog's control rules, one case each.
TEST_F(TextDialogsTest, SymbolDialogControlRules) {
    DATAMATRIX_QR_INFO_STRUCT info;
    info.Config = DefaultDataMatrixQRConfig(1);
    TFormDataMatrixQRcode d(nullptr, &info);
    // QR selected: the DataMatrix group is off, yet its lists still feed the record.
    EXPECT_TRUE(d.RadioButtonQRcode->isChecked());
    EXPECT_FALSE(d.GroupBoxDataMatrix->isEnabled());
    EXPECT_EQ(info.Config.DataMatrixSymbol, kDataMatrixDefaultSize);
    // The last layer cannot be unchecked: the other one takes over.
    d.CheckBoxBottom->setChecked(false);
    d.CheckBoxTop->click();
    EXPECT_FALSE(d.CheckBoxTop->isChecked());
    EXPECT_TRUE(d.CheckBoxBottom->isChecked());
    // The same for the outputs; the hole field follows Excellon.
    d.CheckBoxGerber->click();
    EXPECT_FALSE(d.EditHole->isEnabled() == false);
    d.CheckBoxExcellon->click();
    EXPECT_TRUE(d.CheckBoxGerber->isChecked());
    EXPECT_FALSE(d.EditHole->isEnabled());
    // Rotation: 400 degrees stays, 4000 degrees becomes 0.
    d.EditRotate->setText("400");
    EXPECT_NEAR(info.Config.Rotate, 400 * M_PI / 180, 1e-12);
    d.EditRotate->setText("4000");
    EXPECT_EQ(info.Config.Rotate, 0);
    // Switching the type makes a DataMatrix while the record stays a QR record.
    d.RadioButtonDataMatrix->setChecked(true);
    EXPECT_TRUE(d.GroupBoxDataMatrix->isEnabled());
    EXPECT_EQ(d.Symbol().Rows, 12);
    EXPECT_EQ(info.Config.Mode, 1);
    // A pitch that is no number reads as the least pitch.
    d.EditPitch->setText("abc");
    d.Encode();
    EXPECT_DOUBLE_EQ(info.Config.PixelSize, 0.001);
    // 300 characters do not fit a 10x10 DataMatrix: no symbol, OK off.
    d.ComboBoxFormat->setCurrentIndex(GetDataMatrixSymbolFromName("10x10"));
    d.MemoText->setPlainText(QString(300, 'x'));
    EXPECT_EQ(d.Symbol().Count, 0);
    EXPECT_FALSE(d.ButtonOK->isEnabled());
    EXPECT_FALSE(d.ButtonCopy->isEnabled());
    QImage preview(300, 300, QImage::Format_RGB32);
    QPainter p(&preview);
    d.PaintPreview(p, 300, 300);
    p.end();
    int ink = 0;
    for (int y = 20; y < 45; ++y)
        for (int x = 20; x < 300; ++x)
            ink += preview.pixel(x, y) != QColor(Qt::white).rgb();
    EXPECT_GT(ink, 50) << "the error text is drawn";
}

// Written file names come from the text: the tick count in hexadecimal for
// an empty text, the first 31 characters otherwise.
TEST_F(TextDialogsTest, SymbolFilesAreNamedAfterTheText) {
    const struct {
        QString text;
        std::string stem; // empty: hexadecimal digits
    } cases[] = {{"", ""}, {QString(40, 'q'), std::string(31, 'q')}, {"a/b", "a-b"}};
    for (const auto& c : cases) {
        DATAMATRIX_QR_INFO_STRUCT info;
        info.Config = DefaultDataMatrixQRConfig(1);
        TFormDataMatrixQRcode d(nullptr, &info);
        d.MemoText->setPlainText(c.text);
        d.ButtonOK->click();
        ASSERT_TRUE(d.Result()) << d.LabelError->text().toStdString();
        const std::string stem = fs::path(info.GerberPath).stem().string();
        if (c.stem.empty())
            EXPECT_EQ(stem.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stem;
        else
            EXPECT_EQ(stem, c.stem);
        EXPECT_TRUE(fs::exists(info.GerberPath));
        EXPECT_TRUE(fs::exists(info.ExcellonPath));
        EXPECT_EQ(fs::path(info.ExcellonPath).extension(), ".NCD");
        EXPECT_EQ(info.Columns, info.Rows);
        EXPECT_NEAR(info.ExtentX, (info.Columns - 1) * info.Config.PixelSize, 1e-12);
    }
}

// The automatic flag closes the dialog confirmed with its files written; a
// file that cannot be written keeps the result false.
TEST_F(TextDialogsTest, AutomaticCloseAndClipboardPicture) {
    DATAMATRIX_QR_INFO_STRUCT info;
    info.Config = DefaultDataMatrixQRConfig(1);
    std::snprintf(info.Config.Message, sizeof info.Config.Message, "abc");
    info.Automatic = true;
    EXPECT_TRUE(ShowFormDataMatrixQRcode(nullptr, &info));
    EXPECT_TRUE(fs::exists(info.GerberPath));
    EXPECT_EQ(info.Config.SaveFlag, 1);

    info.Automatic = false;
    TFormDataMatrixQRcode d(nullptr, &info);
    DataMatrixQRcodeClipboardBitmapScale = 8;
    d.ButtonCopy->click();
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(168, 168));
    // Top-left finder module dark: black in a positive picture.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(Qt::black));
    EXPECT_EQ(d.SymbolImage(100).width(), 21 * 32);
}

// A file that cannot be written is named and keeps the dialog open, so the
// caller never imports a file that is not there; automatic mode gives false.
TEST_F(TextDialogsTest, SymbolWriteFailureKeepsTheDialogOpen) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 64;
    DATAMATRIX_QR_INFO_STRUCT info;
    info.Config = DefaultDataMatrixQRConfig(1);
    TFormDataMatrixQRcode d(nullptr, &info);
    d.show();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    d.ButtonOK->click();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(d.Result());
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.LabelError->text().contains(".GBR")) << d.LabelError->text().toStdString();
    EXPECT_EQ(info.Config.SaveFlag, 0);
    d.ButtonOK->click();
    EXPECT_TRUE(d.Result());
}

TEST_F(TextDialogsTest, ConfirmedSymbolSettingsSurviveARestart) {
    QRcode_Config.Rotate = 400 * M_PI / 180;
    QRcode_Config.PixelSize = 0.05;
    std::snprintf(QRcode_Config.Message, sizeof QRcode_Config.Message, "line 1\nline 2");
    QRcode_Config.Gerber = false;
    DataMatrix_Config.DataMatrixSymbol = 3;
    // Unconfirmed records are not written.
    SaveQataMatrixQR_INI();
    DATAMATRIX_QR_CONFIG_STRUCT fresh = DefaultDataMatrixQRConfig(1);
    ReadQataMatrixQR_INI("QRcode", fresh);
    EXPECT_DOUBLE_EQ(fresh.PixelSize, 0.0394);
    QRcode_Config.SaveFlag = DataMatrix_Config.SaveFlag = 1;
    SaveQataMatrixQR_INI();
    QRcode_Config = DefaultDataMatrixQRConfig(1);
    DataMatrix_Config = DefaultDataMatrixQRConfig(0);
    ReadQataMatrixQR_INI();
    EXPECT_NEAR(QRcode_Config.Rotate, 400 * M_PI / 180, 1e-6);
    EXPECT_DOUBLE_EQ(QRcode_Config.PixelSize, 0.05);
    EXPECT_STREQ(QRcode_Config.Message, "line 1\nline 2");
    EXPECT_FALSE(QRcode_Config.Gerber);
    EXPECT_EQ(DataMatrix_Config.DataMatrixSymbol, 3);
}

} // namespace text_dialogs_test
