#pragma once
// The main window: built once by the program entry, it creates every module in
// a fixed order, answers the numbered messages of all threads, runs the 50 ms
// heartbeat and closes the program in order. Controls carry their given names
// as object names; the desk, button and status-bar code refine them.
//
// Thread safety: main thread only; other threads use FormCNC_PostMessage.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QMainWindow>
#include <QStringList>

#include "desk/DeskMouse.h"
#include "desk/ViewModes.h"

class QAction;
class QTreeWidget;
class QCheckBox;
class QMenu;
class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QLocalServer;
class QScrollBar;
class TFormPaint;
struct DRAW_MODE_BUTTON;
namespace meridal {
struct UI_STATE;
struct UI_QUERY;
} // namespace meridal
class QTimer;
class QToolButton;
class Tarray;

class TFormCNC : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormCNC(QWidget* owner = nullptr);
    ~TFormCNC() override;

    // Controls named by the construction and the heartbeat.
    QWidget* PanelPaint = nullptr;
    QWidget* PanelTTY = nullptr;
    QWidget* PanelNC_L = nullptr;
    QWidget* PanelDeskBar = nullptr; // zoom bar and view buttons, under PanelNC_L's scroll
    QWidget* PanelTools_L = nullptr; // the design side's tools in PanelNC_L: job tools to memo
    QWidget* PanelToolBar1 = nullptr; // the tool bar over PanelPaint, as wide as it
    QWidget* PanelFIFO = nullptr;
    QWidget* PanelPanorame = nullptr;
    QTreeWidget* TreeViewObjects = nullptr; // the placements by layer
    QWidget* PaintBoxPanorame = nullptr;
    QWidget* PaintBoxStatInfo = nullptr;
    QWidget* PaintBoxServiceLights = nullptr;
    QWidget* PanelTools_R = nullptr;
    QWidget* PanelVeZEvedad = nullptr;
    QFrame* FrameVeZEvedadX = nullptr;
    QFrame* FrameVeZEvedadY = nullptr;
    QFrame* FrameVeZEvedadZ = nullptr;
    QFrame* FrameVeZEvedadA = nullptr;
    QWidget* PanelVideoButtons = nullptr;
    QWidget* PanelMessage = nullptr;
    QWidget* PanelZeVAvazovDataUser = nullptr;
    QWidget* PanelZeVAvazovData = nullptr;
    QLabel* LabelCurrentRealRPM = nullptr;
    QComboBox* ComboBoxView1 = nullptr;
    QComboBox* ComboBoxView2 = nullptr;
    QToolButton* TntSpeedButtonCNCMachine = nullptr;
    QToolButton* TntSpeedButtonControlATC = nullptr;
    QToolButton* TntSpeedButtonToolsATC = nullptr;
    QToolButton* TntSpeedButtonChaseCamera = nullptr;
    QToolButton* TntSpeedButtonCameraInView = nullptr;
    QToolButton* TntSpeedButtonOpenProject = nullptr;
    QToolButton* TntSpeedButtonImportProject = nullptr;
    QToolButton* TntSpeedButtonSaveAsProject = nullptr;
    QToolButton* TntSpeedButtonDispenserSetup = nullptr;
    QToolButton* TntSpeedButtonCalc = nullptr;
    QCheckBox* TntCheckBoxDebugInfo = nullptr;
    QAction* CNC1 = nullptr;
    QAction* Language1 = nullptr;
    QTimer* Timer1 = nullptr;          // the 50 ms heartbeat
    TFormPaint* fmPaint = nullptr;     // the drawing surface inside PanelPaint
    std::vector<QLabel*> StatusPanels; // status bar panels 0..7

    // State set by the construction.
    int32_t& current_draw_mode = ::current_draw_mode;
    int32_t PaintBoxPanorameWidth = 0;
    double initialZoom = 0; // working dots per screen pixel
    int32_t activeSkin = -1;
    bool startMaximized = true;
    uint32_t dwStartTimeLogo = 0; // __GetTime units
    uint32_t dwTimeCheckMeridPrinter = 0;
    bool fEnableMeridPrinter = false;
    bool fFirstShow = true;

    // Members that later parts fill (empty for now).
    void UpdateButtonStatus(bool all);
    void UpdateCNCButtonStatus();
    void SetStatusBarVersion();
    void SetStatusBarTargetDPI();
    void SetConfigProfile(const char* name); // status bar panel 5
    int ComboBoxView2FindIndex();
    // The skin of that index modulo the stored skins; the index used, -1
    // when no skin is stored.
    int SelectSkin(int index);
    // Switches the interface language ("EN", "BG", "IT", "JP", "TR") and
    // rewrites every text; the active language again does nothing.
    void SetLanguage_Ex(const char* code);
    // The view lists take the skin's face colour.
    void ApplySkinFaceColour();
    void LanguageChanged();
    void English1Click();
    void Bulgarian1Click();
    void Italian1Click();
    void Japanese1Click();
    void Turkish1Click();
    int32_t languageRefreshes = 0; // refreshes made by a language switch

    // The desk (FormCNCDesk.cpp): zoom, layout, scrolling, the paint, the
    // overlays, the frame buffer and the view modes.
    QComboBox* ComboBoxZoom = nullptr;
    QToolButton* TntSpeedButtonZoomPlus = nullptr;
    QToolButton* TntSpeedButtonZoomMinus = nullptr;
    QToolButton* TntSpeedButtonPanToFit = nullptr;
    QToolButton* TntSpeedButtonFitToWidth = nullptr;
    QToolButton* TntSpeedButtonFitToHeight = nullptr;
    QToolButton* TntSpeedButtonViewTop = nullptr;
    QToolButton* TntSpeedButtonViewBottom = nullptr;
    QToolButton* TntSpeedButtonCOPPER_TOP = nullptr;
    QToolButton* TntSpeedButtonCOPPER_BOTTOM = nullptr;
    QWidget* PanelHorz = nullptr;
    QWidget* PanelVert = nullptr;
    QScrollBar* ScrollBarHorz = nullptr;
    QScrollBar* ScrollBarVert = nullptr;
    QAction* EnableDoubleBufferedFrameBuffer1 = nullptr;
    QAction* TransparentGerberMode1 = nullptr;
    QAction* mil1 = nullptr;
    QAction* mm1 = nullptr;
    std::vector<QToolButton*> DrawModeButtonWidgets; // in DrawModeButtons order
    void BuildDeskControls(QWidget* left);
    void FillComboBoxZoom();
    void SetZoom_Ex2(double zoom);
    void SetZoom_Ex(double percent);
    void SetZoom(double percent, bool direct);
    void ZoomChanged();
    double GetZoom_Ex() const;
    void SetCurrentZoom();
    void ComboBoxZoomExit();
    void TntSpeedButtonZoomPlusClick();
    void TntSpeedButtonZoomMinusClick();
    // Applies a zoom percent (through the combo text, as SetZoom) so that the
    // desk point under the panel pixel (px, py) stays on that pixel, unless
    // the desk's edges clamp the view.
    void ZoomAt(double percent, int32_t px, int32_t py);
    void SetViewDeskPan();
    void SetViewDeskFitToWidth();
    void SetViewDeskFitToHeight();
    void SetFormPaintBounds(bool forceRepaint);
    int ScrollScreen2(int32_t dx, int32_t dy);
    void ScrollBarHorzChange();
    void ScrollBarVertChange();
    bool SetTargetDPI_Ex2(double ignored);
    void FormPaintPaint(const QRect& clip);
    void FullRepaint();
    void ObjectRedraw();
    // Draws what lies in a placement's screen rectangle now / the whole desk
    // now. The area is painted again with everything in it, in the paint's
    // layer order and each placement once, so a drawing never lands on top
    // of a placement that belongs above it.
    void DrawCNCObj(const QRect& screenRect);
    void DrawAllCNCObjs();
    void DrawBorders();
    void ShowInverted();
    void HideInverted();
    bool InstallDoubleBufferedCanvas();
    void UnInstallDoubleBufferedCanvas();
    void EnableDoubleBufferedFrameBuffer1Click();
    void DrawModeButtonClick(const DRAW_MODE_BUTTON& button);
    void ComboBoxView2Change(int item);
    void TntSpeedButtonViewTopClick();
    void TntSpeedButtonViewBottomClick();
    void TntSpeedButtonCOPPER_Click(int side);
    void TransparentGerberMode1Click();
    void ShowOrigin1Click();
    void SetModeUnits(int32_t unit, bool force);
    void DrawFirstOverlays();
    int32_t UpdateButtonStatusCount = 0; // refreshes since construction (tests)
    int32_t ObjectRedrawCount = 0;       // placements re-handed the drawing info
    // The panorama and scrolling a point into view (FormCNCDesk.cpp).
    QAction* Panorame1 = nullptr;
    // Scrolls so that surface pixel (x, y) becomes the top-left corner, as
    // far as the desk reaches; non-zero when the view moved.
    int ScrollInView(int32_t x, int32_t y);
    void InitPanelPanorame();
    void PaintBoxPanoramePaint();
    void PaintBoxPanorameClick(int32_t px, int32_t py);
    void Panorame1Click();
    QImage PanoramaImage() const; // what the panorama shows now (tests)
    // The first view combo and the stencil view buttons (FormCNCDesk.cpp).
    QWidget* PanelStencilViewButtons = nullptr;
    QToolButton* TntSpeedButtonSetPCB = nullptr;
    QToolButton* TntSpeedButtonSetStencilTop = nullptr;
    QToolButton* TntSpeedButtonSetStencilBottom = nullptr;
    // The stencil tool's panel, shown with the stencil view buttons.
    QWidget* PanelStencilButtons = nullptr;
    QToolButton* TntSpeedButtonStencilTool = nullptr;
    void ComboBoxView1Change(int item);
    int32_t ComboBoxView1FindIndex();
    bool SetStencilMode(int32_t mode);
    void UpdateStencilButtonModes();
    void ShowStencilButtons(bool show);

    // Mouse, keys, wheel and gestures on the desk (FormCNCMouse.cpp).
    meridal::DESK_MOUSE_STATE Mouse;
    void InstallSurfaceInput(); // wires the surface's events; after the surface exists
    void FormPaintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintDblClick();
    void FormPaintMouseEnter();
    void FormPaintMouseLeave();
    void SetMouseCursor();
    int ScrollScreen(int32_t dx, int32_t dy);
    bool ScrollScreen3(int32_t dx, int32_t dy);
    void ScrollScreenKeys0(int key);
    void UpdateMouseInfo();
    void DrawMouseMeasurementMode();
    void ShowMouseMeasurement();
    void HideMouseMeasurement();
    void ClearMouseMeasurementMode();
    void MouseMeasure1Click();
    void MouseInfoMode1Click();
    // Undo (asking first for a special undo when "UndoAsk" is set) and redo,
    // from the keys and the three menus.
    void Undo1Click();
    void Redo1Click();
    void GetMouseCoor(int& x, int& y) const;
    // Key down / up on the surface; true when consumed.
    bool SurfaceKeyDown(int key, Qt::KeyboardModifiers mods, bool autoRepeat);
    bool SurfaceKeyUp(int key, Qt::KeyboardModifiers mods, bool autoRepeat);
    // One wheel step of delta (120 a notch) at surface point (x, y).
    void SurfaceWheel(int delta, int x, int y);
    int DecodeGesture(const meridal::GESTURE_INFO& g);
    bool SurfaceEvent(QEvent* event); // the surface's keys, wheel and gestures
    void StartBand(int32_t kind, int x, int y);
    // Erases the rectangle of a machining region being picked when it is
    // drawn; the next mouse move draws it again.
    void EraseRegionBand();
    void TntSpeedButtonArrowClick(bool down);
    // The rubber band and the measurement around a paint or a view change.
    void HideMouseOverlays();
    void ShowMouseOverlays();
    bool fRotateAngleGrid = false;
    double RotateAngleGridStep = 15.0; // degrees

    // Activation: while the window is disabled (a long computation runs) the
    // progress window comes to the top.
    void FormActivate();
    void FormDeactivate();
    // Menu commands that only open another window (or nothing yet).
    void Calculator1Click();
    void AboutMerid1Click();
    void Setup2Click();
    void CheckforUpdates1Click();
    void VeZEvedadsSetup1Click();
    void ZaZAVSetup1Click();

    // The close event's two halves.
    bool FormCloseQuery();
    void FormClose();

    // One heartbeat tick (the timer's slot; tests call it).
    void Timer1Timer();

    // Status bar, information memo and machine notice (StatusBar.cpp).
    QPlainTextEdit* MemoInfo = nullptr;
    QWidget* PaintBoxMessage = nullptr; // the notice's icon
    QLabel* TntLabelStatusMessage = nullptr;
    QLabel* ImageMessageClose = nullptr;
    uint32_t MessageCode = 0; // the notice on show; 0 none
    void BuildStatusControls();
    bool InitContourWarningInfo();
    bool SetContourWarningInfo(std::string text, int32_t count);
    bool ClearContourWarningInfo();
    void UpdateTextInfo();
    void StatusBarDrawPanel(QPainter& painter, int panel, const QRect& rect);
    void StatusBarMouseDown(int panel, int x);
    void MemoInfoKeyDown(int key);
    void ShowMessage(const QString& text, uint32_t code);
    void ShowMessageProc();
    void MessageResize();
    void PanelMessageResize();
    void PaintBoxMessagePaint(QPainter& painter);
    void PanelMessageClick();
    void FormResize_Ex(bool leftTools, bool rightTools);

    // --- Button and menu states, pop-up menus (ButtonStates.cpp, PopupMenus.cpp)
    bool OldStyle_PanelTools_R = false; // settings "OldStyle" at construction
    int32_t last_view1_mode = 0;        // last index of ComboBoxView1
    // The placement under the last right press on the desk (opaque; the desk's
    // mouse handler sets it, its deletion clears it) and that press in surface
    // pixels.
    const void* cncObj_PopupMenu = nullptr;
    int32_t PopupMenuX = 0, PopupMenuY = 0;
    int32_t MenuObjects_MouseX = 0, MenuObjects_MouseY = 0; // surface pixels
    int32_t MenuCNC2Popup_MouseX = 0, MenuCNC2Popup_MouseY = 0;
    QMenu* TntPopupMenuObjects = nullptr;
    QMenu* TntPopupMenuCNC2 = nullptr;
    QMenu* TntPopupMenuOptions = nullptr;
    QToolButton* TntSpeedButtonOptions = nullptr;
    // Object names of the items and buttons made here whose clicks run the
    // command table (RunMenuCommand).
    QStringList MenuCommandNames;
    int32_t LastControlWrites = 0; // properties written by the last refresh (tests)
    void BuildButtonStateControls();
    void TranslateOptionsItems();
    void GatherUiState(meridal::UI_STATE& state, const meridal::UI_QUERY& query);
    void On_WM_INITMENU();
    void UpdateTntPopupMenuObjects(QObject* sender);
    void TntPopupMenuCNC2Popup();
    void TntPopupMenuOptionsPopup();
    void TntSpeedButtonOptionsClick();
    void Showthumbtags1Click();
    void ShowSpindlePath1Click();
    void DrawmenuOptionsItem(QPainter& canvas, const QRect& rect, int statePicture,
                             int optionPicture, const QString& text, bool enabled);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Construct();
    void UnbindWindowSettings();
    void InitDeskDrawInfo();
    void StartInstanceServer();
    void ServeInstanceClient();
    void ReleaseModules();
    void ApplyDeskColour();

    QLocalServer* instanceServer_ = nullptr;
    bool layoutRunning_ = false;
    int32_t settingPositions_ = 0;
    bool closed_ = false;
    // The surface's cursors once registered, made on first use (a cursor
    // needs the application object, which the utilities start-up precedes).
    std::map<int32_t, QCursor> cursors_;
    // Until the view is zoomed or moved by other means than a fit, the desk
    // is fitted again whenever its panel takes its real size (the
    // constructor's fit sees a panel not yet laid out).
    bool autoFit_ = true;
    bool fitting_ = false; // a fit's own zoom keeps the auto-fit as it was
    void FitDesk(int mode);
    // The left column keeps the width its panels ask for; only its height scrolls.
    void KeepLeftColumnWidth();
    // The desk point a run of zoom steps at one pixel keeps in place. Taken
    // again from the pixel whenever the view changed by other means, so
    // rounding of the origin never adds up over many steps.
    struct ZOOM_ANCHOR {
        bool valid = false;
        int32_t px = 0, py = 0;      // panel pixel
        double dotsX = 0, dotsY = 0; // desk dots held on it
        int32_t screenX = 0, screenY = 0;
        double zoom = 0, scrollX = 0, scrollY = 0;
        QPoint surface; // surface position in the panel
    } zoomAnchor_;
};

extern TFormCNC* FormCNC;
extern Tarray* ArrayDrillToolTable; // drill tools, 512-byte items

TFormCNC* GetFormCNC();
// Registers the surface's cursor ids with the windows made later; each is
// then made once, not at every pointer move. Start-up of the utilities.
void InstallCursors();
// The main window as the owner of boxes and clipboard work; null without one.
void* GetHandleFormCNC();
// Copies a file of the program folder into the data folder; with onlyIfMissing
// an existing target stays. False (logged) when the source is missing or the
// copy fails.
bool CopyFileFromApplicationToWorkFolder_Ex(const char* name, bool onlyIfMissing);
// Enables or disables the main window's contents; false without a main window.
bool EnableFormCNC(bool enable);
// ScrollInView of the main window; false without one.
bool FormCNC_ScrollInView(int32_t x, int32_t y);
// Another window's zoom in percent, applied when it differs from the zoom in
// force by more than 0.1; false when it was not applied.
bool FormCNC_SetZoom_Force(double percent, bool direct);
bool InstallDrillToolTable();
