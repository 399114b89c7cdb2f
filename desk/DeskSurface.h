#pragma once
// The desk's drawing surface as the windows below the main window reach it:
// the image every drawing pass draws on, the canvas on that image, and a
// repaint of the whole surface. The main window's surface is one; a window
// that holds the surface as a plain widget finds it with dynamic_cast.
//
// Thread safety: main thread only.

class QImage;
class TCanvas;

namespace meridal {

class DeskSurface {
public:
    // Owned by the surface; they live as long as it does.
    virtual QImage& SurfaceImage() = 0;
    virtual TCanvas& SurfaceCanvas() = 0;
    // Repaints everything at the next paint.
    virtual void Invalidate() = 0;

protected:
    ~DeskSurface() = default;
};

} // namespace meridal
