#pragma once
// The preview the RS-274-D dialogs draw a Gerber file in. The import
// front-end, which lies above this library, installs its preview window at
// start-up; without it the dialogs show no preview.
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
    // no preview.
    std::function<std::unique_ptr<GerberPreviewWindow>(QWidget* panel, QStatusBar* status)>
        createPreview;
    // The chosen file, empty when cancelled (the program's file dialog).
    // Empty hook: cancelled.
    std::function<std::string(const GerberFileRequest& request)> chooser;
    // An error box. Empty hook: a message box owned by owner.
    std::function<void(QWidget* owner, const char* text, const char* caption)> errorBox;
};
GerberUiHooks& GetGerberUiHooks();

} // namespace meridal
