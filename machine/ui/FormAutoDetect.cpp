/*
 * Runs a modal port test driven by a timer: the constructor frees the ports from the program's own
 * controller, then each tick tests one port and appends its line to the memo. Once the list is
 * used up, a final tick stops the timer and writes the closing message. SystemComPorts supplies
 * the default list, and DetectComPort shows the dialog and deletes it.
 */
#include "machine/ui/FormAutoDetect.h"

#include <cstdio>
#include <cstdlib>

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/ComPorts.h"
#include "foundation/FarMalloc.h"
#include "machine/MachineCommand.h"
#include "machine/Simulator.h"
#include "appcore/Priority.h"
#include "settings/MachineSettings.h"
#include "foundation/ui/TranslateControls.h"

TFormAutoDetect::TFormAutoDetect(QWidget* owner, std::vector<int32_t> ports,
                                 meridal::PortOpenFunction open)
    : QDialog(owner), ports_(std::move(ports)), open_(std::move(open)) {
    setObjectName(QStringLiteral("FormAutoDetect"));
    setWindowTitle(QStringLiteral("Auto Detect"));
    auto* box = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    box->addWidget(Memo1);
    if (!open_)
        open_ = [](int32_t port, uint32_t* error, uint32_t ms) {
            return CheckComPort(port, error, ms);
        };
    // The port under test must be free of the program's own controller.
    Dodizoduvuvev::UnInstallSim();
    // An open controller would hold its port and make the test of it fail. The dialog does not
    // start the machine again when it closes.
    if (fCNCMachineInitialized.load()) {
        char line[64];
        std::snprintf(line, sizeof line, "Shut-down COM%i ... ", Port);
        Memo1->insertPlainText(QString::fromUtf8(line));
        CNCMachineUnInitialize(false);
        Memo1->insertPlainText(QStringLiteral("OK\n"));
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    TranslateControls(this, true);
}

// Testing one port per tick lets the window repaint in between. Three ports take four ticks; an
// empty list ends on the first.
void TFormAutoDetect::Timer1Timer() {
    if (finished_)
        return;
    if (next_ < ports_.size()) {
        const std::string text =
            meridal::DetectComPortText({ports_[next_++]}, open_, nullptr);
        // One port's line, without the end line the helper adds.
        Memo1->insertPlainText(QString::fromStdString(text.substr(0, text.find('\n') + 1)));
        return;
    }
    finished_ = true;
    Timer1->stop();
    Memo1->insertPlainText(QStringLiteral("\nMachine not found!\n\n"));
}

// Reads the number at the start of each line and skips the rest of it, so "3\n7\n" gives 3 and 7.
std::vector<int32_t> SystemComPorts() {
    std::vector<int32_t> ports;
    char* list = nullptr;
    int32_t count = 0;
    if (GetComPortList(&list, &count) && list) {
        for (const char* p = list; *p;) {
            ports.push_back(std::atoi(p));
            while (*p && *p != '\n')
                ++p;
            if (*p == '\n')
                ++p;
        }
    }
    __farfree_Ex1(&list);
    return ports;
}

int32_t DetectComPort(QWidget* owner, std::vector<int32_t> ports, meridal::PortOpenFunction open) {
    auto* form = new TFormAutoDetect(owner, std::move(ports), std::move(open));
    // The form is deleted along with its owner if that goes away during exec; the guard is then
    // null and the delete does nothing.
    const QPointer<TFormAutoDetect> guard(form);
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    delete guard.data();
    return 0;
}
