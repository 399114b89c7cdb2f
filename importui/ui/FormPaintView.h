#pragma once
// TFormPaintView: the borderless preview window a dialog docks into one of
// its panels. It overlays up to 32 previews (TGerberView, not owned) on
// common coordinates, zooms, scrolls and pans, shows the mouse position and
// a measured distance in the owner's status panels, and, unless the first
// panel index is 2, offers the deletion of Gerber regions with undo.
//
// The paint box keeps a persistent picture of itself; drawing goes into that
// picture (only the exposed strip after a scroll) and the paint event copies
// it to the screen.
//
// Threads: main thread only.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "importui/GerberView.h"
#include "desk/Canvas.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QStatusBar;
class QToolButton;

class TFormPaintView : public QWidget {
    Q_OBJECT
public:
    explicit TFormPaintView(QWidget* owner);
    ~TFormPaintView() override;

    // The draw list; views stay the owner's, who removes them before freeing.
    bool ClearDraw();
    bool Add2Draw(TGerberView* view, int32_t colorIndex); // false at 32 entries
    void remove_mGerberView(TGerberView* view);
    int GetFileIndex(const char* name) const;
    void SetSelectedGerberFileIndex(int index);
    bool SetSimpleFileName(const char* name);
    void PanToFit();
    void UpdateMouseInfo();
    bool NeedRedraw() const;
    void ClearNeedRedraw();
    void SetZoom(double zoom, bool quiet);
    void ZoomChanged();
    void SetFormPaintBounds(bool repaint);
    // Scrolls the picture; bit 0 when X moved, bit 1 when Y moved.
    int ScrollScreen2(int dx, int dy);
    // Draws the whole picture again.
    void Redraw();
    // The status panels: labels of bar from firstPanel on.
    void SetStatusPanels(QStatusBar* bar, int firstPanel);
    double CurrentZoom() const;
    int32_t Count() const { return viewCount; }
    TGerberView* View(int i) const { return i >= 0 && i < viewCount ? views[i] : nullptr; }
    const QImage& Picture() const { return picture_; }
    int OriginX() const { return originX_; }
    int OriginY() const { return originY_; }

    // Controls (names as the other dialogs know them).
    QWidget* PanelTop = nullptr;
    QWidget* PaintBoxView = nullptr; // the drawing surface
    QWidget* PanelVert = nullptr;
    QScrollBar* ScrollBarVert = nullptr;
    QWidget* PanelHorz = nullptr;
    QScrollBar* ScrollBarHorz = nullptr;
    QWidget* PanelCorner = nullptr;
    QToolButton* TntSpeedButtonZoomMinus = nullptr;
    QComboBox* ComboBoxZoom = nullptr;
    QToolButton* TntSpeedButtonZoomPlus = nullptr;
    QToolButton* TntSpeedButtonPanToFit = nullptr;
    QToolButton* TntSpeedButton83 = nullptr;
    QToolButton* TntSpeedButtonDrawMode183 = nullptr;
    QToolButton* TntSpeedButtonSelectGerber = nullptr;
    QToolButton* TntSpeedButtonAllLayers = nullptr;
    QToolButton* TntSpeedButtonExcludeSelected = nullptr;
    QToolButton* TntSpeedButtonUndo = nullptr;

    uint8_t paintSuppressed = 0;
    uint8_t panning = 0;
    int32_t panStartX = 0, panStartY = 0;
    DRAW_INFO_STRUCT drawInfo = {};
    uint8_t scrollLock = 0;
    uint8_t boundsBusy = 0;
    TGerberView* views[32] = {};
    int32_t colorIndexes[32] = {};
    int32_t viewCount = 0;
    uint32_t drawFlags = meridal::kPreviewFilled;
    double measureX = 0, measureY = 0; // inches, view coordinates (Y down)
    QStatusBar* statusBar = nullptr;
    int32_t firstPanel = 0;
    uint8_t showFileMessage = 0;
    char simpleFileName[261] = {};
    int32_t pressX = 0, pressY = 0;
    QRect selectionRect;
    uint8_t selectionRectShown = 0;
    uint8_t selecting = 0;
    uint8_t selectMode = 0;
    int32_t selectedIndex = -1;
    uint8_t allLayers = 0;
    uint8_t excludeSelected = 0;
    uint8_t destroyed = 0;

    // Events of the paint box, as it hands them over.
    void PaintBoxMouseDown(Qt::MouseButton button, QPoint p);
    void PaintBoxMouseMove(QPoint p);
    void PaintBoxMouseUp(QPoint p);
    void PaintBoxWheel(int delta, QPoint p);
    void PaintBoxResized();
    void SetMeasuringPoint();
    void UpdateButtonStates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void LayoutPanels();
    void DeskSizes();
    bool UnionOfLoaded(DRAW_DIMENSIONS& u) const;
    DRAW_INFO_STRUCT WindowDrawInfo();
    // Draws rect of the picture again and shows it.
    void RepaintRect(const QRect& rect);
    void DrawSelectionRect();
    void DrawFileMessage();
    void MovePicture(int dx, int dy);
    void SetBarPosition(QScrollBar* bar, int position, int maximum, int page);
    std::vector<TGerberView*> Targets() const;
    void ZoomStep(bool in);
    void SetDrawMode(uint32_t flags);

    QImage picture_;
    TCanvas canvas_;
    double pixelSize_ = 1.0; // preview dots per screen pixel
    double scale_ = 1.0;     // screen pixels per dot
    int originX_ = 0, originY_ = 0;
    double centreX_ = 0, centreY_ = 0; // dots
    double deskDotsW_ = 0, deskDotsH_ = 0;
    int deskPxW_ = 0, deskPxH_ = 0;
    QPoint mouse_;
    bool comboBusy_ = false;
};

// The window in panel, shown; its status panels are bar's labels from
// firstPanel on (bar may be null). Null when it cannot be made.
TFormPaintView* CreateFormPaintView(QWidget* panel, QStatusBar* bar, int firstPanel);
