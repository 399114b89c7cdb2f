#pragma once
// "DXF Import": the user gives a DXF drawing's layers and circles their
// roles (cut, drill, countersink from the top or the bottom, info, milling
// programs), checks the coloured preview and the size against the desk, and
// writes the files the board import reads ("Import") or hands them to the
// Gerber import browser ("Export Gerbers").
//
// Threads: main thread only.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "importers/DxfImportFiles.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Role colours (TColor); the stored ones live in "DXFColorMap".
extern int32_t cllayers_visible, cllayers_cut, cllayers_info, cllayers_drill, cllayers_frezenk,
    cllayers_frezenk2, cllayers_insulation;
extern const char* const szDXF_Color_Option;
// The six stored role colours of "DXFColorMap" (the info colour is not
// stored); the current values are the defaults. Main thread.
void ReadDXFColorsINI();
void WriteDXFColorsINI();

struct DxfUnitName {
    const char* name;
    int code;
};
extern const DxfUnitName cblt_DxfUnits[12];

class TFormDXFImport : public QDialog {
public:
    TFormDXFImport(QWidget* owner, const std::string& path);
    ~TFormDXFImport() override;

    QWidget* PaintBoxDXF = nullptr;
    QComboBox* ComboBoxDxfUnits = nullptr;
    QLabel* TntLabelSize = nullptr;
    QLabel* TntLabelSizeError = nullptr;
    QToolButton* TntSpeedButtonExport = nullptr;
    QToolButton* TntSpeedButtonExport2Gerber = nullptr;
    QComboBox* ComboBoxConfigProfiles = nullptr;
    QCheckBox* TntCheckBoxUseOrigin = nullptr;
    QTabWidget* PageControl = nullptr;
    QListWidget* CheckListBoxLayers = nullptr;
    QListWidget* CheckListBoxLayersCut = nullptr;
    QListWidget* CheckListBoxLayersInfo = nullptr;
    QListWidget* CheckListBoxInsulation = nullptr;
    QListWidget* ListBoxInsulationPrograms = nullptr;
    QTreeWidget* TreeViewDrill = nullptr;
    QTreeWidget* TreeViewFrezenk = nullptr;
    QTreeWidget* TreeViewFrezenk2 = nullptr;
    QToolButton* TntSpeedButtonAdd = nullptr;
    QToolButton* TntSpeedButtonDel = nullptr;
    QComboBox* ColorBoxLayers = nullptr;
    QComboBox* ColorBoxLayersCut = nullptr;
    QComboBox* ColorBoxLayersInfo = nullptr;
    QComboBox* ColorBoxDrill = nullptr;
    QComboBox* ColorBoxFrezenk = nullptr;
    QComboBox* ColorBoxFrezenk2 = nullptr;
    QComboBox* ColorBoxLayersInsulation = nullptr;

    bool LoadDXF(const std::string& path);
    void TntSpeedButtonExportClick();
    void TntSpeedButtonExport2GerberClick();
    void TntSpeedButtonAddClick();
    void TntSpeedButtonDelClick();
    void SelectProgram(int row);
    void SetUnitsCode(int code);
    // Toggles a node as a click on its picture does (a parent sets its children).
    void ToggleTreeItem(QTreeWidget* tree, QTreeWidgetItem* item);
    void PaintPreview(QImage& image);

    // Results.
    bool Imported() const { return imported_; }
    // Why the drawing could not be read; empty when it was.
    const std::string& LoadFailure() const { return loadFailure_; }
    const DxfWrittenFiles& Written() const { return written_; }
    double WidthInches() const { return width_; }
    double HeightInches() const { return height_; }
    DXF_CClass* Drawing() const { return dxf_.get(); }
    const std::vector<DxfMillProgram>& Programs() const { return programs_; }
    const DxfRoleSelection& Roles() const { return roles_; }
    // The desk limit in inches (tests set it).
    double maxWidth = 0, maxHeight = 0;

protected:
    void done(int result) override;

private:
    void FillLayers();
    void UpdateVisibleLayers();
    void FillCircleLayer();
    void UpdateLayers();
    void UpdateCircleMaps(QTreeWidget* changed);
    void UpdateProgramLayers();
    void FillInsulationPrograms();
    void AddMillingProgram(const std::string& name, int side, double depth);
    void SetUnits();
    void FillSize();
    void UpdateButtonStatus();
    void UpdateColors();
    bool WriteFiles(bool gerbersOnly);
    std::vector<int32_t> LayerStripes(QListWidget* list, uint32_t layer) const;

    std::unique_ptr<DXF_CClass> dxf_;
    std::string loadFailure_;
    std::string path_;
    DxfRoleSelection roles_;
    DxfRoleMap colourMap_, millMap_;
    std::vector<DxfMillProgram> programs_; // ascending key
    int selected_ = -1;
    double width_ = -1, height_ = -1;
    bool imported_ = false;
    bool updating_ = false;
    DxfWrittenFiles written_;
};

// The dialog on one drawing; true with the files written when the user imported.
bool ShowFormDXFImport(QWidget* owner, const std::string& path, DxfWrittenFiles& out,
                       double& widthInches, double& heightInches);
