#pragma once
// "Auto Detect": tries the serial ports one after the other and reports each
// in a text pane. Nothing on a serial port answers as this system's machine,
// so it always ends without one. No command leads here.
//
// Thread safety: user-interface thread only; modal.

#include <cstdint>
#include <vector>

#include <QDialog>

#include "machine/MachineSetup.h"

class QPlainTextEdit;
class QTimer;

class TFormAutoDetect : public QDialog {
public:
    TFormAutoDetect(QWidget* owner, std::vector<int32_t> ports, meridal::PortOpenFunction open);

    QPlainTextEdit* Memo1 = nullptr;
    QTimer* Timer1 = nullptr;

    // One port per tick; the last tick writes the end line.
    void Timer1Timer();
    bool Finished() const { return finished_; }
    int32_t FoundPort() const { return 0; }

private:
    std::vector<int32_t> ports_;
    meridal::PortOpenFunction open_;
    size_t next_ = 0;
    bool finished_ = false;
};

// The system's serial ports (COM numbers).
std::vector<int32_t> SystemComPorts();
// Shows the window over the given ports (the system's and a trial open of
// each when open is empty); returns the port found: always 0.
int32_t DetectComPort(QWidget* owner, std::vector<int32_t> ports = SystemComPorts(),
                      meridal::PortOpenFunction open = {});
