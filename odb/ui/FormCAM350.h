#pragma once
// TFormCAM350, "CAM350 Import": converts a CAM350 text export on its first
// activation (Cam350Import), lists its layers and the drill file, lets the
// user give them their roles on the board (top, bottom, mechanical, top and
// bottom stencil, the drill's side), previews the chosen layers together and
// the selected one alone, offers mirroring and a configuration profile, and
// on Import hands the chosen files to the caller.
//
// Threads: main thread only.

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "importui/GerberView.h"
#include "odb/Cam350Import.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSplitter;
class QStatusBar;
class QToolButton;
class TFormPaintView;

namespace meridal {
struct ImportLayerFiles;
}

class TFormCAM350 : public QDialog {
public:
    // The role slots, in the order the caller reads them.
    enum Slot { kTop, kBottom, kMech, kMech2, kDrill, kTopStencil, kBottomStencil, kSlots };
    // importParent: where the import's folder is made (empty: the private
    // temporary folder).
    TFormCAM350(QWidget* owner, const std::string& exportPath, const std::string& importParent = {});
    ~TFormCAM350() override;

    // The first activation: converts, gives the default roles, adds the drill.
    void FormActivate();
    // Role 0 top, 1 bottom, 2 mechanical, 3 top stencil, 4 bottom stencil.
    void SetStatus(int index, int role);
    bool LoadDrill();
    void VisibleLayer(const std::string& file);
    void InVisibleLayer(const std::string& file);
    void InvalidateLayer(const std::string& file);
    void RedrawAll();
    void RefreshStatus(int slot);
    void InvertedXY();
    void SetSelectedFileName(const std::string& path);
    bool get_dimensions(DRAW_DIMENSIONS& d) const;

    void ListBoxLayersClick();
    // A press at x (list pixels) on the selected entry.
    void ListBoxLayersMouseDown(int x);
    void TntSpeedButtonExportClick();
    void TntCheckBoxInvertedXClick() { InvertedXY(); }
    void TntCheckBoxInvertedYClick() { InvertedXY(); }
    // The column (0..5) at x, by the edges recorded while drawing; -1 left of
    // the first.
    int ColumnAt(int x) const;
    void PaintSmallPreview(QImage& image);

    // The files chosen, as the main window's import takes them.
    void Result(meridal::ImportLayerFiles& out) const;

    const meridal::cam350::Cam350Import& Import() const { return import_; }
    const std::string& SlotValue(int slot) const { return slots_[static_cast<size_t>(slot)]; }
    bool Accepted() const { return accepted_; }
    uint8_t Mirror() const { return mirror_; }
    int DrillSide() const { return drillSide_; }
    bool DrillVisible() const;
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    // The entry's file name in the import folder ("Drill.drl" for the drill).
    std::string EntryFile(int index) const;

    // Controls, named as the tests find them.
    QSplitter* Splitter1 = nullptr;
    QLabel* TntLabelFileName = nullptr;
    QWidget* PaintBoxGerberViewSmall = nullptr;
    QToolButton* TntSpeedButtonExport = nullptr;
    QLabel* LabelInfo = nullptr;
    QLabel* LabelInfo2 = nullptr;
    QLabel* TntLabelLayers = nullptr;
    QListWidget* ListBoxLayers = nullptr;
    QCheckBox* TntCheckBoxInvertedY = nullptr; // "Mirror X", bit 1
    QCheckBox* TntCheckBoxInvertedX = nullptr; // "Mirror Y", bit 0
    QLabel* TntLabelConfig = nullptr;
    QLabel* LabelBordSize = nullptr;
    QComboBox* ComboBoxConfigProfiles = nullptr;
    QStatusBar* StatusBar = nullptr;
    QWidget* PanelGerberView = nullptr;
    TFormPaintView* PaintView = nullptr;

    // Left edges of the six columns of a list item, set while items draw.
    std::array<int, 6> columnEdges{};

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        std::string name; // as listed
        std::string file; // in the import folder
        bool drill = false;
        std::unique_ptr<TGerberView> preview;
    };
    friend class Cam350ItemDelegate;

    int IndexOfFile(const std::string& file) const;
    bool IsVisible(const std::string& file) const;
    void LoadPreview(Entry& e);
    void DrawLayer2(int slot, int colorIndex);
    void UpdateImportButton();
    void SuspendDrawing();
    void ResumeDrawing();
    void RepaintItem(int index);
    void ShowFailure();
    // The converter's warnings with their lines, in a box.
    void ShowWarnings();

    std::string exportPath_, importParent_;
    meridal::cam350::Cam350Import import_;
    std::array<std::string, kSlots> slots_;
    std::vector<Entry> entries_;
    std::vector<std::string> visible_;
    std::string drillName_;
    bool drillMade_ = false;
    int drillSide_ = 0;
    uint8_t mirror_ = 0;
    bool accepted_ = false;
    bool activated_ = false;
    int drawDisabled_ = 0;
    int redrawRequests_ = 0;
    int lastDrawnCount_ = -1;
    int lastSmall_ = -2;
    uint32_t smallDrawFlags_ = meridal::kPreviewFilled;
};

// Shows the dialog modally on an export; true when the user imported, with
// the chosen files in out.
bool ShowFormCAM350(QWidget* owner, const std::string& exportPath, meridal::ImportLayerFiles& out);
// The dialog while it is open, else null.
TFormCAM350* GetFormCAM350();

namespace meridal {
// Hands the dialog to the main window's CAM350 import command.
void InstallCam350Dialog();
} // namespace meridal
