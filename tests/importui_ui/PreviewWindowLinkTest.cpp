// The preview window as the Gerber reader's dialogs get it through their
// hook, and the window's cursors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include "../importui/ImportUiTestUtil.h"
#include "UiTestApp.h"
#include "gerber/ui/GerberPreview.h"
#include "importui/ui/FormPaintView.h"
#include "importui/ui/PreviewWindowLink.h"
#include "foundation/ui/SurfaceCursors.h"

namespace preview_window_link_test {

using meridal::test::CountPixels;
using meridal::test::TempFile;

namespace {

QApplication* App() {
    return meridal::test::PreviewTestApp();
}

// Takes a window from the hook as a dialog would, lets it refuse one file and load another, and
// puts the shared hook back at the end.
TEST(PreviewWindowLink, DialogsGetTheRealWindowAndItsMessages) {
    App();
    const auto saved = meridal::GetGerberUiHooks().createPreview;
    meridal::InstallPreviewWindowLink();
    ASSERT_TRUE(meridal::GetGerberUiHooks().createPreview);
    QWidget panel;
    panel.resize(400, 300);
    QStatusBar status;
    for (int i = 0; i < 4; ++i)
        status.addWidget(new QLabel(&status));
    panel.show();
    {
        // The inner scope ends the window's life while the panel is still alive, so the last check
        // can see that its form has left the panel.
        auto window = meridal::GetGerberUiHooks().createPreview(&panel, &status);
        ASSERT_TRUE(window);
        auto* form = qobject_cast<TFormPaintView*>(window->Widget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->parentWidget(), &panel);

        TempFile junk("junk.gbr", "not a board file at all\n");
        EXPECT_EQ(window->Load(junk.path()), nullptr);
        window->PanToFit();
        window->Redraw();
        // The refused file must leave a visible message in the picture, not just a null result.
        EXPECT_GT(CountPixels(form->Picture(), meridal::test::Rgb(0x00FFFF)), 50);

        // Format 2.4 in inches reads 10000 as 1.0, so this flashes a 0.5 inch circle at (1, 1). At
        // 100 dots per inch it is 50 dots wide, hence the limit of 50 below.
        TempFile pad("pad.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.5*%\nD10*\nX10000Y10000D03*\nM02*\n");
        auto view = window->Load(pad.path());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Resolution(), 100);
        EXPECT_GT(view->ExtentX(), 50); // the pad and the converter's border, dots
        // The window gets a plain pointer while the test keeps the view, so the view is removed
        // before it is destroyed.
        window->Add(view.get(), 0);
        EXPECT_EQ(form->Count(), 1);
        window->Remove(view.get());
        EXPECT_EQ(form->Count(), 0);
    }
    EXPECT_TRUE(panel.findChildren<TFormPaintView*>().isEmpty());
    meridal::GetGerberUiHooks().createPreview = saved;
}

TEST(PreviewWindowLink, RegionCursorsHaveTheirOwnShapes) {
    App();
    // 11006 is one resource with the desk's default: the preview pans with it.
    EXPECT_EQ(CursorForId(11006).shape(), Qt::CrossCursor);
    const QCursor mark = CursorForId(11007), exclude = CursorForId(11008);
    ASSERT_EQ(mark.shape(), Qt::BitmapCursor);
    ASSERT_EQ(exclude.shape(), Qt::BitmapCursor);
    // Both shapes are BitmapCursor, so only their images can tell them apart.
    EXPECT_NE(mark.bitmap().toImage(), exclude.bitmap().toImage());
}

} // namespace

} // namespace preview_window_link_test
