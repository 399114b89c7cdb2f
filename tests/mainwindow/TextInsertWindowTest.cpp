// Lettering and symbols through the window's own Insert items: a vector
// text typed in its dialog becomes a vector placement whose file reads back
// with the typed text; a QR code confirmed in its dialog is imported as a
// copper and drill placement whose files read back one hole per module; a
// double click on the text re-opens it and the edit replaces the placement.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"
#include "gerber/Drill.h"
#include "importers/TextDialogHooks.h"
#include "importers/ui/FormDataMatrixQRcode.h"
#include "importers/ui/FormVectorText.h"
#include "importers/ui/ImportersInstall.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskMouse.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/window/TextInsertWindow.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "toolpaths/JobSystem.h"

namespace text_insert_window_test {

using meridal::test::FilesSandbox;

// Runs act on the modal dialog of type T once it shows; gives up after a
// minute so that a dialog that never opens fails instead of hanging.
template <typename T> void OnDialog(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        auto* f = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!f && ++*tries < 3000)
            return;
        timer->stop();
        timer->deleteLater();
        if (f)
            act(f);
    });
    timer->start(20);
}

class TextInsertWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedEdit_ = meridal::DeskEditHooks();
        savedDis_ = DIS;
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        meridal::test::InstallEntryToolLoads();
        form = new TFormCNC;
        form->show();
        QCoreApplication::processEvents();
        meridal::ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
        meridal::ObjectLoaderHooks().MessageBox = [](const char* text, const char* caption,
                                                     uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        InstallCNCObjs();
        meridal::InstallImporters();
        meridal::InstallTextInsertWindow();
        if (DIS.DeskWidth < 5 || DIS.DeskHeight < 5) {
            DIS.DeskWidth = 10;
            DIS.DeskHeight = 8;
        }
        form->Mouse.popupX = 200;
        form->Mouse.popupY = 150;
    }
    void TearDown() override {
        UnInstallCNCObjs();
        delete form;
        meridal::TextDialogHooks() = {};
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::DeskEditHooks() = savedEdit_;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        DIS = savedDis_;
    }
    QAction* Item(const char* name) {
        QAction* a = form->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    meridal::DESK_EDIT_HOOKS savedEdit_;
    DRAW_INFO_STRUCT savedDis_;
};

TEST_F(TextInsertWindowTest, VectorTextIsPlacedAndEditedByDoubleClick) {
    bool seen = false;
    OnDialog<TFormVectorText>([&](TFormVectorText* d) {
        seen = true;
        d->TntRichEditText->setPlainText("Ab\n12");
        d->DrawVectorText(false);
        ASSERT_TRUE(d->TntSpeedButtonOK->isEnabled());
        d->TntSpeedButtonOK->click();
    });
    QAction* item = Item("VectorText1");
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(seen);
    ASSERT_EQ(cncObjs_Items, 1);
    CNCObj* obj = lpCNCObjs[0];
    ASSERT_TRUE(obj->Content && obj->Content->PNCClass);
    const TPNCClass* placed = obj->Content->PNCClass;
    EXPECT_EQ(placed->Text, u"Ab\r\n12");
    // The written file reads back on its own with the same text and strokes.
    TPNCClass again(placed->FileName);
    ASSERT_TRUE(again.LoadFromFile(placed->FileName));
    EXPECT_EQ(again.Text, u"Ab\r\n12");
    EXPECT_EQ(again.VFI.FontSize, VFIS.FontSize);

    // The double click's command opens the dialog on the text; the edit
    // replaces the placement.
    seen = false;
    OnDialog<TFormVectorText>([&](TFormVectorText* d) {
        seen = true;
        EXPECT_EQ(d->TntRichEditText->toPlainText(), "Ab\n12");
        d->TntRichEditText->setPlainText("Z");
        d->DrawVectorText(false);
        d->TntSpeedButtonOK->click();
    });
    ASSERT_TRUE(meridal::DeskEditHooks().EditVectorText);
    meridal::DeskEditHooks().EditVectorText(0);
    EXPECT_TRUE(seen);
    ASSERT_EQ(cncObjs_Items, 1);
    ASSERT_TRUE(lpCNCObjs[0]->Content && lpCNCObjs[0]->Content->PNCClass);
    EXPECT_EQ(lpCNCObjs[0]->Content->PNCClass->Text, u"Z");
}

TEST_F(TextInsertWindowTest, QrCodeIsImportedAsCopperAndHoles) {
    std::string drill;
    auto& hooks = meridal::TextDialogHooks();
    hooks.showDataMatrixQRcode =
        [&drill, show = hooks.showDataMatrixQRcode](meridal::DATAMATRIX_QR_INFO_STRUCT* info) {
            const bool ok = show(info);
            drill = info->ExcellonPath;
            return ok;
        };
    int modules = 0;
    OnDialog<TFormDataMatrixQRcode>([&](TFormDataMatrixQRcode* d) {
        EXPECT_TRUE(d->RadioButtonQRcode->isChecked());
        d->MemoText->setPlainText("abc");
        modules = d->Symbol().OutputModules(true);
        ASSERT_TRUE(d->ButtonOK->isEnabled());
        d->ButtonOK->click();
    });
    QAction* item = Item("QRcode1");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_GT(modules, 0);
    EXPECT_GE(cncObjs_Items, 1);
    ASSERT_FALSE(drill.empty());
    TDrill holes(drill.c_str(), 0);
    ASSERT_TRUE(holes.Open());
    EXPECT_TRUE(holes.Process(false));
    holes.Close();
    EXPECT_EQ(holes.Holes->count, modules);
    // The confirmed settings are remembered for the next insert and saved.
    EXPECT_STREQ(meridal::QRcode_Config.Message, "abc");
    EXPECT_EQ(meridal::QRcode_Config.SaveFlag, 1);
}

} // namespace text_insert_window_test
