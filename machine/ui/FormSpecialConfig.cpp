/*
 * Shows program and machine details and edits the six distributor texts, which travel as one
 * compressed block to the controller or to a .dss file. UpdateInfo packs the controls into a
 * block, unpacks it back into them, shows its size on the bar and enables writing and saving.
 * Import feeds a file's block through the same DecodeData2. Result tells ShowFormSpecialConfig
 * whether a write or clear succeeded, and the last folder used outlives the dialog in
 * szDistributorDetailsPath.
 */
#include "machine/ui/FormSpecialConfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Translate.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TranslateControls.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"
#include "appcore/MessageMap.h"
#include "settings/SetupConsole.h"
#include "platform/Clock.h"

std::string szDistributorDetailsPath;
TFormSpecialConfig* FormSpecialConfig = nullptr;

namespace meridal {

// One shared set of replaceable functions for the error box and the file dialogs; where one is not
// set, the Qt dialog is used.
SPECIAL_CONFIG_UI& GetSpecialConfigUi() {
    static SPECIAL_CONFIG_UI ui;
    return ui;
}

} // namespace meridal

namespace {

constexpr const char* kFilter = "Distributor Settings (*.dss)";
// The bar's scale: a block of this many bytes shows 100 %.
constexpr int kBarBytes = 832;

// The two overloads convert between Qt text and UTF-16 strings by explicit length, so no
// terminator is needed.
QString Wide(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
std::u16string Wide(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// Memo text as the block keeps it: CR LF line ends.
std::u16string MemoText(const QPlainTextEdit* memo) {
    QString t = memo->toPlainText();
    // Drops existing CRs first, so that a CR LF cannot turn into CR CR LF. "a", LF, "b" becomes
    // four characters.
    t.replace(QStringLiteral("\r"), QString());
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return Wide(t);
}

// At most count characters, CR dropped (the memo shows LF as a line end).
QString MemoOf(const std::u16string& s, int count) {
    QString t = Wide(s);
    // Removed before the cut, so CRs do not use up the count: "a", CR, LF, "b" fits whole into 3.
    t.remove(QLatin1Char('\r'));
    return t.left(count);
}

// UpdateInfo writes the decoded texts back after each keystroke. Setting an equal text would still
// move the cursor and drop the undo history, so equal texts are left alone.
void SetIfChanged(QLineEdit* e, const QString& t) {
    if (e->text() != t)
        e->setText(t);
}
void SetIfChanged(QPlainTextEdit* e, const QString& t) {
    if (e->toPlainText() != t)
        e->setPlainText(t);
}

void ErrorBox(QWidget* owner, const QString& text, const QString& title) {
    auto& ui = meridal::GetSpecialConfigUi();
    if (ui.errorBox)
        ui.errorBox(owner, text, title);
    else
        QMessageBox::critical(owner, title, text);
}

bool IsFolder(const std::string& path) {
    // The empty test is needed: QDir takes an empty path as the current directory, which exists.
    return !path.empty() && QDir(QString::fromStdString(path)).exists();
}

} // namespace

TFormSpecialConfig::TFormSpecialConfig(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSpecialConfig"));
    setWindowIcon(GetProgramIcon());
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageMachine = new QLabel(this);
    ImageMachine->setObjectName(QStringLiteral("ImageMachine"));
    top->addWidget(ImageLogo, 1, Qt::AlignCenter);
    top->addWidget(ImageMachine);
    root->addLayout(top);
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LabelVersion = label("LabelVersion");
    LabelFirmware = label("LabelFirmware");
    LabelRelease = label("LabelRelease");
    LabelSN = label("LabelSN");
    for (QLabel* l : {LabelVersion, LabelFirmware, LabelRelease, LabelSN})
        root->addWidget(l);
    auto* form = new QFormLayout;
    auto edit = [this](const char* name, int max) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // Typed and loaded text alike is limited to this many characters.
        e->setMaxLength(max);
        return e;
    };
    auto memo = [this](const char* name) {
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    TntEditWeb = edit("TntEditWeb", 80);
    EditFileName = edit("EditFileName", 80);
    TntEditEULA = edit("TntEditEULA", 80);
    TntMemoAddr = memo("TntMemoAddr");
    TntMemoContact = memo("TntMemoContact");
    TntMemoEULAMISC = memo("TntMemoEULAMISC");
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("URL:")), "TntLabelUrl"), TntEditWeb);
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("Address:")), "TntLabelAddress"), TntMemoAddr);
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("Contact:")), "TntLabelContact"), TntMemoContact);
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("File Name:")), "TntLabelFileName"), EditFileName);
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("[EULA_NAME]:")), "TntLabelEulaName"), TntEditEULA);
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("[EULA_MISC]:")), "TntLabelEulaMisc"), TntMemoEULAMISC);
    root->addLayout(form);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    root->addWidget(ProgressBar1);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    TntSpeedButtonOpen = button("TntSpeedButtonOpen", "Open ...");
    TntSpeedButtonSave = button("TntSpeedButtonSave", "Save ...");
    TntSpeedButtonWrite = button("TntSpeedButtonWrite", "Write to dongle");
    TntSpeedButtonClear = button("TntSpeedButtonClear", "Clear all Distributor Settings for Tests only!");
    root->addLayout(buttons);
    setWindowTitle(QStringLiteral("About %1").arg(QStringLiteral("Meridal64")));
    // Runs before the version labels and distributor texts are filled in, so those are not put
    // through translation.
    TranslateControls(this, true);

    // 2: the folder of the file dialogs
    if (IsFolder(szDistributorDetailsPath)) {
        Folder = szDistributorDetailsPath;
    } else {
        // No usable folder remembered: take "Distributors" beside the default data file and create
        // it, so the file dialogs have a place to open.
        Folder = QFileInfo(QString::fromStdString(GetDefaultData2FileName())).absolutePath().toStdString() +
                 "/Distributors";
        QDir().mkpath(QString::fromStdString(Folder));
    }
    // 3
    SetSysInfo();
    // 4: the controls from the six texts
    TntEditWeb->setText(QString::fromLatin1(ConfigInfo_GetWebURL()));
    EditFileName->setText(QString::fromUtf8(ConfigInfo_GetFILE_NAME()));
    TntEditEULA->setText(QString::fromUtf16(ConfigInfo_GetEULA_NAME()));
    TntMemoAddr->setPlainText(MemoOf(GetDistributorAddr(), 254));
    TntMemoContact->setPlainText(MemoOf(GetContactInfo(), 254));
    TntMemoEULAMISC->setPlainText(MemoOf(ConfigInfo_GetEULA_MISC(), 2048));
    // 5
    const std::string sn = GetSerialNumberMdCNCQOLV();
    LabelSN->setText(QStringLiteral("S/N: %1").arg(QString::fromStdString(sn)));
    // Without a serial number the label is hidden rather than shown as a bare "S/N:".
    LabelSN->setVisible(!sn.empty());
    // The agreement product name has no change handler.
    connect(TntEditWeb, &QLineEdit::textChanged, this, [this] { UpdateInfo(); });
    connect(EditFileName, &QLineEdit::textChanged, this, [this] { UpdateInfo(); });
    connect(TntMemoAddr, &QPlainTextEdit::textChanged, this, [this] { UpdateInfo(); });
    connect(TntMemoContact, &QPlainTextEdit::textChanged, this, [this] { UpdateInfo(); });
    connect(TntMemoEULAMISC, &QPlainTextEdit::textChanged, this, [this] { UpdateInfo(); });
    connect(TntSpeedButtonWrite, &QPushButton::clicked, this, [this] { TntSpeedButtonWriteClick(); });
    connect(TntSpeedButtonClear, &QPushButton::clicked, this, [this] { TntSpeedButtonClearClick(); });
    connect(TntSpeedButtonOpen, &QPushButton::clicked, this, [this] { TntSpeedButtonOpenClick(); });
    connect(TntSpeedButtonSave, &QPushButton::clicked, this, [this] { TntSpeedButtonSaveClick(); });
    // 6
    UpdateInfo();
}

TFormSpecialConfig::~TFormSpecialConfig() {
    // The form can also be destroyed by its owner while exec() runs. Clearing the global here lets
    // ShowFormSpecialConfig notice that; the test spares a newer form's pointer.
    if (FormSpecialConfig == this)
        FormSpecialConfig = nullptr;
}

// Takes the version, firmware, release and picture details afresh at each call; no distributor
// text is touched.
void TFormSpecialConfig::SetSysInfo() {
    LabelVersion->setText(QStringLiteral("Meridal v%1").arg(QString::fromUtf8(GetProgramVersion())));
    LabelFirmware->setText(QString::fromStdString(GetMdCNCQOLVFirmwareVersionString()));
    const QPixmap logo = meridal::LoadProgramPicture("MDL4_LOGO");
    const QPixmap machine = meridal::LoadProgramPicture("MDL4_MACHINE2");
    ImageLogo->setPixmap(logo);
    ImageMachine->setPixmap(machine);
    ImageMachine->setScaledContents(false);
    LabelRelease->setText(QString::fromStdString(meridal::SysInfoReleaseLabel()));
}

DISTRIBUTOR_FIELDS TFormSpecialConfig::FieldsOfControls() const {
    // The inverse of DecodeData2, so the encodings must agree: the file name is UTF-8, the URL is
    // narrowed to bytes that are shown again as Latin-1, and the other four stay UTF-16.
    DISTRIBUTOR_FIELDS f;
    f.addr = MemoText(TntMemoAddr);
    f.contact = MemoText(TntMemoContact);
    f.eulaMisc = MemoText(TntMemoEULAMISC);
    f.url = LowBytesOf(Wide(TntEditWeb->text()));
    f.fileName = EditFileName->text().toStdString();
    f.eulaName = Wide(TntEditEULA->text());
    return f;
}

// Puts a block's texts into the controls and returns how many fields were found. With 0 the
// controls stay as they were; otherwise all six are set. UpdateInfo looks for 6, while the import
// accepts 1 or more.
int TFormSpecialConfig::DecodeData2(const uint8_t* block, uint32_t size) {
    DISTRIBUTOR_FIELDS f;
    const int found = DecodeDistributorFields(block, size, f);
    if (!found)
        return 0;
    // During an import a changed control may run UpdateInfo right here, which packs the
    // half-updated controls. The values still to be set are not lost, as they wait in the local f.
    SetIfChanged(TntEditWeb, QString::fromLatin1(f.url.c_str()));
    SetIfChanged(EditFileName, QString::fromUtf8(f.fileName.c_str()));
    SetIfChanged(TntMemoContact, MemoOf(f.contact, 2048));
    SetIfChanged(TntMemoAddr, MemoOf(f.addr, 2048));
    SetIfChanged(TntMemoEULAMISC, MemoOf(f.eulaMisc, 2048));
    SetIfChanged(TntEditEULA, Wide(f.eulaName));
    return found;
}

void TFormSpecialConfig::UpdateInfo() {
    // Writing the decoded texts back fires the change signals again; without this guard each of
    // them would start another round.
    if (updating_)
        return;
    updating_ = true;
    std::vector<uint8_t> block;
    uint32_t listSize = 0;
    const bool built = BuildCompressedInfo(FieldsOfControls(), block, &listSize);
    ErrorPrintf("ZIP: %i -> %i bytes\n", static_cast<int>(listSize), static_cast<int>(block.size()));
    const int size = static_cast<int>(block.size());
    // QProgressBar ignores values outside its range, so the result must not pass 100: 840 bytes
    // give 84000 / 832 = 100, but 841 would give 101 and leave the old value standing. Larger
    // blocks and failed builds show 100.
    ProgressBar1->setValue(built && size <= 840 ? size * 100 / kBarBytes : 100);
    // Unpacking what was just packed makes the controls show what the block really holds; "OK" is
    // logged only if all six fields came back.
    if (built && DecodeData2(block.data(), static_cast<uint32_t>(block.size())) == 6)
        ErrorPrintf("OK\n");
    // The bar's value is the size limit: 823 bytes give 98 and pass, 824 give 99 and do not. A
    // failed build shows 100 and is barred by the same test.
    const bool enable = ProgressBar1->value() <= 98 && !EditFileName->text().isEmpty() &&
                        !TntEditEULA->text().isEmpty();
    TntSpeedButtonWrite->setEnabled(enable);
    TntSpeedButtonSave->setEnabled(enable);
    updating_ = false;
}

// Packs the controls once more and sends the block. A block that cannot be built or falls outside
// 9 to 959 bytes is not sent, and the dialog stays open; after an attempt it closes either way,
// with Result telling the outcome.
void TFormSpecialConfig::TntSpeedButtonWriteClick() {
    auto& state = meridal::GetMessageMapState();
    // Set for the whole attempt and cleared on the last line, whether or not a block was sent.
    state.fMdCNCQOLVRestartInProgress = true;
    std::vector<uint8_t> block;
    uint32_t listSize = 0;
    if (BuildCompressedInfo(FieldsOfControls(), block, &listSize) && block.size() > 8 &&
        block.size() < 960) {
        // The files and fields on this computer go only once the controller
        // holds the new block (WriteDistributorBlock): a failed write must not
        // leave the program without its distributor's details.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Result = meridal::WriteDistributorBlock(block);
        QApplication::restoreOverrideCursor();
        if (!Result)
            ErrorBox(this,
                     GetTranslateString("[S762]",
                                        "The distributor settings could not be written to the "
                                        "controller; the settings on this computer are kept."),
                     GetTranslateString("[S763]", "Write to dongle"));
        close();
    }
    state.fMdCNCQOLVRestartInProgress = false;
}

// Clears this computer's copy, then the controller's, and reads the controller's data again after
// its restart. If an update is running or the clearing fails, the dialog stays open with Result
// unchanged.
void TFormSpecialConfig::TntSpeedButtonClearClick() {
    ClearComputerEULA();
    if (MdCNCQOLV_update_firmware_InProgress.load())
        return;
    if (!MdCNCQOLV_Clear_FlashData2(kData2Flags))
        return;
    meridal::platform::SleepMs(10);
    if (WaitRestartMdCNCQOLV())
        Result = ReadMdQOLVData2_Ex() || ReadMdQOLVData2_Ex();
    close();
}

void TFormSpecialConfig::TntSpeedButtonOpenClick() {
    auto& ui = meridal::GetSpecialConfigUi();
    const QString title = QStringLiteral("Import Distributor Settings");
    const QString folder = QString::fromStdString(Folder);
    const std::string path =
        ui.openFile ? ui.openFile(this, title, folder)
                    : QFileDialog::getOpenFileName(this, title, folder, QString::fromLatin1(kFilter))
                          .toStdString();
    // An empty path means the dialog was cancelled. Otherwise its folder is remembered, even if
    // the file then proves invalid.
    if (!path.empty()) {
        Folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
        std::vector<uint8_t> bytes;
        std::string reason;
        // A file that cannot be read and one without a single known field get the same message,
        // and both leave the controls unchanged.
        if (!ReadDssFile(path, bytes, &reason) ||
            DecodeData2(bytes.data(), static_cast<uint32_t>(bytes.size())) < 1)
            ErrorBox(this, QString::fromStdString(path), QStringLiteral("Invalid file"));
    }
    // Still needed after the change signals: the agreement name has none, so an import that
    // changes only that text is picked up here.
    UpdateInfo();
}

void TFormSpecialConfig::TntSpeedButtonSaveClick() {
    auto& ui = meridal::GetSpecialConfigUi();
    const QString title = QStringLiteral("Export Distributor Settings");
    // The file-name field comes from a controller or a file: only its last
    // component is proposed, inside the dialog's folder.
    const std::string name = SafeExportName(EditFileName->text().toStdString());
    const QString proposed = QString::fromStdString(Folder + "/" + name);
    std::string path =
        ui.saveFile ? ui.saveFile(this, title, proposed)
                    : QFileDialog::getSaveFileName(this, title, proposed, QString::fromLatin1(kFilter))
                          .toStdString();
    if (path.empty())
        return;
    // Adds the extension only if the name has none: "shop" becomes "shop.dss", while "shop.v2" is
    // kept.
    if (QFileInfo(QString::fromStdString(path)).suffix().isEmpty())
        path += ".dss";
    Folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    std::vector<uint8_t> block;
    uint32_t listSize = 0;
    // If the block cannot be built, the saving is skipped and no file is touched; the message is
    // the same for both failures.
    if (!BuildCompressedInfo(FieldsOfControls(), block, &listSize) ||
        !meridal::SaveBytesAtomically(path.c_str(), block.data(), block.size()))
        ErrorBox(this, QString::fromStdString(path), QStringLiteral("Can't create file"));
}

void TFormSpecialConfig::closeEvent(QCloseEvent* event) {
    // Remembers the folder for the next opening, at most 227 bytes of it. A path that no longer
    // names a folder after the cut fails the constructor's test and gives way to the default.
    if (IsFolder(Folder))
        szDistributorDetailsPath = Folder.substr(0, 227);
    QDialog::closeEvent(event);
}

bool ShowFormSpecialConfig(QWidget* owner) {
    // An earlier form is closed and freed first, so the global never loses track of one.
    CloseFormSpecialConfig();
    FormSpecialConfig = new TFormSpecialConfig(owner);
    FormSpecialConfig->exec();
    // The form may be gone when exec() returns, through its owner or CloseFormSpecialConfig. The
    // global is then null, the answer is false and the delete has no effect.
    const bool result = FormSpecialConfig ? FormSpecialConfig->Result : false;
    delete FormSpecialConfig;
    FormSpecialConfig = nullptr;
    return result;
}

void CloseFormSpecialConfig() {
    if (!FormSpecialConfig)
        return;
    // close() comes before the delete so that closeEvent can still store the folder.
    FormSpecialConfig->close();
    delete FormSpecialConfig;
    FormSpecialConfig = nullptr;
}
