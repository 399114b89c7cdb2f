#include "mainwindow/FormCNC.h"
#include "mainwindow/ElidingToolButton.h"
#include "foundation/ui/ButtonGlyphs.h"
#include "foundation/ui/MainWindowWidget.h"
#include "mainwindow/ProjectMenu.h"

#include "desk/DeskPaint.h"
#include "mainwindow/FormPaint.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/ViewModeLogic.h"
#include "desk/ViewTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenuBar>
#include <QScrollArea>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/SingleInstance.h"
#include "foundation/Tarray.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TTYWindow.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WholeCaptionTips.h"
#include "gerber/ExcellonDefaults.h"
#include "desk/ViewState.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "appcore/Priority.h"
#include "appcore/SessionSignals.h"
#include "appcore/SettingsRows.h"
#include "appcore/SpindlePathRing.h"
#include "appcore/SystemBus.h"
#include "appcore/SystemEvents.h"
#include "settings/SettingsGlobals.h"
#include "settings/SetupConsole.h"
#include "foundation/ui/MessagePopups.h"
#include "mainwindow/FormCalc.h"
#include "mainwindow/Skins.h"
#include "meridal_version.h"

TFormCNC* FormCNC = nullptr;

namespace {

constexpr int kDriveFrameHeight = 40; // pixels
constexpr uint32_t kMsgSecondStart = 3233;
constexpr uint32_t kMsgOpenProject = 3234;

using meridal::CallHook;

QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

template <typename W> W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = Named<QToolButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    return b;
}

// The language, the progress window and the console reach the main window
// through these.
void InstallFoundationHooks(TFormCNC* f) {
    auto& sh = meridal::GetSettingsHooks();
    sh.isSupportedLanguage = [](const char* code) { return IsSupporttedLanguage(code); };
    sh.translationEnabled = [] { return !fDisableTranslateControls; };
    sh.currentLanguage = [] { return std::string(szLangPrefix); };
    meridal::BindSetting(nullptr, "MouseWheel", &min_wheel_delta);
    meridal::BindSetting(nullptr, "UndoAsk", &fUndoAsk);
    // The view's settings. The zoom limit is an integer percent; the row's
    // limits come after the store, so the store keeps the cast in range.
    meridal::BindSetting(
        nullptr, "MaxZoom", [] { return static_cast<double>(MaxAllowedZoomFactor); },
        [](double v) {
            const double p = std::isfinite(v) ? std::clamp(v, 4000.0, 20000.0) : 20000.0;
            MaxAllowedZoomFactor = static_cast<int32_t>(std::lround(p));
        });
    meridal::BindSetting(nullptr, "ShowOrigin2", &fShowOrigin);
    meridal::BindSetting(nullptr, "EDBFB", &fEnableDoubleBufferedFrameBuffer);
    meridal::BindSetting(nullptr, "AngularGrig", &f->fRotateAngleGrid);
    meridal::BindSetting(nullptr, "AngularGrig[deg]", &f->RotateAngleGridStep);
    meridal::GetMainWindowHooks().widget = [] { return static_cast<QWidget*>(FormCNC); };
    auto& ph = meridal::GetProcessWindowHooks();
    ph.enableFormCNC = [](bool enable) { return EnableFormCNC(enable); };
    ph.busyCountPP = [] { SetBusyCAMCountPP(); };
    ph.busyCountMM = [] { SetBusyCAMCountMM(); };
    ph.cuttingDirectionName = []() -> std::string {
        switch (ContourDirectionMode) {
        case 1:
            return GetTranslateText("[S659]", "Conventional");
        case 2:
            return GetTranslateText("[S660]", "Climb");
        default:
            return GetTranslateText("[S661]", "Default");
        }
    };
}

} // namespace

TFormCNC* GetFormCNC() {
    return FormCNC;
}

void* GetHandleFormCNC() {
    return FormCNC;
}

bool CopyFileFromApplicationToWorkFolder_Ex(const char* name, bool onlyIfMissing) {
    char target[512] = {};
    MakeFullPathName_Ex(target, sizeof target, name);
    // Beside the program, or in the shared defaults folder of an installed one.
    const std::string source = meridal::DefaultDataFile(name);
    if (source.empty()) {
        char program[512] = {};
        MakeFullPathName(program, sizeof program, name);
        ErrorPrintf("Copy: no file '%s'\n", program);
        return false;
    }
    if (onlyIfMissing && IsFileNameExist(target) == 1)
        return true;
    if (!MeridCopyFile(source.c_str(), target, false)) {
        ErrorPrintf("Copy: can't copy '%s' to '%s'\n", source.c_str(), target);
        return false;
    }
    return true;
}

bool EnableFormCNC(bool enable) {
    if (!FormCNC)
        return false;
    // The window's contents, not the window: its own dialogs (the progress
    // window's Stop button) stay usable.
    for (QWidget* w : {FormCNC->centralWidget(), static_cast<QWidget*>(FormCNC->menuBar())})
        if (w && w->isEnabled() != enable)
            w->setEnabled(enable);
    return true;
}

bool InstallDrillToolTable() {
    if (!ArrayDrillToolTable)
        ArrayDrillToolTable = new Tarray(512, 1, 1000);
    return ArrayDrillToolTable != nullptr;
}

// The rows keep the window's last values when its members go.
void TFormCNC::UnbindWindowSettings() {
    meridal::UnbindSetting(nullptr, "AngularGrig");
    meridal::UnbindSetting(nullptr, "AngularGrig[deg]");
}

TFormCNC::TFormCNC(QWidget* owner) : QMainWindow(owner) {
    try {
        Construct();
    } catch (...) {
        // The half-built window gives back what it took before the fault
        // reaches the program entry.
        UnbindWindowSettings();
        ReleaseModules();
        meridal::UnInstallSystemBus();
        meridal::UnInstallSessionSignals();
        meridal::DetachMessageHandler();
        FormCNC = nullptr;
        throw;
    }
}

TFormCNC::~TFormCNC() {
    UnbindWindowSettings();
    meridal::UnInstallSystemBus();
    meridal::UnInstallSessionSignals();
    meridal::DetachMessageHandler();
    ReleaseModules();
    // The surface and its canvas go with the window.
    if (fmPaint && DIS.Canvas == &fmPaint->Canvas)
        DIS.Canvas = nullptr;
    meridal::UnInstallDoubleBufferedCanvas();
    meridal::DeskPaintState() = {};
    meridal::SurfaceInvalidateHook() = nullptr;
    // The drawing buffer is the view's; it goes before the memory report.
    FreeDrawBuffer();
    if (FormCNC == this)
        FormCNC = nullptr;
}

void TFormCNC::BuildControls() {
    setObjectName(QStringLiteral("FormCNC")); // the name the language texts know the window by
    auto* central = Named<QWidget>(this, "PanelMain");
    setCentralWidget(central);
    auto* outer = new QHBoxLayout(central);
    PanelNC_L = Named<QWidget>(central, "PanelNC_L");
    auto* left = new QVBoxLayout(PanelNC_L);
    auto* buttons = Named<QWidget>(PanelNC_L, "PanelButtons");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    TntSpeedButtonOpenProject = Button(buttons, "TntSpeedButtonOpenProject", "Open");
    TntSpeedButtonImportProject = Button(buttons, "TntSpeedButtonImportProject", "Import");
    TntSpeedButtonSaveAsProject = Button(buttons, "TntSpeedButtonSaveAsProject", "Save As");
    TntSpeedButtonCNCMachine = Button(buttons, "TntSpeedButtonCNCMachine", "CNC");
    TntSpeedButtonControlATC = Button(buttons, "TntSpeedButtonControlATC", "ATC");
    TntSpeedButtonToolsATC = Button(buttons, "TntSpeedButtonToolsATC", "Tools");
    MenuCommandNames.push_back(TntSpeedButtonControlATC->objectName());
    connect(TntSpeedButtonControlATC, &QToolButton::clicked, this,
            [] { meridal::RunMenuCommand("TntSpeedButtonControlATC"); });
    MenuCommandNames.push_back(TntSpeedButtonToolsATC->objectName());
    connect(TntSpeedButtonToolsATC, &QToolButton::clicked, this,
            [] { meridal::RunMenuCommand("TntSpeedButtonToolsATC"); });
    TntSpeedButtonDispenserSetup = Button(buttons, "TntSpeedButtonDispenserSetup", "Dispenser");
    TntSpeedButtonCalc = Button(buttons, "TntSpeedButtonCalc", "Calc");
    connect(TntSpeedButtonCalc, &QToolButton::clicked, this,
            [] { CallHook(meridal::GetModuleHooks().showCalc); });
    TntSpeedButtonCNCMachine->setCheckable(true);
    SetTntSpeedButtonBitmap(TntSpeedButtonCNCMachine, "MDL4_CNC", 4);
    SetTntSpeedButtonBitmap(TntSpeedButtonOpenProject, "MDL4_OPEN", 4);
    SetTntSpeedButtonBitmap(TntSpeedButtonImportProject, "MDL4_IMPORT", 4);
    SetTntSpeedButtonBitmap(TntSpeedButtonSaveAsProject, "MDL4_SAVE", 4);
    connect(TntSpeedButtonCNCMachine, &QToolButton::clicked, this,
            [] { CallHook(meridal::GetModuleHooks().cncButtonClick); });
    for (QToolButton* b : {TntSpeedButtonOpenProject, TntSpeedButtonImportProject,
                           TntSpeedButtonSaveAsProject, TntSpeedButtonCNCMachine,
                           TntSpeedButtonControlATC, TntSpeedButtonToolsATC,
                           TntSpeedButtonDispenserSetup, TntSpeedButtonCalc})
        row->addWidget(b);
    left->addWidget(buttons);
    // The design side's tools, from the job tools to the information memo:
    // the machine panel takes their place in CNC mode.
    PanelTools_L = Named<QWidget>(PanelNC_L, "PanelTools_L");
    auto* designTools = new QVBoxLayout(PanelTools_L);
    designTools->setContentsMargins(0, 0, 0, 0);
    // The job tools' buttons: their captions and hints are set during the
    // construction, so they exist from the start. Clicks reach the command
    // table under the button's name.
    auto* tools = Named<QWidget>(PanelTools_L, "PanelToolButtons");
    // Captions grow with the tables (a rubout caption may hold hundreds of
    // characters): the buttons take the panel's width, never give it.
    auto* toolRow = new QGridLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    int toolIndex = 0;
    struct JOB_TOOL_BUTTON {
        const char* Name;
        const char* Text;
        const char* Command; // null: the button's name
    };
    // The stencil button of the stencil panel has the stencil tool's name;
    // its twin here runs the same command under a name of its own, so that
    // a caption or hint set by name reaches both (each is set by both names).
    for (const JOB_TOOL_BUTTON& j :
         {JOB_TOOL_BUTTON{"TntSpeedButtonInsulateTool", "Insulate", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonCutTool", "Cut", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonStencilTool2", "Stencil", "TntSpeedButtonStencilTool"},
          JOB_TOOL_BUTTON{"TntSpeedButtonRuboutToolTable", "Rubout tool table", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonDrillToolTable", "Drill tool table", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonSpotDrill", "Marking Drill Tool", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonCutDrillHelper", "Drill Tool", nullptr},
          JOB_TOOL_BUTTON{"TntSpeedButtonToolSetup", "Tool Setup", nullptr}}) {
        const char* name = j.Name;
        const char* text = j.Text;
        QToolButton* b = Named<meridal::ElidingToolButton>(tools, name);
        b->setText(QString::fromUtf8(text));
        b->setToolTip(b->text());
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setMinimumWidth(8);
        toolRow->addWidget(b, toolIndex / 2, toolIndex % 2);
        ++toolIndex;
        MenuCommandNames.push_back(QString::fromLatin1(j.Command ? j.Command : name));
        connect(b, &QToolButton::clicked, b,
                [command = std::string(j.Command ? j.Command : name)] {
                    meridal::RunMenuCommand(command);
                });
    }
    {
        // Two columns as wide as a stencil caption with two-digit sizes, so
        // the usual tools' captions show whole; a longer one is cut and shows
        // whole in its tip.
        QToolButton probe;
        probe.setText(QStringLiteral("Stencil: 00.00 + 00.00 mil"));
        tools->setMinimumWidth(2 * probe.sizeHint().width() + toolRow->horizontalSpacing());
    }
    designTools->addWidget(tools);
    PanelPanorame = Named<QWidget>(PanelTools_L, "PanelPanorame");
    PaintBoxPanorame = Named<QWidget>(PanelPanorame, "PaintBoxPanorame");
    PaintBoxPanorame->setMinimumSize(160, 120);
    designTools->addWidget(PanelPanorame);
    TreeViewObjects = Named<QTreeWidget>(PanelTools_L, "TreeViewObjects");
    TreeViewObjects->setMinimumHeight(120);
    designTools->addWidget(TreeViewObjects);
    left->addWidget(PanelTools_L, 1);
    PanelVideoButtons = Named<QWidget>(PanelNC_L, "PanelVideoButtons");
    TntSpeedButtonChaseCamera = Button(PanelVideoButtons, "TntSpeedButtonChaseCamera", "Chase");
    TntSpeedButtonCameraInView = Button(PanelVideoButtons, "TntSpeedButtonCameraInView", "Camera");
    left->addWidget(PanelVideoButtons);
    PanelVeZEvedad = Named<QWidget>(PanelNC_L, "PanelVeZEvedad");
    auto* drives = new QVBoxLayout(PanelVeZEvedad);
    drives->setContentsMargins(0, 0, 0, 0);
    drives->setSpacing(0);
    for (auto [frame, name] : {std::pair{&FrameVeZEvedadX, "FrameVeZEvedadX"},
                               std::pair{&FrameVeZEvedadY, "FrameVeZEvedadY"},
                               std::pair{&FrameVeZEvedadZ, "FrameVeZEvedadZ"},
                               std::pair{&FrameVeZEvedadA, "FrameVeZEvedadA"}}) {
        *frame = Named<QFrame>(PanelVeZEvedad, name);
        (*frame)->setFixedHeight(kDriveFrameHeight);
        drives->addWidget(*frame);
    }
    PanelVeZEvedad->setFixedHeight(3 * kDriveFrameHeight);
    left->addWidget(PanelVeZEvedad);
    // The queue bar and the console belong to the machine side: hidden until
    // CNC mode shows them.
    PanelFIFO = Named<QWidget>(PanelNC_L, "PanelFIFO");
    left->addWidget(PanelFIFO);
    PanelTTY = Named<QWidget>(PanelNC_L, "PanelTTY");
    left->addWidget(PanelTTY, 1);
    PanelFIFO->setVisible(false);
    PanelTTY->setVisible(false);
    // A few lines of the console at least: on a short screen the column
    // scrolls to them.
    PanelTTY->setMinimumHeight(4 * PanelTTY->fontMetrics().lineSpacing());
    PanelMessage = Named<QWidget>(PanelNC_L, "PanelMessage");
    left->addWidget(PanelMessage);
    PanelZeVAvazovDataUser = Named<QWidget>(PanelNC_L, "PanelZeVAvazovDataUser");
    PanelZeVAvazovData = Named<QWidget>(PanelNC_L, "PanelZeVAvazovData");
    LabelCurrentRealRPM = Named<QLabel>(PanelNC_L, "LabelCurrentRealRPM");
    PaintBoxServiceLights = Named<QWidget>(PanelNC_L, "PaintBoxServiceLights");
    PaintBoxStatInfo = Named<QWidget>(PanelNC_L, "PaintBoxStatInfo");
    TntCheckBoxDebugInfo = Named<QCheckBox>(PanelNC_L, "TntCheckBoxDebugInfo");
    for (QWidget* w : {PanelZeVAvazovDataUser, PanelZeVAvazovData,
                       static_cast<QWidget*>(LabelCurrentRealRPM), PaintBoxServiceLights,
                       PaintBoxStatInfo, static_cast<QWidget*>(TntCheckBoxDebugInfo)})
        left->addWidget(w);
    // The left column scrolls when its panels (the machine's among them) are
    // taller than the screen, so the window never outgrows a small screen.
    auto* leftScroll = Named<QScrollArea>(central, "ScrollBoxNC_L");
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    leftScroll->setWidget(PanelNC_L);
    PanelNC_L->installEventFilter(this);
    // The zoom bar and the view buttons stay under the scrolling part: on a
    // short screen they would otherwise be scrolled out of sight.
    auto* leftColumn = Named<QWidget>(central, "PanelLeftColumn");
    auto* columnLayout = new QVBoxLayout(leftColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    columnLayout->addWidget(leftScroll, 1);
    PanelDeskBar = Named<QWidget>(leftColumn, "PanelDeskBar");
    auto* deskBar = new QVBoxLayout(PanelDeskBar);
    deskBar->setContentsMargins(left->contentsMargins());
    columnLayout->addWidget(PanelDeskBar);
    PanelDeskBar->installEventFilter(this);
    outer->addWidget(leftColumn);
    // The tool bar over the drawing panel and as wide as it: the CAM buttons
    // (added with the button states), then the options button and the two
    // view lists at its right end.
    auto* deskSide = Named<QWidget>(central, "PanelDesk");
    auto* deskLayout = new QVBoxLayout(deskSide);
    deskLayout->setContentsMargins(0, 0, 0, 0);
    deskLayout->setSpacing(2);
    PanelToolBar1 = Named<QWidget>(deskSide, "PanelToolBar1");
    auto* toolBar = new QHBoxLayout(PanelToolBar1);
    toolBar->setContentsMargins(0, 0, 0, 0);
    toolBar->setSpacing(2);
    ComboBoxView1 = Named<QComboBox>(PanelToolBar1, "ComboBoxView1");
    ComboBoxView2 = Named<QComboBox>(PanelToolBar1, "ComboBoxView2");
    ComboBoxView2->addItems(
        {"Top and bottom", "Bottom and top", "Top", "Bottom", "Mirror", "Special"});
    toolBar->addWidget(ComboBoxView1, 0, Qt::AlignTop);
    toolBar->addWidget(ComboBoxView2, 0, Qt::AlignTop);
    deskLayout->addWidget(PanelToolBar1);
    PanelPaint = Named<QWidget>(deskSide, "PanelPaint");
    PanelPaint->setAutoFillBackground(true);
    deskLayout->addWidget(PanelPaint, 1);
    outer->addWidget(deskSide, 1);
    PanelTools_R = Named<QWidget>(central, "PanelTools_R");
    outer->addWidget(PanelTools_R);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("File"));
    CNC1 = menu->addAction(QStringLiteral("CNC"));
    CNC1->setObjectName("CNC1");
    Language1 = menu->addAction(QStringLiteral("Language"));
    Language1->setObjectName("Language1");
    // Project and import commands, the recent items and the project buttons.
    meridal::BuildProjectMenu(this, menu);
    BuildDeskControls(PanelDeskBar);

    for (int i = 0; i < 8; ++i) {
        auto* panel = Named<QLabel>(statusBar(), qPrintable(QStringLiteral("StatusPanel%1").arg(i)));
        statusBar()->addWidget(panel);
        StatusPanels.push_back(panel);
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TFormCNC::Timer1Timer);
}

// The desk's background colour goes to the panel the desk lies in, not to
// the window: the window's panels are not opaque, and the whole window would
// take the desk's colour behind its buttons and lists.
void TFormCNC::ApplyDeskColour() {
    QPalette p = PanelPaint->palette();
    p.setColor(QPalette::Window, FromColorRef(color_map[0].color));
    PanelPaint->setPalette(p);
}

void TFormCNC::InitDeskDrawInfo() {
    DRAW_INFO_STRUCT& d = DIS;
    const auto& m = meridal::GetDeskMargins();
    d = {};
    d.DisplayFlags = 0x12000;
    d.ScreenDPI = 96;
    d.DPI = meridal::kDefaultTargetDPI;
    d.DeskZ = 0.94;
    meridal::SetDeskExtents(d, m, meridal::kDeskWidth600mm, meridal::kDeskDepth500mm,
                            meridal::MachineResolution());
    d.ToolWidth = 8;
    d.CutToolWidth = 62.5;
    d.StencilToolWidth = 8;
    d.StencilOffset = 2.0;
    d.SurfaceWindow = this;
    d.MirrorHeightInch =
        ((d.DeskHeight - m.top - m.bottom) * 0.5 - m.softLimitY - m.centralLineOffset) * 2;
}

void TFormCNC::Construct() {
    auto& hooks = meridal::GetModuleHooks();
    BuildControls();
    BuildStatusControls();
    // Every control the steps below name exists before the first of them
    // runs: a step that finds no control would leave it showing its default.
    BuildButtonStateControls();
    // 1-2
    FormCNC = this;
    InstallFoundationHooks(this);
    meridal::GetMessageMapState() = {};
    meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { meridal::DispatchMainMessage(m); });
    auto& actions = meridal::GetMainWindowActions();
    actions.restore = [this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    };
    actions.close = [this] { close(); };
    actions.invalidatePaint = [this] {
        if (fmPaint)
            fmPaint->Invalidate();
    };
    actions.clearStatusPanel7 = [this] { StatusPanels[7]->clear(); };
    actions.updateCNCButtonStatus = [this] { UpdateCNCButtonStatus(); };
    actions.updateButtonStatus = [this](bool all) { UpdateButtonStatus(all); };
    actions.repaintServiceLights = [this] { PaintBoxServiceLights->update(); };
    // Notices over the main window; one moved up or down stands over it
    // even while the progress window shows.
    actions.popup = [this](const std::string& text, int icon, int ms, int dy) {
        if (dy == 0)
            PopupMsg(icon, ms, "%s", text.c_str());
        else
            PopupMsg_Ex2(this, icon, ms, 0, dy, "%s", text.c_str());
    };
    StartInstanceServer();
    meridal::InstallWholeCaptionTips();
    meridal::InstallSessionSignals();
    meridal::InstallSystemBus();
    // A desktop that ends the session through its own protocol asks here.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [](QSessionManager& manager) {
        if (!meridal::QuerySessionEnd() && manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
    // 3-4
    setWindowTitle(QString::fromUtf8(szMeridCaption));
    CNC1->setVisible(false);
    // The window and every window without an icon of its own (the task bar
    // shows the application's) carry the program icon.
    setWindowIcon(GetProgramIcon());
    QApplication::setWindowIcon(windowIcon());
    TntSpeedButtonCNCMachine->setText(QStringLiteral("Export"));
    TntSpeedButtonCNCMachine->setMinimumWidth(TntSpeedButtonCNCMachine->sizeHint().width() + 16);
    // 5-7
    InitLocalComputerName();
    CallHook(hooks.resetGCodeCoordinateSystem);
    Read_Desk_Offset();
    CheckLanguageDisabled();
    PaintBoxStatInfo->setVisible(false);
    // 8-9
    Idle_Loop_Counter = 0;
    ApplyDeskColour();
    CallHook(hooks.installPopupHint);
    // 10
    current_draw_mode = ComboBoxView2FindIndex();
    ComboBoxView2->setCurrentIndex(current_draw_mode);
    PaintBoxPanorameWidth = PaintBoxPanorame->width();
    // 11
    InstallDrillToolTable();
    CallHook(hooks.installUndo);
    Install_fifo_Pixel3D();
    TntSpeedButtonChaseCamera->setEnabled(false);
    TntSpeedButtonCameraInView->setEnabled(false);
    PanelVideoButtons->setVisible(false);
    // 12-13
    CallHook(hooks.switchNCToCAM);
    CallHook(hooks.installCNCObjs);
    dwStartTimeLogo = __GetTime();
    InitializeTTY();
    InitializeTTY_Special();
    // 14-15
    InitDeskDrawInfo();
    // 16
    ReadDrillDef_INI([](const char* s, const char* k, int32_t d) { return GetInt_INI(s, k, d); });
    ReadINI();
    fEnableDumpTTY = meridal::SettingInt(nullptr, "DumpTTY") ? 1 : 0;
    // 17
    PanelVeZEvedad->setVisible(false);
    CallHook(hooks.initDriveFrames);
    if (meridal::SettingInt(nullptr, "MaxVeZEvedads") >= 4)
        PanelVeZEvedad->setFixedHeight(4 * kDriveFrameHeight);
    else
        FrameVeZEvedadA->setVisible(false);
    // 18-19
    MySetPriorityClass(0);
    CallHook(hooks.calcMirrorDeckHeight);
    OldStyle_PanelTools_R = meridal::SettingInt("GUI", "OldStyle") != 0;
    PanelTools_R->setVisible(OldStyle_PanelTools_R);
    // 20-21
    CallHook(hooks.installDrivers);
    CallHook(hooks.installMdQOLV);
    CallHook(hooks.readMdQOLVData2);
    CallHook(hooks.updateRegistrationPinsPosition);
    // 23-26
    CallHook(hooks.loadToolTables);
    CallHook(hooks.loadSingleTools);
    CallHook(hooks.installArrayRuboutToolTable);
    CallHook(hooks.installMarkers);
    CallHook(hooks.installSim);
    CallHook(hooks.installToolChangeScript);
    CallHook(hooks.setCurrentToolDiameters);
    PaintBoxServiceLights->setVisible(false);
    FillComboBoxZoom();
    // A zoom asked for by message stays inside the zoom list; it is shown in
    // the combo first and then applied from there, as a typed zoom is.
    meridal::GetMessageMapState().maxAllowedZoomFactor = MaxAllowedZoomFactor;
    meridal::GetMessageMapState().minZoomFactor = ZoomFactor[0];
    actions.setZoom = [this](int64_t percent) {
        SetZoom(static_cast<double>(percent), true);
        ZoomChanged();
    };
    // 27: the working resolution stays 1000 DPI; the zoom starts at it over 28.8.
    try {
        ++fDisableResetVtoolPenetrationDepth;
        SetTargetDPI_Ex2(DIS.DPI);
    } catch (...) {
    }
    --fDisableResetVtoolPenetrationDepth;
    initialZoom = meridal::kDefaultTargetDPI / (96.0 * 30 / 100);
    SetZoom_Ex2(initialZoom);
    InitContourWarningInfo();
    // 28-29
    ApplyDeskColour();
    SelectSkin(meridal::SettingInt(nullptr, "Skin") % 10);
    ApplyDeskColour();
    // The markers' and the fiducial arc's drawers were installed before the
    // window; a new surface only has nothing shown yet.
    meridal::ForgetShownOverlays();
    fmPaint = new TFormPaint(PanelPaint, color_map[0].color);
    EnableDoubleBufferedFrameBuffer1->setChecked(fEnableDoubleBufferedFrameBuffer);
    if (fEnableDoubleBufferedFrameBuffer)
        InstallDoubleBufferedCanvas();
    // 30: the language chosen last time (the language menu takes over later).
    if (!fDisableTranslateControls) {
        char code[8] = {};
        std::snprintf(code, sizeof code, "%s", meridal::SettingText(nullptr, "Language").c_str());
        InitializeLanguage(code);
        if (code[0])
            SetLanguage_Ex(code);
    }
    // 31: the surface in its panel, its paint handler and canvas.
    fmPaint->OnPaint = [this](const QRect& clip) { FormPaintPaint(clip); };
    meridal::SurfaceInvalidateHook() = [this](const QRect& r) {
        if (fmPaint)
            fmPaint->InvalidateRect(r);
    };
    fmPaint->EnsureImage();
    fmPaint->Canvas.SetTarget(&fmPaint->Image);
    DIS.Canvas = &fmPaint->Canvas;
    fmPaint->FormShow();
    SetFormPaintBounds(true);
    fmPaint->show();
    // The surface's mouse, keys, wheel and gestures.
    InstallSurfaceInput();
    // 32
    InitPanelPanorame();
    ReadDefaultBounds(this, "Window", true);
    startMaximized = GetInt_INI("Window", "Maximized", 1) == 1;
    SetViewDeskPan();
    CallHook(hooks.buildTreeViewObjects);
    // 33-34
    hWndTTY = CreateTTYWindow(PanelTTY, 32000);
    if (QWidget* console = GetTTYWidget(hWndTTY)) {
        auto* ttyLayout = new QVBoxLayout(PanelTTY);
        ttyLayout->setContentsMargins(0, 0, 0, 0);
        ttyLayout->addWidget(console);
    }
    DrawFirstOverlays();
    CallHook(hooks.drawFirstOverlays);
    // 35
    CallHook(hooks.saveRuboutToolTableNew);
    TntCheckBoxDebugInfo->setEnabled(false);
    TntCheckBoxDebugInfo->setVisible(false);
    SetStatusBarVersion();
    // 36
    if (hooks.installMeridPrinter) {
        fEnableMeridPrinter = hooks.installMeridPrinter();
        ErrorPrintf("Install Meridal Printer (NT) : %i\n", fEnableMeridPrinter ? 1 : 0);
        dwTimeCheckMeridPrinter = __GetTime() + 2250;
    }
    // 37-39
    CallHook(hooks.loadRecentMenuItems);
    RegisterMDJ();
    TntSpeedButtonDispenserSetup->setVisible(false);
    TntSpeedButtonDispenserSetup->move(-1000, TntSpeedButtonDispenserSetup->y());
    SetStatusBarTargetDPI();
    auto& profiles = meridal::GetConfigProfileHooks();
    profiles.readPCBCNCSettings = [](const char* path) { ReadPCBCNCSettings(path); };
    profiles.setConfigProfile = [this](const char* name) { SetConfigProfile(name); };
    LoadConfigProfiles("Default.mpf");
    PanelMessage->setVisible(false);
    // 40-41
    CallHook(hooks.drillToolTableChanged);
    // Every control exists only now (the drive panels, the state buttons):
    // translated earlier, a text for one of these would never apply.
    TranslateControls(this, true);
    UpdateButtonStatus(true);
    UpdateCNCButtonStatus();
    ApplySkinFaceColour();
    PanelZeVAvazovDataUser->setVisible(false);
    PanelZeVAvazovData->setVisible(false);
    LabelCurrentRealRPM->setContextMenuPolicy(Qt::NoContextMenu);
    CallHook(hooks.showStencilButtonsOff);
    // The unit read from the settings reaches every text that shows lengths.
    SetModeUnits(meridal::SettingInt(nullptr, "Units[mm]"), true);
    StatusPanels[7]->clear();
    // 42
    for (const char* name : {"Default.CGIC", "Altium Designer.CGIC", "OrCAD.CGIC", "KiCAD.CGIC",
                             "Proteus.CGIC", "EAGLE.CGIC", "CSiEDA v5.CGIC",
                             "CSiEDA v5Japanese.CGIC"})
        CopyFileFromApplicationToWorkFolder_Ex(name, true);
    // 43
    const auto& sh = meridal::GetSettingsHooks();
    const bool translation = !sh.translationEnabled || sh.translationEnabled();
    Language1->setVisible(translation);
    Language1->setEnabled(translation && !CallHook(hooks.isModeNC, false));
    // 44: the heartbeat last, so no tick sees a half-built window.
    Timer1->start();
    ++iUpdateButtonStatus;
}

void TFormCNC::StartInstanceServer() {
    if (MotexWasNotActive != 0)
        return; // no lock of our own: another copy's socket is not ours to take
    const std::string path = meridal::InstanceSocketPath();
    if (path.empty())
        return;
    instanceServer_ = new QLocalServer(this);
    instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(QString::fromStdString(path)); // a dead copy's leftover
    if (!instanceServer_->listen(QString::fromStdString(path))) {
        ErrorPrintf("Can't listen on '%s'\n", path.c_str());
        return;
    }
    connect(instanceServer_, &QLocalServer::newConnection, this, &TFormCNC::ServeInstanceClient);
}

void TFormCNC::ServeInstanceClient() {
    while (QLocalSocket* client = instanceServer_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        if (!meridal::PeerIsSameUser(static_cast<int>(client->socketDescriptor()))) {
            ErrorPrintf("Refused a copy of another user\n");
            client->abort();
            client->deleteLater();
            continue;
        }
        connect(client, &QLocalSocket::readyRead, this, [client] {
            if (client->bytesAvailable() < meridal::kInstanceMessageBytes)
                return;
            unsigned char wire[meridal::kInstanceMessageBytes];
            client->read(reinterpret_cast<char*>(wire), sizeof wire);
            const auto in = meridal::DecodeInstanceMessage(wire);
            MESSAGE_RECORD m{in.message, in.wParam, in.lParam, 0};
            // Another copy has only these two things to say.
            if (in.message == kMsgSecondStart || in.message == kMsgOpenProject)
                meridal::DispatchMainMessage(m);
            unsigned char answer[8];
            for (int i = 0; i < 8; ++i)
                answer[i] = static_cast<unsigned char>(static_cast<uint64_t>(m.result) >> (8 * i));
            client->write(reinterpret_cast<const char*>(answer), sizeof answer);
            client->flush();
            client->disconnectFromServer();
        });
    }
}

void TFormCNC::SetStatusBarVersion() {
    StatusPanels[6]->setText(QStringLiteral(" Meridal64 v" MERIDAL_VERSION));
}
void TFormCNC::SetConfigProfile(const char* name) {
    StatusPanels[5]->setText(QString::fromUtf8(name ? name : ""));
}
int TFormCNC::ComboBoxView2FindIndex() {
    return meridal::ComboBoxView2FindIndex();
}
int TFormCNC::SelectSkin(int index) {
    const int stored = SkinStoreCount();
    if (stored <= 0)
        return -1;
    index = ((index % stored) + stored) % stored;
    ApplySkin(index);
    EnableSkin(true);
    SkinControls(this);
    ActiveSkinIndex = index;
    // The object tree sits on the skin's face, not on the white of an edit.
    if (TreeViewObjects) {
        const uint32_t c = GetSkinColor(1);
        const QColor face(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        if (TreeViewObjects->palette().color(QPalette::Base) != face) {
            QPalette p = TreeViewObjects->palette();
            p.setColor(QPalette::Base, face);
            TreeViewObjects->setPalette(p);
        }
    }
    activeSkin = index;
    ApplyDeskColour();
    ApplySkinFaceColour();
    return index;
}

void TFormCNC::ApplySkinFaceColour() {
    const uint32_t c = GetSkinColor(1);
    const QColor face(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    for (QWidget* w : {static_cast<QWidget*>(ComboBoxView1), static_cast<QWidget*>(ComboBoxView2)}) {
        if (!w || w->palette().color(QPalette::Button) == face)
            continue;
        QPalette p = w->palette();
        p.setColor(QPalette::Button, face);
        p.setColor(QPalette::Window, face);
        w->setPalette(p);
    }
}

void TFormCNC::SetLanguage_Ex(const char* code) {
    if (!SetLanguage(code))
        return;
    LanguageChanged();
}

void TFormCNC::LanguageChanged() {
    ++languageRefreshes;
    TranslateControls(this, true);
    meridal::RetranslateOpenForms(this);
    // The texts the program composes itself follow the language.
    TranslateOptionsItems();
    CallHook(meridal::GetModuleHooks().languageChanged);
    FormCalc_Translate();
    // The warning panel draws its text when painted.
    if (!StatusPanels.empty() && StatusPanels[0])
        StatusPanels[0]->update();
}

void TFormCNC::English1Click() {
    SetLanguage_Ex("EN");
}
void TFormCNC::Bulgarian1Click() {
    SetLanguage_Ex("BG");
}
void TFormCNC::Italian1Click() {
    SetLanguage_Ex("IT");
}
void TFormCNC::Japanese1Click() {
    SetLanguage_Ex("JP");
}
void TFormCNC::Turkish1Click() {
    SetLanguage_Ex("TR");
}

void TFormCNC::Timer1Timer() {
    auto& hooks = meridal::GetModuleHooks();
    // 1
    if (PanelPaint->palette().color(QPalette::Window) != FromColorRef(color_map[0].color))
        ApplyDeskColour();
    // 2-15: the machine side's heartbeat once it is installed.
    if (hooks.heartbeat) {
        hooks.heartbeat();
        return;
    }
    // 4
    if (iUpdateButtonStatus)
        UpdateButtonStatus(true);
    // 5: design mode
    if (!CallHook(hooks.isModeNC, false)) {
        if (fEnableMeridPrinter &&
            static_cast<int32_t>(__GetTime() - dwTimeCheckMeridPrinter) > 0) {
            CallHook(hooks.meridPrinterTimerProc);
            dwTimeCheckMeridPrinter = __GetTime() + 125;
        }
        meridal::ProcessAutoOpenProject();
    }
}

void TFormCNC::showEvent(QShowEvent* event) {
    ApplyDeskColour();
    if (fFirstShow) {
        fFirstShow = false;
        // The column takes its width before the window is first laid out, so
        // the desk is not laid out (and fitted) for a panel that then resizes.
        KeepLeftColumnWidth();
        grabGesture(Qt::PinchGesture);
        grabGesture(Qt::TapGesture);
        grabGesture(Qt::TapAndHoldGesture);
    }
    QMainWindow::showEvent(event);
}

void TFormCNC::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
    QMainWindow::changeEvent(event);
}

void TFormCNC::FormActivate() {
    if (!isEnabled())
        CallHook(meridal::GetModuleHooks().formProgressToTop);
}

void TFormCNC::FormDeactivate() {
    if (!isEnabled())
        CallHook(meridal::GetModuleHooks().formProgressToTop);
    CallHook(meridal::GetModuleHooks().formDeactivate);
}

void TFormCNC::Calculator1Click() {
    TntSpeedButtonCalc->click();
}

void TFormCNC::AboutMerid1Click() {
    CallHook(meridal::GetModuleHooks().showFormAbout);
}

void TFormCNC::Setup2Click() {}
void TFormCNC::CheckforUpdates1Click() {}
void TFormCNC::VeZEvedadsSetup1Click() {}
void TFormCNC::ZaZAVSetup1Click() {}

bool TFormCNC::FormCloseQuery() {
    return meridal::FormCloseQuery();
}

void TFormCNC::closeEvent(QCloseEvent* event) {
    if (closed_ || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormCNC::FormClose() {
    auto& hooks = meridal::GetModuleHooks();
    closed_ = true;
    fTerminateApplication = true;
    Timer1->stop();
    // 2-3: the program objects belong to the program thread until it ended.
    const bool programEnded = !CallHook(hooks.isProgramRunning, false) ||
                              (hooks.joinProgramThread &&
                               hooks.joinProgramThread(meridal::kProgramThreadJoinMs));
    CallHook(hooks.closeSecondaryWindows);
    if (programEnded)
        CallHook(hooks.freeCNCPrograms);
    CallHook(hooks.closeLateWindows);
    CloseFormProcess();
    CallHook(hooks.stopCNCMachine);
    if (programEnded)
        CallHook(hooks.shutDownCNCMachine);
    else
        ErrorPrintf("Program thread still running: its programs are kept\n");
    // 4-13
    CallHook(hooks.saveSingleTools);
    CallHook(hooks.autoSaveLastProject);
    CallHook(hooks.saveRecentMenuItems);
    CallHook(hooks.uninstallCNCObjs);
    CallHook(hooks.uninstallSurfaceTrans);
    CallHook(hooks.uninstallSim);
    CallHook(hooks.uninstallMdQOLV);
    CallHook(hooks.freeToolChangeScript);
    CallHook(hooks.uninstallPrintSpool);
    CallHook(hooks.freeCNCSelect);
    CallHook(hooks.uninstallPopupHint);
    // 14: the machine side writes the spindle path while it runs.
    CallHook(hooks.freeSpindlePath);
    // 15-16: settings before the tables they refer to are freed.
    WriteINI();
    CallHook(hooks.saveToolTables);
    WriteDrillDef_INI([](const char* s, const char* k, int32_t v) { SetInt_INI(s, k, v); });
    SetInt_INI("Window", "Maximized", isMaximized() ? 1 : 0);
    if (!isMaximized())
        WriteDefaultBounds(this, "Window");
    meridal::ReapplyConsoleWrites();
    ClearContourWarningInfo();
    // 17
    ReleaseModules();
    CallHook(hooks.uninstallToolTables);
    CallHook(hooks.uninstallUndo);
    CallHook(hooks.uninstallApertures);
    // 18-19: this run's temporary files and the hand-over files it received.
    char temp[512] = {};
    if (__GetTempPath_Ex(temp, sizeof temp, nullptr)) {
        DelTreeWin32(temp, "~*", "*", 16, true, __GetTime() + 2500);
        char printer[600];
        std::snprintf(printer, sizeof printer, "%s/Printer", temp);
        if (IsFileNameExist(printer) == 1)
            DelTreeWin32(printer, "~*.*", "*", 1, false, __GetTime() + 2500);
    }
    meridal::DeleteReceivedHandOverFiles();
    ClearTempFiles_Ex1();
    CallHook(hooks.freeCalc);
    // 20
    DestroyTTYWindow(hWndTTY);
    hWndTTY = 0;
    UnInitializeTTY();
    UnInitializeTTY_Special();
}

void TFormCNC::ReleaseModules() {
    if (ArrayDrillToolTable) {
        delete ArrayDrillToolTable;
        ArrayDrillToolTable = nullptr;
    }
    UnInstall_fifo_Pixel3D();
}
