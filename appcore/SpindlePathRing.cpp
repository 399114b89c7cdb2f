/*
 * Creates, empties and frees the one global record queue; installing again keeps the object, so
 * pointers to it stay valid.
 */
#include "appcore/SpindlePathRing.h"

#include "foundation/FIFO.h"

TFIFOClass* fifo_Pixel3D = nullptr;

bool Install_fifo_Pixel3D() {
    if (fifo_Pixel3D)
        fifo_Pixel3D->Clear();
    else
        fifo_Pixel3D = new TFIFOClass(12, 65536, true);
    return true;
}

void UnInstall_fifo_Pixel3D() {
    if (fifo_Pixel3D) {
        fifo_Pixel3D->Clear();
        delete fifo_Pixel3D;
        fifo_Pixel3D = nullptr;
    }
}
