#pragma once
// Pictures of a board's layers rendered ahead on the calculation workers.
// Reading and rendering a layer's file is most of its loading, and again of
// each of its pass pictures; the loader takes a board's layers one after
// another, calculating each as it is loaded. While it takes the first, the
// workers render the pictures the next steps will ask for, and each step
// takes its picture ready (or waits for the worker still rendering it). A
// picture not yet started when it is asked for is rendered by the asking
// thread itself, as before: the result is the same picture either way.
//
// At most four pictures, and one fewer than the thread limit, are rendered
// or waiting to be taken at a time, so the pictures ahead cost the memory of
// a few layers; their workers take places under the same limit as the
// content jobs.
//
// Threads: any thread; the list is guarded by its own lock, and a worker
// touches only the entry it renders until it has marked it done.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNCGerber;
class QImage;

namespace meridal {

// What a layer's picture is made with: the file and the converter's
// arguments. A prepared picture is taken only for an equal order.
struct PictureOrder {
    std::string path;
    double dpi = 0;    // dots per inch
    double growth = 0; // dots
    bool growthOnlySize = false;
    bool swapStrokePolarity = false;
    uint8_t mirror = 0;
    bool noExtraBorder = false;
    bool hairline = false;

    bool operator==(const PictureOrder&) const = default;
};

// The order of the picture a board content's load renders for a Gerber
// file of the given content type (2 copper, 5 outline, ...).
PictureOrder LoadPictureOrder(const char* path, double dpi, int type, bool stencil,
                              bool specialObject, bool swapStrokePolarity, uint8_t mirror);

// The order of a pass picture of a content of the given type, grown by
// growth dots (the pass's tool).
PictureOrder PassPictureOrder(const char* path, double dpi, double growth, int type,
                              bool specialObject, bool swapStrokePolarity, uint8_t mirror);

// Lists the orders to render ahead, in the order they are wanted, and starts
// workers for them while the limit leaves places. The first order is the
// calling thread's next step and is never rendered ahead. Orders listed
// earlier and not taken are dropped first.
void PreparePictures(const std::vector<PictureOrder>& orders);

// The converter (caller frees) and picture prepared for order, after the
// worker rendering them has finished; ok tells whether the rendering
// succeeded (the converter's message says why not). False when nothing was
// prepared for order (or its rendering had not started): the caller renders
// it itself.
bool TakePreparedPicture(const PictureOrder& order, CNCGerber*& gerber,
                         std::unique_ptr<QImage>& picture, bool& ok);

// Drops the orders not started, waits for those being rendered and frees
// every picture not taken.
void DropPreparedPictures();

// Orders listed and not yet taken or dropped, and among them the pictures
// already rendered; for tests.
int PreparedPictureCount();
int RenderedPictureCount();

} // namespace meridal
