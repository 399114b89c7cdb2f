// Every form and frame of the program, each with a way to build it with
// harmless arguments, for the tests that look at what every window shows.
// A check compares the list with the form and frame classes the sources
// declare, so a new form cannot be left out without a test noticing.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editing/ui/FormCloning.h"
#include "editing/ui/FormInsertFiducial.h"
#include "editing/ui/FormMarkers.h"
#include "editing/ui/FormMoveToCoord.h"
#include "editing/ui/FormRotate.h"
#include "editing/ui/FormSquareFix.h"
#include "editing/ui/FormSurfaceTransFiducials.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/TextViewer.h"
#include "gerber/Gerber.h"
#include "gerber/ui/FormExtraSettings.h"
#include "gerber/ui/FormMissingApertures.h"
#include "importers/DataMatrixQR.h"
#include "importers/ui/FormAddDXFMillProgram.h"
#include "importers/ui/FormBitmapImport.h"
#include "importers/ui/FormDXFImport.h"
#include "importers/ui/FormDataMatrixQRcode.h"
#include "importers/ui/FormImportHPGL.h"
#include "importers/ui/FormText.h"
#include "importers/ui/FormVectorText.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormGerberImportProfile.h"
#include "importui/ui/FormImportExcellon.h"
#include "importui/ui/FormPaintView.h"
#include "importui/ui/FormWizard.h"
#include "machine/ui/FormAutoDetect.h"
#include "machine/ui/FormControlATC.h"
#include "machine/ui/FormDepthControlDC4080.h"
#include "machine/ui/FormHalvornMachines.h"
#include "machine/ui/FormMdCNCQOLVFirmwareUpdate.h"
#include "machine/ui/FormMsgBoxNC.h"
#include "machine/ui/FormSetZ.h"
#include "machine/ui/FormSpecialConfig.h"
#include "machine/ui/FormWaitForDriverInstallation.h"
#include "machine/ui/FormWarmUp.h"
#include "machine/ui/MachineServiceForms.h"
#include "mainwindow/FormAbout.h"
#include "mainwindow/FormCalc.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/FormSetup.h"
#include "odb/FormFilterPNP.h"
#include "odb/ui/FormCAM350.h"
#include "output/ui/FormGerberExport.h"
#include "output/ui/FormOutput.h"
#include "output/ui/FormPrn.h"
#include "tooltables/ui/FormBreakoutTabSetup.h"
#include "tooltables/ui/FormDrillToolTable.h"
#include "tooltables/ui/FormHoleDiameter.h"
#include "tooltables/ui/FormInsertHole.h"
#include "tooltables/ui/FormInsulation.h"
#include "tooltables/ui/FormRubout.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/FormSingleTool.h"
#include "tooltables/ui/FormStencilTool.h"
#include "tooltables/ui/FormToolTable.h"
#include "tooltables/ui/FormToolsATC.h"
#include "tooltables/ui/FrameSingleTool.h"

namespace meridal::test {

// Pairs a class name with a function that builds the window. The name has to be spelled exactly as
// in the class declaration, because the names found in the sources are compared with it as text.
// Nothing is built until make is called; the owner passed in normally becomes the Qt parent and
// deletes the window along with itself.
struct FormFactory {
    const char* className;
    // Builds the form (or a window holding the frame) over owner.
    std::function<QWidget*(QWidget* owner)> make;
};

// The data some forms are built over; lives as long as the program.
struct FormFixtures {
    MAIN_TOOL_TABLE_STRUCT tool{};
    // Handed to the forms as a bare pointer without a length, so the array must not become shorter
    // than what they read.
    MAIN_TOOL_TABLE_STRUCT_EX toolSlots[8]{};
    std::unique_ptr<Tarray> holes;
    DATAMATRIX_QR_INFO_STRUCT symbol{};
    VECTOR_FONT_INFO_STRUCT font{};
    // The forms get plain pointers to the data in this struct, not const ones, so a change made by
    // one form is seen by those built after it.
    std::u16string text = u"ABC";
    std::unique_ptr<Gerber> gerber = std::make_unique<Gerber>(nullptr, 1000, 0, false, false, false, 0, false);
    // A real widget held by value, so a QApplication has to exist before the first call of
    // Fixtures or AllForms.
    QPlainTextEdit searched;
    FormFixtures() {
        // The diameter has to be set before the loop below, which copies the tool into every slot;
        // a later change to tool would not reach them.
        tool.Diameter = 0.01;
        for (auto& s : toolSlots)
            s = {tool, false};
        holes = std::make_unique<Tarray>(sizeof(SELECTED_HOLE_DIAMETER), 1, 10);
        SELECTED_HOLE_DIAMETER h{0.0394, 3, 0};
        // The key is the diameter times ten thousand: 0.0394 gives 394. Key and record have to be
        // changed together.
        holes->Insert(394, &h);
        symbol.Config = DefaultDataMatrixQRConfig(1);
    }
};

inline FormFixtures& Fixtures() {
    // Built on the first call and deliberately left undeleted. A static object would be destroyed
    // after main has returned, when the QApplication is usually gone and the text widget inside
    // could no longer be destroyed properly. The references the factories hold also stay valid to
    // the end.
    static FormFixtures* f = new FormFixtures;
    return *f;
}

// A frame shown in a window of its own.
template <typename Frame, typename... Args>
QWidget* FrameWindow(QWidget* owner, Args... args) {
    // With the Qt::Window flag the widget opens as a window of its own although it has a parent.
    // The owner still deletes it, and it deletes the frame.
    auto* window = new QWidget(owner, Qt::Window);
    auto* frame = new Frame(window, args...);
    // There is no layout, so both sizes are set by hand and the frame exactly fills the window.
    // Resizing the window later does not resize the frame.
    frame->resize(frame->sizeHint());
    window->resize(frame->sizeHint());
    return window;
}

// Builds the fixtures at once but no form; each form appears when its make is called. The lambdas
// that capture f stay valid after the return, because f is itself a reference and they refer to
// the fixture object, not to a local variable. A new form class needs an entry here, with
// arguments that let it open without a machine or a real file.
inline std::vector<FormFactory> AllForms() {
    FormFixtures& f = Fixtures();
    return {
        {"TFormSetup", [](QWidget* o) { return new TFormSetup(o); }},
        {"TFormCAM350", [](QWidget* o) { return new TFormCAM350(o, "PCB.zip"); }},
        {"TFormPaintView", [](QWidget* o) { return new TFormPaintView(o); }},
        {"TFormDXFImport", [](QWidget* o) { return new TFormDXFImport(o, "PCB.dxf"); }},
        {"TFormAddDXFMillProgram",
         [](QWidget* o) { return new TFormAddDXFMillProgram(o, 0.1, 1, nullptr); }},
        {"TFormCalc", [](QWidget* o) { return new TFormCalc(o); }},
        {"TFormMarkers", [](QWidget* o) { return new TFormMarkers(o); }},
        {"TFormInsertHole", [](QWidget* o) { return new TFormInsertHole(o, 0.0394); }},
        {"TFormToolTable",
         [](QWidget* o) { return new TFormToolTable(o, 0, nullptr, "PCB.TXT", 0); }},
        {"TFormBreakoutTabSetup", [](QWidget* o) { return new TFormBreakoutTabSetup(o); }},
        {"TFormSingleTool",
         [&f](QWidget* o) { return new TFormSingleTool(o, 8, &f.tool, 0, 0); }},
        {"TFormToolsATC", [](QWidget* o) { return new TFormToolsATC(o); }},
        {"TFormStencilTool", [&f](QWidget* o) { return new TFormStencilTool(o, &f.tool); }},
        {"TFormDrillToolTable", [](QWidget* o) { return new TFormDrillToolTable(o); }},
        {"TFormRuboutToolTable2", [](QWidget* o) { return new TFormRuboutToolTable2(o); }},
        {"TFormGerberBrowser", [](QWidget* o) { return new TFormGerberBrowser(o, 0); }},
        {"TFormImportExcellon",
         [](QWidget* o) {
             // The file names in this list are only names. Nothing here creates the files, so the
             // forms have to open without them.
             return new TFormImportExcellon(o, "PCB.drl", "", nullptr, false, nullptr, false);
         }},
        {"TFormText", [](QWidget* o) { return new TFormText(o, "Text"); }},
        {"TFormVectorText",
         [&f](QWidget* o) { return new TFormVectorText(o, "PCB.plt", &f.font, &f.text); }},
        {"TFormMsgBoxNC",
         [](QWidget* o) { return new TFormMsgBoxNC(o, "CNC", "CNC", 0, 0, nullptr); }},
        {"TFormAbout", [](QWidget* o) { return new TFormAbout(o); }},
        {"TFormControlATC", [](QWidget* o) { return new TFormControlATC(o); }},
        {"TFormWarmUp", [](QWidget* o) { return new TFormWarmUp(o, false); }},
        {"TFormDepthControlDC4080",
         [](QWidget* o) { return new TFormDepthControlDC4080(o, 0.1, 0.01, 0.5, 0, ""); }},
        {"TFormInsertThroughHole",
         [](QWidget* o) { return new TFormInsertThroughHole(o, 0.0394, 0.07); }},
        {"TFrameSingleTool", [](QWidget* o) { return FrameWindow<TFrameSingleTool>(o); }},
        {"TFormInsulation", [&f](QWidget* o) { return new TFormInsulation(o, 1, f.toolSlots); }},
        {"TFormRubout", [&f](QWidget* o) { return new TFormRubout(o, 2, f.toolSlots); }},
        {"TFormGerberExport", [](QWidget* o) { return new TFormGerberExport(o); }},
        {"TFormPrn", [](QWidget* o) { return new TFormPrn(o); }},
        {"TFormCloning", [](QWidget* o) { return new TFormCloning(o); }},
        {"TFormInsertFiducial", [](QWidget* o) { return new TFormInsertFiducial(o, QDir::tempPath()); }},
        {"TFormSurfaceTransFiducials",
         [](QWidget* o) {
             auto* w = new TFormSurfaceTransFiducials(o);
             // Would otherwise be shown as a part inside its owner. The flag is set before the
             // widget is shown, because Qt hides a visible widget when its window flags change.
             w->setWindowFlag(Qt::Window);
             return w;
         }},
        {"TFormHoleDiameter", [&f](QWidget* o) { return new TFormHoleDiameter(o, f.holes.get()); }},
        {"TTntFormGerberImportProfile",
         [](QWidget* o) {
             // Empty lists, so the form has to open with nothing to choose from.
             return new TTntFormGerberImportProfile(o, meridal::GerberImportLists{}, nullptr);
         }},
        {"TFormProcess", [](QWidget* o) { return new TFormProcess(o); }},
        {"TFormAutoDetect",
         [](QWidget* o) {
             // The callback answers false to every call and touches no device, so the form can be
             // built on a computer with no machine attached.
             return new TFormAutoDetect(o, {}, [](int32_t, uint32_t*, uint32_t) { return false; });
         }},
        {"TFormBitmapImport", [](QWidget* o) { return new TFormBitmapImport(o, "PCB.bmp"); }},
        {"TFormCabinet", [](QWidget* o) { return new TFormCabinet(o); }},
        {"TFormCalDataProgress", [](QWidget* o) { return new TFormCalDataProgress(o); }},
        {"TFormDataMatrixQRcode",
         [&f](QWidget* o) { return new TFormDataMatrixQRcode(o, &f.symbol); }},
        {"TFormExtraSettings",
         [&f](QWidget* o) { return new TFormExtraSettings(o, f.gerber.get()); }},
        {"TFormFilterPNP", [](QWidget* o) { return new TFormFilterPNP(o); }},
        {"TFormHalvornMachines", [](QWidget* o) { return new TFormHalvornMachines(o); }},
        {"TFormImportHPGL", [](QWidget* o) { return new TFormImportHPGL(o); }},
        {"TFormLogo",
         [](QWidget*) {
             // Takes no owner, so deleting the owner does not delete this window; whoever called
             // make has to do it.
             auto* w = new TFormLogo;
             return w;
         }},
        {"TFormMachineMaintenance", [](QWidget* o) { return new TFormMachineMaintenance(o); }},
        {"TFormMachinePortMsg",
         [](QWidget* o) { return new TFormMachinePortMsg(o, "Machine", 1); }},
        {"TFormMdCNCQOLVFirmwareUpdate",
         [](QWidget* o) { return new TFormMdCNCQOLVFirmwareUpdate(o, 0x0100); }},
        {"TFormMissingApertures",
         [&f](QWidget* o) {
             return new TFormMissingApertures(o, f.gerber.get(), "PCB.gbr", nullptr, nullptr);
         }},
        {"TFormMoveToCoord", [](QWidget* o) { return new TFormMoveToCoord(o, 1.0, 2.0); }},
        {"TFormNotepad",
         [](QWidget* o) {
             // Both strings end when the lambda returns, while the form lives on. The form may
             // therefore use the two pointers only inside its constructor.
             const QString text = "text", caption = "PCB.txt";
             return new TFormNotepad(o, nullptr, true, &text, &caption);
         }},
        {"TFormOutput", [](QWidget* o) { return new TFormOutput(o); }},
        {"TFormPaint",
         [](QWidget* o) {
             auto* w = new TFormPaint(o, 0);
             // Made a window of its own for the same reason as the fiducials form above.
             w->setWindowFlag(Qt::Window);
             return w;
         }},
        {"TFormRotate", [](QWidget* o) { return new TFormRotate(o); }},
        {"TFormSetZ", [](QWidget* o) { return new TFormSetZ(o); }},
        {"TFormSpecialConfig", [](QWidget* o) { return new TFormSpecialConfig(o); }},
        {"TFormSquareFix", [](QWidget* o) { return new TFormSquareFix(o); }},
        {"TFormTextSearch",
         [&f](QWidget* o) { return new TFormTextSearch(o, &f.searched, nullptr); }},
        {"TFormVeZEvedadSetup", [](QWidget* o) { return new TFormVeZEvedadSetup(o); }},
        {"TFrameVeZEvedadSettings",
         [](QWidget* o) { return FrameWindow<TFrameVeZEvedadSettings>(o, 'X'); }},
        {"TFormWaitForDriverInstallation",
         [](QWidget* o) { return new TFormWaitForDriverInstallation(o); }},
        {"TFormWizard", [](QWidget* o) { return new TFormWizard(o); }},
    };
}

// Form and frame classes that are no window of their own to open here: the
// main window (the tests build it themselves) and a base class no form is
// made of.
inline const std::set<std::string>& FormsOutsideTheRegistry() {
    // A class belongs here only when it cannot be opened through AllForms; a name added merely to
    // quiet the check would leave that form out of every test that walks the list.
    static const std::set<std::string> names = {"TFormCNC", "TFormInsertHoleBase"};
    return names;
}

// The form and frame classes the program's sources declare.
inline std::set<std::string> DeclaredFormClasses(const QString& sourceRoot) {
    // Reads the headers as text, so a class is found even when no test includes it. A wrong source
    // root gives an empty set and no error.
    std::set<std::string> out;
    // Matches at the start of any line, which needs the multiline option, and asks for the colon
    // of a base class list. "class TFormCalc final : public QDialog" yields TFormCalc, while the
    // forward declaration "class TFormCalc;" yields nothing. Indented classes and classes without
    // a base are not found either.
    static const QRegularExpression decl(
        QStringLiteral("^class\\s+((?:TForm|TFrame|TTntForm)\\w*)\\s*(?:final\\s*)?:"),
        QRegularExpression::MultilineOption);
    QDirIterator it(sourceRoot, {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The folder tests work on the path below the root, so a root that itself lies in a folder
        // named build is still searched. Only the top level is compared: build-debug/x.h is
        // skipped, editing/build/x.h is not.
        const QString rel = QDir(sourceRoot).relativeFilePath(path);
        if (rel.startsWith(QLatin1String("tests/")) || rel.startsWith(QLatin1String("build")) ||
            rel.startsWith(QLatin1Char('.')))
            continue;
        QFile file(path);
        // A header that cannot be opened is passed over, and its classes are then missing from the
        // result.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // One header may declare several forms, so every match is taken; the set keeps a name once
        // even if two headers declare it.
        for (auto m = decl.globalMatch(text); m.hasNext();)
            out.insert(m.next().captured(1).toStdString());
    }
    return out;
}

} // namespace meridal::test
