// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "machine/ui/PanelGCode.h"
#include "machine/DepthControl.h"

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/AtomicSave.h"
#include "foundation/BusyCursor.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "foundation/ui/TextViewer.h"
#include "geometry/ProgramDraw.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramEditor.h"
#include "machine/ProgramThread.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelNC.h"
#include "foundation/ui/MessagePopups.h"
#include "desk/DeskPaint.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "project/Undo.h"

namespace {

// Not owned here; the destructor of the registered panel sets it back to null.
TPanelGCode* panelGCode = nullptr;

// The parent owns the new widget and deletes it. The object name is what style sheets and
// findChild look for.
template <typename W> W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text, const char* hint,
                    bool latching = false) {
    auto* b = Named<QToolButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    if (hint)
        b->setToolTip(QString::fromUtf8(hint));
    b->setCheckable(latching);
    return b;
}

// Setting a button from code does not emit clicked, so the handlers wired in Build stay silent. A
// caller that wants the new state to reach the desk has to call SyncDisplayButtons itself.
void SetChecked(QToolButton* b, bool on) {
    if (b && b->isChecked() != on)
        b->setChecked(on);
}

DESK_CNC_VIEWS& Views() {
    return meridal::DeskCNCViews();
}

bool ProgramOrMDIActive() {
    return IsGProgramActive() || fMDICommand.load();
}

// Whether the bytes are text the editor can show: no NUL byte.
bool LooksLikeText(const char* data, uint32_t size) {
    // Plain G-code has no zero bytes, whereas a UTF-16 file has one in nearly every character and
    // is refused. A size of 0 passes as text.
    return std::memchr(data, 0, size) == nullptr;
}

// "/work/part.G" gives "/work"; a bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

TPanelGCode* GetPanelGCode() {
    return panelGCode;
}

void SetPanelGCode(TPanelGCode* panel) {
    panelGCode = panel;
}

TPanelGCode::TPanelGCode(QWidget* parent) : QWidget(parent) {
    setObjectName("PanelGCode");
    // The default hooks are set before Build, so the widgets are wired with them in place. Each
    // can be replaced later, since it is looked up when it is used.
    hooks.balloon = [this](const std::string& text) {
        PopupMsg_Ex2(window(), 23002, 4000, -30, 180, "%s", text.c_str());
    };
    hooks.errorBox = [](const std::string& text, const std::string& caption) {
        MessageBoxNC(text, caption, 16);
    };
    hooks.openDocument = [](const std::string& path) {
        // The user's viewer for the file; nothing is run on our side.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    Build();
}

TPanelGCode::~TPanelGCode() {
    // The listener holds the raw program pointer that PreprocessGCodeProgram gave it, so it is
    // told to let go first.
    if (hooks.programChanged)
        hooks.programChanged(nullptr);
    // Unregisters only itself: if another panel has been registered in the meantime, that one
    // stays.
    if (panelGCode == this)
        panelGCode = nullptr;
}

// Creates the two button rows, the editor, the MDI line and the popup menu, and wires them.
// Signals from the editor are ignored while syncing_ is set, so that text and caret changes made
// by the program are not taken for the user's.
void TPanelGCode::Build() {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* runRow = new QHBoxLayout;
    TntSpeedButtonRunG0 = Button(this, "TntSpeedButtonRunG0", "RUN (G0)", "Run G program");
    TntSpeedButtonGStop = Button(this, "TntSpeedButtonGStop", "Stop", "Stop the program");
    TntSpeedButtonRedrawGCode =
        Button(this, "TntSpeedButtonRedrawGCode", "Compile", "compile G code");
    TntSpeedButtonOpenG2 = Button(this, "TntSpeedButtonOpenG2", "Open", "Open G-code program");
    for (QToolButton* b : {TntSpeedButtonRunG0, TntSpeedButtonGStop, TntSpeedButtonRedrawGCode,
                           TntSpeedButtonOpenG2})
        runRow->addWidget(b);
    box->addLayout(runRow);
    auto* viewRow = new QHBoxLayout;
    TntSpeedButtonDrawGCode1 = Button(this, "TntSpeedButtonDrawGCode1", "Processed",
                                      "Show processed G code path", true);
    TntSpeedButtonDrawRaw =
        Button(this, "TntSpeedButtonDrawRaw", "Raw", "Show spindel's path (raw data)", true);
    TntSpeedButtonDrawGCode2 =
        Button(this, "TntSpeedButtonDrawGCode2", "All", "Draw all (G code)", true);
    TntSpeedButtonDrawGCode3 =
        Button(this, "TntSpeedButtonDrawGCode3", "To cursor", "Draw to cursor (G code)", true);
    TntSpeedButtonClearRawData = Button(this, "TntSpeedButtonClearRawData", "Clear",
                                        "Clear spindel's (raw data) buffer");
    TntSpeedButtonShowGerberData =
        Button(this, "TntSpeedButtonShowGerberData", "CAM", "Show CAM data", true);
    for (QToolButton* b : {TntSpeedButtonDrawGCode1, TntSpeedButtonDrawRaw,
                           TntSpeedButtonDrawGCode2, TntSpeedButtonDrawGCode3,
                           TntSpeedButtonClearRawData, TntSpeedButtonShowGerberData})
        viewRow->addWidget(b);
    box->addLayout(viewRow);

    MemoG = Named<QPlainTextEdit>(this, "MemoG");
    MemoG->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoG->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(MemoG, 1);
    EditMDI = Named<QLineEdit>(this, "EditMDI");
    EditMDI->setPlaceholderText(QStringLiteral("MDI"));
    EditMDI->installEventFilter(this);
    box->addWidget(EditMDI);

    connect(TntSpeedButtonRunG0, &QToolButton::clicked, this, [this] { TntSpeedButtonRunG0Click(); });
    connect(TntSpeedButtonGStop, &QToolButton::clicked, this, [] { meridal::StopButtonClick(); });
    connect(TntSpeedButtonRedrawGCode, &QToolButton::clicked, this,
            [this] { TntSpeedButtonRedrawGCodeClick(); });
    connect(TntSpeedButtonOpenG2, &QToolButton::clicked, this,
            [this] { TntSpeedButtonOpenG2Click(); });
    // One handler serves all four view buttons: it copies the state of each into the desk's views,
    // so it need not know which was clicked, and then repaints.
    for (QToolButton* b : {TntSpeedButtonDrawGCode1, TntSpeedButtonDrawRaw,
                           TntSpeedButtonDrawGCode2, TntSpeedButtonDrawGCode3})
        connect(b, &QToolButton::clicked, this, [this] {
            if (syncing_)
                return;
            SyncDisplayButtons();
            if (hooks.repaintDesk)
                hooks.repaintDesk();
        });
    connect(TntSpeedButtonClearRawData, &QToolButton::clicked, this,
            [] { meridal::GetMachinePanel().TntSpeedButtonClearRawDataClick(); });
    connect(TntSpeedButtonShowGerberData, &QToolButton::clicked, this, [this](bool down) {
        if (hooks.showCAMData)
            hooks.showCAMData(down);
    });
    // An edit makes the text differ from the compiled program, which is what an enabled Compile
    // button stands for; Runtimeinfo1Click relies on this. Loading a program fires the same
    // signal, hence the guard.
    connect(MemoG, &QPlainTextEdit::textChanged, this, [this] {
        if (!syncing_)
            TntSpeedButtonRedrawGCode->setEnabled(true);
    });
    connect(MemoG, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!syncing_)
            CheckMemGCursorPosition();
    });

    TntPopupMenuMemoG = new QMenu(this);
    TntPopupMenuMemoG->setObjectName("TntPopupMenuMemoG");
    // The object name given here is the key by which TntPopupMenuMemoGPopup finds the item. If one
    // is renamed, the other has to follow, or the item is no longer enabled and disabled.
    auto add = [this](const char* name, const char* text, std::function<void()> f) {
        QAction* a = TntPopupMenuMemoG->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
        return a;
    };
    add("Copy1", "Copy", [this] { MemoG->copy(); });
    add("Paste1", "Paste", [this] { MemoG->paste(); });
    add("Cut1", "Cut", [this] { MemoG->cut(); });
    add("Del1", "Del", [this] { MemoG->textCursor().removeSelectedText(); });
    add("SelectAll1", "Select All", [this] { MemoG->selectAll(); });
    TntPopupMenuMemoG->addSeparator();
    add("SaveAs1", "Save As ...", [this] { SaveAs1Click(); });
    TntPopupMenuMemoG->addSeparator();
    add("RunfromLine1", "Run from Cursor", [this] { RunfromLine1Click(); });
    add("RuntoCursor1", "Run to Cursor", [this] { RuntoCursor1Click(); });
    add("CompileGcode1", "Compile G code", [this] { TntSpeedButtonRedrawGCodeClick(); });
    TntPopupMenuMemoG->addSeparator();
    add("GotoFirstLine1", "Goto First Line", [this] { GotoFirstLine(); });
    add("GotoLastExecutedLine1", "Goto Last Executed Line", [this] { GotoLastProcessedGLine(); });
    add("GotoLastLine1", "Goto Last Line", [this] { MemoG_GoTo_End(); });
    add("Search1", "Search ...", [this] { ShowTextSearch(this, MemoG); });
    add("Runtimeinfo1", "Run time info", [this] { Runtimeinfo1Click(); });
    // The caret line is brought up to date before the menu opens, since "Run from Cursor" and "Run
    // to Cursor" take their line from it. The items get their state before the menu is shown.
    connect(MemoG, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        CheckMemGCursorPosition();
        TntPopupMenuMemoGPopup();
        TntPopupMenuMemoG->popup(MemoG->viewport()->mapToGlobal(at));
    });
    // The desk's views may have been set before the panel existed.
    SetChecked(TntSpeedButtonDrawGCode1, Views().DrawProcessed);
    SetChecked(TntSpeedButtonDrawGCode2, Views().DrawAll);
    SetChecked(TntSpeedButtonDrawGCode3, Views().DrawToCursor);
    SetChecked(TntSpeedButtonDrawRaw, meridal::DeskPaintState().DrawRawDown);
}

bool TPanelGCode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditMDI && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditMDIEnter();
            return true; // swallowed
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- editor content --------------------------------------------------------------------------

void TPanelGCode::SetMemoG(const char* text) {
    // Replaces the program in the editor: the text goes in with the signals ignored, it is
    // compiled, and then the views, the caret records and the modified mark are reset. The mark
    // comes last, so the document counts as unchanged; callers that want otherwise set it
    // afterwards.
    const std::string shown = meridal::ProgramTextForEditor(text);
    {
        syncing_ = true;
        MemoG->setPlainText(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
        syncing_ = false;
    }
    PreprocessGCodeProgram();
    // Set here too, because PreprocessGCodeProgram returns before it reaches SetDrawAll while a
    // program or MDI command is active.
    SetChecked(TntSpeedButtonDrawGCode2, true);
    TntSpeedButtonRedrawGCode->setEnabled(false);
    SetChecked(TntSpeedButtonDrawGCode3, true);
    SyncDisplayButtons();
    MemoG_SelStart = 0;
    Views().MemoG_EndLine = 0;
    LastProcessed_GLine.store(0);
    MemoG_GoTo_End();
    MemoG->document()->setModified(false);
}

void TPanelGCode::SetMemoG_Ex(const char* text) {
    SetMemoG(text);
    // Has to follow SetMemoG, which ends by clearing the mark.
    MemoG->document()->setModified(true);
    if (TPanelNC* nc = meridal::GetPanelNC(); nc && nc->ComboBoxCNCProcess) {
        // The text no longer comes from a process in the list, so the selection is taken away. The
        // blocker keeps this from being handled as a user's choice of another process.
        const QSignalBlocker quiet(nc->ComboBoxCNCProcess);
        nc->ComboBoxCNCProcess->setCurrentIndex(-1);
    }
}

void TPanelGCode::SetDrawAll() {
    SetChecked(TntSpeedButtonDrawGCode2, true);
    SyncDisplayButtons();
    if (hooks.repaintDesk)
        hooks.repaintDesk();
}

std::string TPanelGCode::PreprocessGCodeProgram() {
    // Compiles the editor's text into a new program and returns the text as the interpreter takes
    // it. The text is returned even when nothing was compiled, so a caller cannot tell the two
    // cases apart by the result.
    const std::string text = meridal::EditorTextForInterpreter(MemoG->toPlainText().toStdString());
    // The interpreter is one instance: a running program keeps it.
    if (ProgramOrMDIActive())
        return text;
    auto program = std::make_unique<TGCode>(nullptr);
    GCodeRunProcessed = program->Process(text.c_str());
    // The listener gets the new pointer while the old program still exists; the assignment below
    // destroys the old one. In the reverse order the listener would hold a dead pointer for a
    // moment.
    if (hooks.programChanged)
        hooks.programChanged(program.get());
    GCodeRun = std::move(program);
    SetDrawAll();
    ShowExecutionTimeInfo();
    return text;
}

void TPanelGCode::ShowExecutionTimeInfo() {
    if (!GCodeRun)
        return;
    // The depth limiter's mode affects the execution time, so it is noted before the flag is
    // tested. The time is worked out again only when the flag is set, and the flag is cleared once
    // that is done.
    NoteDepthLimiterMode();
    if (iDepthLimiterModeChanged) {
        CursorWAIT();
        GCodeRun->CalcExecutionTime();
        CursorARROW();
        iDepthLimiterModeChanged = 0;
    }
    // A program that was not processed successfully gets no time shown, though its time may just
    // have been recalculated.
    if (!GCodeRunProcessed)
        return;
    const std::string text = meridal::RunTimeInfoText(*GCodeRun, ModeUnits == 1);
    if (!text.empty() && hooks.balloon)
        hooks.balloon(text);
}

void TPanelGCode::CheckMemGCursorPosition() {
    const QTextCursor c = MemoG->textCursor();
    // The end of the selection counts, not the caret: after a selection made backwards the caret
    // stands at its start, but the later end is taken.
    const int p = c.selectionEnd();
    if (p == MemoG_SelStart)
        return;
    MemoG_SelStart = p;
    const int32_t line = MemoG->document()->findBlock(p).blockNumber();
    auto& v = Views();
    // A move within the same line has no effect on the drawing; only the position has been
    // recorded.
    if (line < 0 || line == v.MemoG_EndLine)
        return;
    const meridal::CARET_LINE_ACTION a = meridal::CaretLineChange(v.MemoG_EndLine, line);
    v.MemoG_EndLine = line;
    if (a.kind == meridal::CARET_LINE_ACTION::DrawLines && hooks.drawLines)
        hooks.drawLines(a.fromLine, a.toLine, 1);
    else if (a.kind == meridal::CARET_LINE_ACTION::Repaint && hooks.repaintDesk)
        hooks.repaintDesk();
}

void TPanelGCode::GotoMemoGLine(int32_t line) {
    if (line < 0)
        return;
    const QTextBlock block = MemoG->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor c(MemoG->document());
    c.setPosition(0);
    c.setPosition(block.position(), QTextCursor::KeepAnchor);
    MemoG->setTextCursor(c);
    MemoG->ensureCursorVisible();
}

void TPanelGCode::GotoLastProcessedGLine() {
    GotoMemoGLine(LastProcessed_GLine.load());
}

void TPanelGCode::MemoG_GoTo_End() {
    QTextCursor c(MemoG->document());
    c.setPosition(0);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The guard is saved and restored, not simply cleared, so a caller that has already set it
    // keeps it. With the signal ignored, the caret change is handled once, by the call at the end.
    const bool was = syncing_;
    syncing_ = true;
    MemoG->setTextCursor(c);
    syncing_ = was;
    if (QScrollBar* bar = MemoG->verticalScrollBar())
        bar->setValue(bar->maximum());
    CheckMemGCursorPosition();
}

void TPanelGCode::GotoFirstLine() {
    QTextCursor c(MemoG->document());
    c.setPosition(0);
    MemoG->setTextCursor(c);
    if (QScrollBar* bar = MemoG->verticalScrollBar())
        bar->setValue(bar->minimum());
    // If the caret moved, its signal has already done this work and the call returns at once
    // because the position is known.
    CheckMemGCursorPosition();
}

// Collects the state of the editor, the clipboard and the machine, lets MemoPopupState decide, and
// applies the answer to the items by name.
void TPanelGCode::TntPopupMenuMemoGPopup() {
    meridal::MEMO_POPUP_INPUT in;
    const QString text = MemoG->toPlainText();
    // Counted in UTF-16 units, as the cursor positions are, so the text length and the selection
    // length can be compared.
    in.textLength = static_cast<int32_t>(text.size());
    const QTextCursor c = MemoG->textCursor();
    in.selectionLength = c.selectionEnd() - c.selectionStart();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    in.clipboardHasText = clip && clip->hasText();
    in.programActive = IsGProgramActive();
    in.emStop = EmStop.load();
    in.paused = Paused.load();
    in.lastProcessedLine = LastProcessed_GLine.load();
    in.modeNC = hooks.modeNC && hooks.modeNC();
    in.searchAvailable = true;
    in.showRunTimeInfo = fShowGCodeRunTimeInfo;
    const meridal::MEMO_POPUP_STATE s = meridal::MemoPopupState(in);
    auto set = [this](const char* name, bool enabled) {
        // A name without an item is passed over.
        if (auto* a = TntPopupMenuMemoG->findChild<QAction*>(QLatin1String(name)))
            a->setEnabled(enabled);
    };
    set("Copy1", s.copy);
    set("Cut1", s.cut);
    set("Del1", s.del);
    set("Paste1", s.paste);
    set("SelectAll1", s.selectAll);
    set("SaveAs1", s.saveAs);
    set("GotoFirstLine1", s.gotoFirst);
    set("GotoLastLine1", s.gotoLast);
    set("RunfromLine1", s.runFromCursor);
    set("RuntoCursor1", s.runToCursor);
    set("CompileGcode1", s.compile);
    set("GotoLastExecutedLine1", s.gotoLastExecuted);
    set("Search1", s.search);
    set("Runtimeinfo1", s.runTimeInfoEnabled);
    if (auto* a = TntPopupMenuMemoG->findChild<QAction*>(QLatin1String("Runtimeinfo1")))
        a->setVisible(s.runTimeInfoVisible);
}

// ---- runs -----------------------------------------------------------------------------------

void TPanelGCode::RunG_Ex() {
    // A program thread that has started and not yet stopped blocks a second run. The test comes
    // before the compile, so a refused run leaves the loaded program alone.
    if (fProgramThread_Started.load() && !fProgramThread_Stopped.load())
        return;
    const std::string text = PreprocessGCodeProgram();
    meridal::RunG_Ex(text.c_str());
}

// The full run from the first line: it clears the end action, the undo steps and the raw path,
// turns on scrolling with the spindle, lifts the line limits, homes Z if that is still to be done,
// and then starts through RunG_Ex. The runs from and to the cursor skip all this preparation.
void TPanelGCode::RunG0() {
    auto& panel = meridal::GetMachinePanel();
    ClearEndOfProgramAction();
    Clear_Undo();
    // When the hook is bound it takes the place of the plain removal from the undo list; only one
    // of the two runs.
    if (const auto& stop = meridal::GetMachinePanelHooks().stopCNCSelect)
        stop();
    else
        RemoveFromUndoRedo(20);
    CursorWAIT();
    panel.TntSpeedButtonClearRawDataClick();
    if (TPanelNC* nc = meridal::GetPanelNC())
        SetChecked(nc->TntSpeedButtonScrollInView, true);
    // Called directly, since checking the button from code triggers no click.
    panel.TntSpeedButtonScrollInViewClick(true);
    // With -1 in both limits no line is skipped; the two cursor runs each set one of them.
    Skip_End_Line.store(-1);
    Skip_Start_Line.store(-1);
    panel.fChaseMouseMode = false;
    if (!panel.HomeZExecuted && !fDisableAutoHomeZ) {
        // The stop flag is lowered for the homing and put back before the result is looked at, so
        // the caller's setting survives a failure as well.
        const bool stop = fProgramStop.load();
        fProgramStop.store(false);
        int result = 0;
        panel.RunHomeZ(result);
        fProgramStop.store(stop);
        // A result other than 0 gives up the run. The wait cursor has to be taken back here,
        // because the end of the method is not reached.
        if (result != 0) {
            CursorARROW();
            return;
        }
    }
    RunG_Ex();
    CursorARROW();
}

void TPanelGCode::TntSpeedButtonRunG0Click() {
    if (const auto& clear = meridal::GetMachinePanelHooks().clearMouseMeasurement)
        clear();
    RunG0();
}

void TPanelGCode::RunfromLine1Click() {
    Skip_End_Line.store(-1);
    // The caret line, counted from 0, becomes the start, and -1 leaves the end open.
    Skip_Start_Line.store(Views().MemoG_EndLine);
    RunG_Ex();
}

void TPanelGCode::RuntoCursor1Click() {
    Skip_End_Line.store(Views().MemoG_EndLine + 1);
    Skip_Start_Line.store(-1);
    RunG_Ex();
}

bool TPanelGCode::MDICommand(const char* text) {
    return meridal::MDICommand(text);
}

void TPanelGCode::EditMDIEnter() {
    // Enter is weighed against a running program, jogging, homing and the FIFO position. A refusal
    // leaves the typed line as it is.
    if (!meridal::MDIEnterAccepted(IsGProgramActive(), Jogging.load(), HomeInProgress.load() != 0,
                                   CNCfifo_Position.load()))
        return;
    const std::string text = meridal::MDILineText(EditMDI->text().toStdString());
    if (text.empty())
        return;
    // The line is locked before the command starts, so a second Enter cannot send it again. After
    // a successful start it stays disabled when this method returns.
    EditMDI->setEnabled(false);
    fMDICommand_Active_Z_Disabled = true;
    if (!MDICommand(text.c_str()))
        EditMDI->setEnabled(true); // nothing runs: the line stays usable
}

// ---- commands --------------------------------------------------------------------------------

void TPanelGCode::TntSpeedButtonRedrawGCodeClick() {
    // Without this test the compile would be skipped inside PreprocessGCodeProgram, yet the button
    // would still be disabled as if the new text had been compiled.
    if (ProgramOrMDIActive())
        return;
    CursorWAIT();
    PreprocessGCodeProgram();
    CursorARROW();
    SetDrawAll();
    TntSpeedButtonRedrawGCode->setEnabled(false);
}

void TPanelGCode::Runtimeinfo1Click() {
    // An enabled Compile button means the text has changed, so it is compiled first, and that
    // already ends by showing the time. During a run the time of the loaded program is shown
    // instead.
    if (TntSpeedButtonRedrawGCode->isEnabled() && !ProgramOrMDIActive())
        TntSpeedButtonRedrawGCodeClick();
    else
        ShowExecutionTimeInfo();
}

std::string TPanelGCode::ChooseFile(bool save) {
    meridal::FileChooserRequest r;
    r.kind = save ? meridal::FileChooserRequest::Save : meridal::FileChooserRequest::Open;
    r.title = save ? "Save G file" : "Open G-Code file";
    r.filterName = save ? "G-code file" : "G-code files";
    r.patterns = {"*.GNC", "*.NC", "*.G"};
    r.defaultExt = "G";
    r.folder = szOpenFilePathG;
    std::vector<std::string> chosen;
    const auto& chooser = meridal::GetProjectCommandHooks().chooser;
    // An empty result covers each way of getting no file: no chooser bound, the dialog cancelled,
    // or an empty name. Callers need to test only for that.
    if (!chooser || !chooser(r, chosen) || chosen.empty() || chosen.front().empty())
        return {};
    // Opening and saving share this remembered folder. A path longer than the buffer is cut off
    // but still terminated.
    std::snprintf(szOpenFilePathG, sizeof szOpenFilePathG, "%s",
                  FolderOf(chosen.front()).c_str());
    return chosen.front();
}

bool TPanelGCode::OpenIntoEditor(const std::string& path) {
    char* data = nullptr;
    uint32_t size = 0;
    // A load that reports success but gives no buffer counts as a failed read, and the message
    // then says so instead of calling the file no text.
    const bool read = LoadFileInMemory(path.c_str(), &data, &size) != 0 && data;
    const bool text = read && LooksLikeText(data, size);
    if (!text) {
        // The editor keeps its program: running it by mistake must not look
        // like running the file.
        if (data)
            __farfree_Ex1(&data);
        if (hooks.errorBox)
            hooks.errorBox(path + (read ? GetTranslateText("[S547]", ": not a G-code text file")
                                        : GetTranslateText("[S548]", ": the file cannot be read")),
                           GetTranslateText("[S532]", "Meridal -> Open G-Code file"));
        return false;
    }
    SetMemoG(data);
    // The editor has its own copy of the text by now, so the buffer can go. The failure branch
    // above frees it as well.
    __farfree_Ex1(&data);
    MemoG->document()->setModified(true);
    PreprocessGCodeProgram();
    SetDrawAll();
    TntSpeedButtonRedrawGCode->setEnabled(false);
    if (hooks.repaintDesk)
        hooks.repaintDesk();
    return true;
}

void TPanelGCode::TntSpeedButtonOpenG2Click() {
    const std::string path = ChooseFile(false);
    if (!path.empty())
        OpenIntoEditor(path);
}

bool TPanelGCode::SaveEditorAs(const std::string& path) {
    // The file gets the text in the form the interpreter is given, not the form shown in the
    // editor.
    const std::string text = meridal::EditorTextForInterpreter(MemoG->toPlainText().toStdString());
    if (!meridal::SaveBytesAtomically(path.c_str(), text.data(), text.size())) {
        if (hooks.errorBox)
            hooks.errorBox("Meridal -> " +
                               GetTranslateString("[S256]", "Write error!").toStdString(),
                           path);
        return false;
    }
    // Reached only after the file was written, so a failed save never opens an older file of that
    // name.
    if (hooks.openDocument)
        hooks.openDocument(path);
    return true;
}

void TPanelGCode::SaveAs1Click() {
    const std::string path = ChooseFile(true);
    if (!path.empty())
        SaveEditorAs(path);
}

// Unlike TntSpeedButtonOpenG2Click, this hands the file to the import and leaves the editor alone.
// The buttons are refreshed even if no import is bound.
void TPanelGCode::TntSpeedButtonOpenGClick() {
    const std::string path = ChooseFile(false);
    if (path.empty())
        return;
    const auto& import = meridal::GetImportCommandHooks().importGCodeFile;
    if (import)
        import(path);
    if (hooks.updateButtons)
        hooks.updateButtons();
}

// Copies one way, from the buttons to the desk. The raw view lives in the paint state and not in
// the views, and it also decides whether reported spindle points are drawn.
void TPanelGCode::SyncDisplayButtons() {
    auto& v = Views();
    v.DrawProcessed = TntSpeedButtonDrawGCode1->isChecked();
    v.DrawAll = TntSpeedButtonDrawGCode2->isChecked();
    v.DrawToCursor = TntSpeedButtonDrawGCode3->isChecked();
    meridal::DeskPaintState().DrawRawDown = TntSpeedButtonDrawRaw->isChecked();
}

int32_t DrawLoadedGCode(int32_t from) {
    // The shared pointer keeps the array alive while the pass walks it.
    const std::shared_ptr<Tarray> records = meridal::GetArrayProcessedGCodes();
    const int32_t last = meridal::DrawArrayGCode(records.get(), from, INT32_MAX, 2);
    // The index where the pass ended is kept with the views and returned, so a later pass can go
    // on from there through the from argument.
    Views().LastDrawProcessedGCodes_Index = last;
    return last;
}

// ---- through the main window -------------------------------------------------------------------

bool FormCNC_SetMemoG(const char* text) {
    TPanelGCode* p = GetPanelGCode();
    if (!p)
        return false;
    // Goes through the variant that marks the text as modified and clears the process selection.
    p->SetMemoG_Ex(text);
    return true;
}

bool FormCNC_RunG0() {
    TPanelGCode* p = GetPanelGCode();
    // The button's state is read only if there is a panel, and the missing panel is also passed on
    // as a reason to refuse.
    if (!meridal::CanRunG0(Paused.load(), EmStop.load(), p != nullptr,
                           p && p->TntSpeedButtonRunG0->isEnabled()))
        return false;
    p->RunG0();
    return true;
}

bool FormCNC_MDICommand(const char* text) {
    TPanelGCode* p = GetPanelGCode();
    // Without a panel the answer is true, whereas the two functions above answer false.
    return p ? p->MDICommand(text) : true;
}
