#pragma once
// The machine panels of the main window: the left panel's controls (position
// labels, jog and distance buttons, home, zero, park, pause, emergency stop,
// spindle and override groups, status labels, tool change, progress) and the
// right panel's program list. They show what the machine panel logic decides
// (MachinePanelView) and hand every user action to it.
//
// Thread safety: user-interface thread only.

#include <array>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "machine/MachinePanel.h"

class QComboBox;
class TCanvas;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QToolButton;
namespace meridal {
class DeskSurface;
}

class TPanelNC : public QWidget, public meridal::MachinePanelView {
    Q_OBJECT
public:
    // Builds the left panel inside parent; right is the parent of PanelNC_R.
    TPanelNC(QWidget* parent, QWidget* right);

    QLabel* LabelX = nullptr;
    QLabel* LabelY = nullptr;
    QLabel* LabelZ = nullptr;
    std::array<QToolButton*, 6> JogButtons{};         // X-, X+, Y-, Y+, Z-, Z+
    std::array<QToolButton*, 6> JogDistanceButtons{}; // 1step .. 1.0
    QLineEdit* EditJogDistance = nullptr;
    QToolButton* TntSpeedButtonHomeXY = nullptr;
    QToolButton* TntSpeedButtonHomeX = nullptr;
    QToolButton* TntSpeedButtonHomeY = nullptr;
    QToolButton* TntSpeedButtonHomeZ = nullptr;
    QToolButton* TntSpeedButtonSetX0 = nullptr;
    QToolButton* TntSpeedButtonSetY0 = nullptr;
    QToolButton* TntSpeedButtonSetZ0 = nullptr;
    QToolButton* TntSpeedButtonPark = nullptr;
    QToolButton* TntSpeedButtonChaseMouse = nullptr;
    QToolButton* TntSpeedButtonScrollInView = nullptr;
    QToolButton* TntSpeedButtonPause = nullptr;
    QToolButton* TntSpeedButtonEmStop = nullptr;
    QToolButton* TntSpeedButtonSpindleON = nullptr;
    QToolButton* TntSpeedButtonWarmUp = nullptr;
    QToolButton* TntSpeedButtonMistON = nullptr;
    QToolButton* TntSpeedButtonToolChange = nullptr;
    QToolButton* TntSpeedButtonClearTTY = nullptr;
    QSlider* TrackBarPWM = nullptr;
    QSlider* TrackBarFeedRateOverride = nullptr;
    QLabel* LabelPWM = nullptr;
    QLabel* LabelMaxRPM = nullptr;
    QLabel* LabelFeedRateOveride = nullptr;
    QLabel* LabelCurrentTool = nullptr;
    QLabel* LabelCurrentRPM = nullptr;
    QLabel* LabelProgramError = nullptr; // the interpreter error of a stopped run
    QProgressBar* ProgressBar = nullptr;
    QProgressBar* ProgressBarFIFO = nullptr;
    QWidget* PanelNC_R = nullptr;
    QLabel* TntLabel4 = nullptr; // "Program:" over the program list
    QComboBox* ComboBoxCNCProcess = nullptr;
    // The desk view the marker and scrolling refer to (null: none); the
    // window may destroy it before the panel.
    QPointer<QWidget> DeskView;
    // The machine position (steps) the spindle marker overlay is drawn at.
    int32_t SpindleMarkX = 0, SpindleMarkY = 0;

    // MachinePanelView
    void SetLayoutNC(bool nc, bool oldStyle) override;
    void SetCNCButtonDown(bool down) override;
    bool IsCNCButtonDown() const override;
    void SetPositionLabel(int axis, const std::string& text) override;
    void SetJogDistanceText(const std::string& text) override;
    void SetJogDistanceCaptions(const std::array<std::string, 6>& captions) override;
    void SetJogDistanceButtonsPressed(uint32_t mask) override;
    void SetJogButtonDown(int button, bool down) override;
    bool IsJogButtonHeld(int button) const override;
    void ReleaseJogButtons() override;
    void SetProgressBar(int percent) override;
    void SetFifoBar(int value, int maximum) override;
    void SetStatusLabels(const std::string& rpm, const std::string& pwm,
                         const std::string& override, bool chaseDown,
                         const std::string& tool) override;
    void SetOverrideText(const std::string& text) override;
    void SetToolText(const std::string& text) override;
    void SetPauseButton(bool pressed, const std::string& caption) override;
    void SetEmStopButtonDown(bool down) override;
    void SetPWMRange(int maximum, const std::string& maxRPMText) override;
    void SetScrollInViewDown(bool down) override;
    void ClearConsole() override;
    void RepaintStatusBar() override;
    void InvalidateView() override;
    void ShowFatalErrorBox(const std::string& text) override;
    void Popup(const std::string& text, int icon, int ms) override;
    void DrawSpindleMarkerAt(int32_t x, int32_t y) override;
    void SetDrawRawDown(bool down) override;
    bool IsDrawRawDown() const override;
    void SurfaceDrawn() override;
    meridal::SpindleViewTransform ViewTransform() const override;
    int ScrollView(int dx, int dy) override;

    // The CNC button and the panels the layout switch shows and hides: the
    // right tools as the old-style layout asks, the design side's tools of
    // the left column outside CNC mode, and the machine side's other parts of
    // that column (queue bar, console) in it.
    QToolButton* CNCButton = nullptr;
    QWidget* ToolsRight = nullptr;
    QWidget* ToolsLeft = nullptr;
    std::vector<QWidget*> MachineLeft;
    // Shows the last run's interpreter error ("Error G%i", line).
    void ShowProgramError(int code, int line) override;

    // The desk surface (DeskView when it is one).
    meridal::DeskSurface* Surface() const;
    // Registers the spindle marker as the desk's spindle overlay.
    void InstallSpindleOverlay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build(QWidget* right);
    // The overlay's drawer: the marker at (SpindleMarkX, SpindleMarkY).
    void ToggleSpindleOverlay();
    bool syncing_ = false;
    QRect geometryBeforeNC_; // the window's geometry before the machine side opened
};

// The marker: a cross of four segments and circles of radius 11 and 14 around
// (px, py), inverting what is under it; the canvas's pen is left as it was.
void DrawSpindleMarkerOn(TCanvas& canvas, double px, double py);
void DrawSpindleMarkerOn(QImage& image, double px, double py);
