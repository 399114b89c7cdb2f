#pragma once
// The component filter window: the parts of one board side from every
// placement list on the desk, grouped by footprint and comment; the chosen
// designators are selected in the lists, brought into view and made to blink.
//
// Modeless tool window owned by the main window. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

#include "geometry/LayerDraw.h"
#include "geometry/PnpRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QTimer;
class QTreeWidget;

namespace meridal {
// What the window needs of the main view; installed with the window's wiring.
struct PNP_FILTER_VIEW_HOOKS {
    // The drawing surface's client rectangle; false without one.
    std::function<bool(tagRECT& r)> clientRect;
    // The view's zoom factor, and a zoom applied at once.
    std::function<double()> getZoom;
    std::function<void(double zoom)> setZoomForce;
    // Scrolls the view by (dx, dy) screen pixels; false when it did not.
    std::function<bool(int32_t dx, int32_t dy)> scrollInView;
};
PNP_FILTER_VIEW_HOOKS& PnpFilterViewHooks();
inline constexpr uint32_t kMsgRepaintView = 3328;
inline constexpr uint32_t kMsgCommand = 3355;
inline constexpr uint64_t kCommandDrawPNP = 6;
inline constexpr uint64_t kCommandObjectsPNP = 7;
} // namespace meridal

class TFormFilterPNP : public QDialog {
    Q_OBJECT
public:
    explicit TFormFilterPNP(QWidget* owner);
    ~TFormFilterPNP() override;

    QComboBox* TntComboBoxLayer = nullptr;
    QComboBox* ComboBoxDesignator = nullptr;
    QTreeWidget* ListBoxCommentFootPrint = nullptr; // item data: the group's first record
    QListWidget* ListBoxDesignator = nullptr;
    QLabel* TntLabelCount = nullptr;
    QLabel* TntLabelU1 = nullptr;
    QLabel* TntLabelU2 = nullptr;
    QLabel* TntLabelU3 = nullptr;
    QCheckBox* TntCheckBoxShowFootprint = nullptr;
    QCheckBox* TntCheckBoxShowComment = nullptr;
    QCheckBox* TntCheckBoxShowOnlySelected = nullptr;
    QTimer* Timer1 = nullptr;

    // Copies of the current side's records of every list on the desk, sorted
    // by side, footprint and comment.
    std::vector<PNP_COMPONENT_STRUCT> Records;

    void FillPNP();
    void CountComponents();
    void AppendPNPCS(TPickAndPlaceClass* list);
    void AddDataPNP(TPickAndPlaceClass* list);
    void ClearUniqueID();
    bool SelectSelected();
    bool DeSelectAll();
    bool ScrollInView(bool repaint);
    bool GetSelectedRect(tagRECT& r, int32_t& count);
    void SetCount();
    void SetTotalCount();
    void InitPNPCS();
    void FreePNPCS();

    void ListBoxCommentFootPrintClick();
    void ListBoxDesignatorClick();
    void ListBoxDesignatorEnter();
    void ComboBoxDesignatorChange();
    void TntComboBoxLayerChange();
    void Timer1Timer();

    // Esc: the window closes as by its close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SortRecords();
    int32_t ChosenRecord() const;
    bool SameGroup(const PNP_COMPONENT_STRUCT& a, const PNP_COMPONENT_STRUCT& b) const;
    bool filling_ = false; // selections made by the window itself run no handler
};

// The one filter window, null while none is open.
extern TFormFilterPNP* FormFilterPNP;
// Creates the window if none exists and shows it; false when it cannot be made.
bool ShowFormFilterPNP(QWidget* owner);
// Closes (and so frees) the window if it exists.
void CloseFormFilterPNP();
bool IsFormFilterPNP();
