#pragma once
// TFormGerberBrowser: the "Gerber & Drill Import" dialog. The left half lists
// one folder; a click on a file previews it and puts it into the layer list,
// where the "Layer" menu (or a profile) gives it its role; the preview window
// overlays the files that hold roles; "Import" hands them to the caller.
//
// The rules live in GerberBrowserModel; this class shows them.
//
// Threads: main thread only.

#include <QDialog>
#include <QImage>
#include <QList>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "importui/GerberBrowser.h"

class QAbstractTableModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;
class TFormPaintView;
class GerberLayerRowDelegate;

class TFormGerberBrowser : public QDialog {
    Q_OBJECT
public:
    TFormGerberBrowser(QWidget* owner, int mode);
    ~TFormGerberBrowser() override;

    meridal::GerberBrowserModel& Model() { return model_; }
    // Whether "Import" closed the dialog with something to import.
    bool ImportRequested() const { return importRequested_; }

    // Actions as the form names them.
    void TntSpeedButtonExportClick();          // "Import"
    void TntSpeedButtonApplyProfileClick();    // "Apply"
    void TntSpeedButtonSaveGerberImportProfileClick(); // "Setup"
    void TntSpeedButtonSelectFolderClick();
    void TntSpeedButtonFolderBackClick();
    void TntSpeedButtonRefreshClick();
    void ComboBoxPathKeyPress();
    void ListBoxFilesClick(int row, bool open);
    void SetLayer(int code);
    void ConvertGerber2Drill1Click();
    void Viewfileinternalviewer1Click();
    void Openwith1Click();
    void InvertedXY();
    void Timer1Timer();
    void FillGerberImportProfiles(const std::string& select);
    void RedrawAll();
    // The button and the size label by the board-size rule.
    void UpdateButtonStatus();
    // The information labels of the selected layer's preview.
    void UpdateGerberInfo();
    // A left press at x on layer row `row`: only on the selected row, and
    // only on a hot spot, it sets the role the spot stands for. True when
    // the press was the row's (the list then does not handle it).
    bool ListBoxNamesMouseDown(int row, int x);
    // The popup's state as it opens (also what the context menu runs).
    void TntPopupMenuFilesPopup();
    // Left edges of the hot spots of row as it was last drawn.
    std::vector<int> HotSpots(int row) const;
    void PaintBoxGerberViewSmallPaint(QImage& image);

    // Controls (names as the form knows them).
    QComboBox* ComboBoxPath = nullptr;
    QToolButton* TntSpeedButtonSelectFolder = nullptr;
    QToolButton* TntSpeedButtonFolderBack = nullptr;
    QToolButton* TntSpeedButtonRefresh = nullptr;
    QTableView* ListBoxFiles = nullptr;
    QListWidget* ListBoxLayers = nullptr;
    QWidget* PanelView = nullptr;
    TFormPaintView* FormPaintView = nullptr;
    QCheckBox* CheckBoxMirrorX = nullptr;
    QCheckBox* CheckBoxMirrorY = nullptr;
    QCheckBox* CheckBoxCenter = nullptr;
    QCheckBox* CheckBoxUseOrigin = nullptr;
    QCheckBox* CheckBoxWizard = nullptr;
    QComboBox* ComboBoxGerberImportProfiles = nullptr; // "CAD:"
    QToolButton* TntSpeedButtonApplyProfile = nullptr;
    QToolButton* TntSpeedButtonSaveGerberImportProfile = nullptr; // "Setup"
    QComboBox* ComboBoxConfigProfiles = nullptr; // "Profile:"
    QToolButton* TntSpeedButtonExport = nullptr; // "Import"
    QLabel* LabelGerberSize = nullptr; // the selected preview's size
    QLabel* LabelInfo = nullptr;       // its summary
    QLabel* LabelSize = nullptr;       // the board size by "Import"
    QLabel* LabelSmall = nullptr;      // the small preview's file name
    QWidget* PaintBoxGerberViewSmall = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenu* PopupMenuFiles = nullptr;
    QMenu* MenuLayer = nullptr;
    QAction* ConvertGerber2Drill1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    void ListFolder(const std::string& folder);
    // The path box and "Back" (enabled, and its hint the parent) for the
    // folder now listed.
    void ShowFolder();
    void RefreshFiles();
    void RefreshLayers();
    void SetSelectedFileName();
    void RefreshLayerTexts();
    void FormClose();
    void RestoreExportSettings();
    // Lets the preview window's selected file follow the layer list.
    void FileSelected();
    // Keeps the file panel's width within the layout rule, else undoes the move.
    void Splitter1Moved();

    meridal::GerberBrowserModel model_;
    QAbstractTableModel* filesModel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QSplitter* splitterView_ = nullptr; // layer list above, preview below
    QList<int> splitterSizes_; // the last accepted sizes
    bool importRequested_ = false;
    bool pendingFolder_ = false;
    bool escapeHeld_ = false;
    bool closed_ = false;
    double savedScale_[2] = {1, 1};
    double savedOrigin_[2] = {0, 0};
    bool exportRestored_ = false;
    bool odbPreset_ = false;
    int smallDrawn_ = -1;        // layer entry last drawn small (-2 after a clear)
    uint32_t smallDrawFlags_ = meridal::kPreviewFilled;
    std::map<int, std::vector<int>> hotSpots_;
    friend class GerberLayerRowDelegate;
    std::string odbSavedFolder_;
};

namespace meridal {
// Runs the browser modally; true when "Import" closed it, with out filled.
bool RunGerberBrowser(QWidget* owner, int mode, GerberBrowserResult& out);
} // namespace meridal
