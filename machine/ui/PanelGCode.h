#pragma once
// The G-code panel of the machine side: the editor MemoG with the program to
// run and its popup, the MDI line, the Run, Stop, Compile and Open buttons and
// the display buttons of the desk's program views and spindle path. The
// editor text is compiled into GCodeRun (records, line index, estimate)
// whenever it is taken for a run or compiled; the desk draws GCodeRun.
//
// The decisions live in machine/ProgramEditor.h; this file only wires them
// to the widgets. Everything around the panel that belongs to the main
// window (the desk, boxes, balloons, opening a saved file) goes through
// TPanelGCode::Hooks, so the panel works offscreen in tests.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class TGCode;

class TPanelGCode : public QWidget {
    Q_OBJECT
public:
    explicit TPanelGCode(QWidget* parent);
    ~TPanelGCode() override;

    struct Hooks {
        // The compiled program the desk draws changed (null: none). Called
        // before the old one is destroyed.
        std::function<void(const TGCode* program)> programChanged;
        // The desk: repaint it whole; draw the records of program lines
        // from .. to on it at once (mode 1: the grey colours).
        std::function<void()> repaintDesk;
        std::function<void(int32_t fromLine, int32_t toLine, int32_t mode)> drawLines;
        // The balloon over the main window.
        std::function<void(const std::string& text)> balloon;
        // The machine message box with the error icon.
        std::function<void(const std::string& text, const std::string& caption)> errorBox;
        // Shows a saved file in the user's viewer (nothing is executed).
        std::function<void(const std::string& path)> openDocument;
        // The main window's button refresh.
        std::function<void()> updateButtons;
        // The main window is in CNC mode; empty: no.
        std::function<bool()> modeNC;
        // Shows or hides the right tool panel ("Show CAM data").
        std::function<void(bool show)> showCAMData;
    };
    Hooks hooks;

    QPlainTextEdit* MemoG = nullptr;
    QLineEdit* EditMDI = nullptr;
    QToolButton* TntSpeedButtonRunG0 = nullptr;
    QToolButton* TntSpeedButtonGStop = nullptr;
    QToolButton* TntSpeedButtonRedrawGCode = nullptr;
    QToolButton* TntSpeedButtonOpenG2 = nullptr;
    QToolButton* TntSpeedButtonDrawGCode1 = nullptr; // "Show processed G code path"
    QToolButton* TntSpeedButtonDrawRaw = nullptr;    // "Show spindel's path (raw data)"
    QToolButton* TntSpeedButtonDrawGCode2 = nullptr; // "Draw all (G code)"
    QToolButton* TntSpeedButtonDrawGCode3 = nullptr; // "Draw to cursor (G code)"
    QToolButton* TntSpeedButtonClearRawData = nullptr;
    QToolButton* TntSpeedButtonShowGerberData = nullptr;
    QMenu* TntPopupMenuMemoG = nullptr;

    // The last compiled editor text; null before the first compile.
    std::unique_ptr<TGCode> GCodeRun;
    bool GCodeRunProcessed = false; // its interpretation gave records
    int32_t MemoG_SelStart = 0;     // characters: the last caret position seen

    // Puts a program into the editor (null: empty), compiles it and shows it
    // whole on the desk; the editor is left unmodified.
    void SetMemoG(const char* text);
    // SetMemoG, then the editor counts as modified and no program of the
    // list is selected.
    void SetMemoG_Ex(const char* text);
    // Compiles the editor text; returns it as the interpreter takes it (CR LF).
    // While a program or MDI text runs the interpreter is busy: the text is
    // returned and GCodeRun kept.
    std::string PreprocessGCodeProgram();
    void ShowExecutionTimeInfo();
    void MemoG_GoTo_End();
    void GotoMemoGLine(int32_t line);
    void GotoLastProcessedGLine();
    void GotoFirstLine();
    void CheckMemGCursorPosition();
    // The popup's item states for the current text, caret and machine.
    void TntPopupMenuMemoGPopup();

    // Runs.
    void RunG0();
    void TntSpeedButtonRunG0Click();
    void RunG_Ex(); // the editor program on the program thread
    void RunfromLine1Click();
    void RuntoCursor1Click();
    bool MDICommand(const char* text);
    // Enter in the MDI line.
    void EditMDIEnter();

    // Commands of the buttons and the popup.
    void TntSpeedButtonRedrawGCodeClick(); // Compile
    void Runtimeinfo1Click();
    void TntSpeedButtonOpenG2Click();      // Open into the editor
    bool OpenIntoEditor(const std::string& path);
    void SaveAs1Click();
    bool SaveEditorAs(const std::string& path);
    void TntSpeedButtonOpenGClick();       // Import G code as a desk object
    // The display buttons: the desk reads their state on its next paint.
    void SyncDisplayButtons();

    // Offered to other windows; the panel itself does the same inline.
    void FreeGCodeRun();
    // A compiled program whose interpretation succeeded with records.
    bool IsGCodeRunReady() const;
    // Presses or releases "Scroll In View" and the switch behind it.
    void SetScrollInView(bool down);
    // The program code of the selected row of the program list; 0 for none.
    uint32_t GetSelectedComboBoxCNCProcess() const;
    // format when the clipboard offers it (1 text, 2 bitmap, 7 OEM text, 8
    // device-independent bitmap, 13 Unicode text), else 0.
    int CheckClipboardFormats(int format) const;
    // Turns the program of the selected G-code placement by the placement's
    // rotation, then forgets the selection. False when none is selected.
    bool RotateGcode451Click();

    // Commands of a remote controller that does not exist here: false.
    bool mbRunProgramCNC();
    bool mbSaveProject();
    bool mbDeleteFile();
    bool mbGCodeLoadCNC();
    bool mbCAMON();
    bool mbCAMOFF();
    bool mbXYMoveCNC();
    bool mbCXYMoveCNC();
    bool mbZSafeCNC();
    bool mbAUTOFOCUS();
    bool mbFINDHOLE();
    // The drive status panels stay hidden: the drives report nothing here.
    void Update_ZeVAvazov_Status_Info();
    void Update_VeZEvedad_Status_Info();
    // Frees the tool array of the drives' tool holders; nothing fills it.
    void FreeArrayTools();
    void* ArrayTools = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void SetDrawAll();
    std::string ChooseFile(bool save);
    bool syncing_ = false;
};

// The editor panel of the main window; null before it is built.
TPanelGCode* GetPanelGCode();
void SetPanelGCode(TPanelGCode* panel);

// Draws the processed records of the run from record index from to the end
// on the desk's canvas (DIS) and keeps the index of the last one drawn in
// the desk's LastDrawProcessedGCodes_Index; returns it.
int32_t DrawLoadedGCode(int32_t from);

// The editor through the main window (other windows' commands).
bool FormCNC_SetMemoG(const char* text);
bool FormCNC_RunG0();
bool FormCNC_MDICommand(const char* text);
