#pragma once
// The preview the RS-274-D dialogs draw a Gerber file in. The import
// front-end installs its own preview window; until it does, a stand-in draws
// the file through the reader and the rasteriser into a picture.
//
// Threads: user-interface thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QStatusBar;
class QWidget;

namespace meridal {

// One loaded file.
class GerberPreviewView {
public:
    virtual ~GerberPreviewView() = default;
    virtual double ExtentX() const = 0;    // width of the drawing, dots
    virtual double ExtentY() const = 0;    // height, dots
    virtual double Resolution() const = 0; // dots per inch
};

// The window that shows views; it never owns them: whoever loads a view
// removes it before deleting it.
class GerberPreviewWindow {
public:
    virtual ~GerberPreviewWindow() = default;
    virtual QWidget* Widget() = 0; // a child of the panel given at creation
    // The file loaded as a view; null when it does not load.
    virtual std::unique_ptr<GerberPreviewView> Load(const std::string& path) = 0;
    virtual void Add(GerberPreviewView* view, int drawIndex) = 0;
    virtual void Remove(GerberPreviewView* view) = 0;
    virtual void PanToFit() = 0;
    virtual void Redraw() = 0;
    virtual void UpdateMouseInfo() = 0;
};

// A file dialog of the RS-274-D dialogs.
struct GerberFileRequest {
    bool save = false;
    std::string title;
    std::string filterName;
    std::vector<std::string> patterns; // matched in either letter case
    std::string defaultExt;
    std::string folder;
};

struct GerberUiHooks {
    // The preview window in panel, its mouse information in status. Empty:
    // the stand-in.
    std::function<std::unique_ptr<GerberPreviewWindow>(QWidget* panel, QStatusBar* status)>
        createPreview;
    // The chosen file, empty when cancelled. Empty hook: the program's file
    // dialog.
    std::function<std::string(const GerberFileRequest& request)> chooser;
    // An error box. Empty hook: a message box owned by owner.
    std::function<void(QWidget* owner, const char* text, const char* caption)> errorBox;
};
GerberUiHooks& GetGerberUiHooks();

// The stand-in: the file drawn through the Gerber converter at a low
// resolution, scaled to the window.
std::unique_ptr<GerberPreviewWindow> CreateStandInPreview(QWidget* panel, QStatusBar* status);

} // namespace meridal
