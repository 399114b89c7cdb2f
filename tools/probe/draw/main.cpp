// meridal-probe-draw: every verb of the probe, those that draw included; the
// window-free meridal-probe hands it the calls it cannot serve.
#include "tools/probe/Probe.h"

int main(int argc, char** argv) {
    return meridal::probe::RunProbe(argc, argv, nullptr);
}
