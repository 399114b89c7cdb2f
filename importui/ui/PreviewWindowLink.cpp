/*
 * Lets lower dialogs preview boards through abstract interfaces: an installed factory makes a
 * window docked in the caller's panel, whose Load returns views that the caller then hands to Add
 * and Remove. The form may die with the panel, so calls into it check it first.
 */
#include "importui/ui/PreviewWindowLink.h"

#include <QPointer>

#include "gerber/ui/GerberPreview.h"
#include "importui/ui/FormPaintView.h"

namespace meridal {
namespace {

// Holds its TGerberView by value, so the view lives exactly as long as the handle Load gave out.
class ViewPreview : public GerberPreviewView {
public:
    double ExtentX() const override { return view.maxX - view.minX; }
    double ExtentY() const override { return view.maxY - view.minY; }
    double Resolution() const override { return view.resolution; }
    TGerberView view;
};

class WindowPreview : public GerberPreviewWindow {
public:
    WindowPreview(QWidget* panel, QStatusBar* status) : form_(new TFormPaintView(panel)) {
        // The dialog sizes the window to its panel itself.
        form_->SetStatusPanels(status, 0);
        form_->showFileMessage = 1;
        form_->setGeometry(panel->rect());
        form_->show();
    }
    ~WindowPreview() override {
        // The pointer has gone null if the panel already deleted its child, which prevents a
        // second delete.
        if (form_)
            delete form_.data();
    }
    QWidget* Widget() override { return form_; }
    std::unique_ptr<GerberPreviewView> Load(const std::string& path) override {
        auto shown = std::make_unique<ViewPreview>();
        // A file of unknown kind: Gerber first, then Excellon.
        if (shown->view.LoadGerberView(path.c_str(), 0) ||
            shown->view.LoadDrill(path.c_str(), nullptr, 0))
            return shown;
        if (form_)
            form_->SetSimpleFileName(path.c_str());
        return nullptr;
    }
    void Add(GerberPreviewView* view, int drawIndex) override {
        // The cast needs a view made by Load here, and the form is handed the address inside that
        // handle.
        if (form_ && view)
            form_->Add2Draw(&static_cast<ViewPreview*>(view)->view, drawIndex);
    }
    void Remove(GerberPreviewView* view) override {
        if (form_ && view)
            form_->remove_mGerberView(&static_cast<ViewPreview*>(view)->view);
    }
    void PanToFit() override {
        if (form_)
            form_->PanToFit();
    }
    void Redraw() override {
        if (form_)
            form_->Redraw();
    }
    void UpdateMouseInfo() override {
        if (form_)
            form_->UpdateMouseInfo();
    }

private:
    QPointer<TFormPaintView> form_; // child of the dialog's panel; freed here or with it
};

} // namespace

void InstallPreviewWindowLink() {
    GetGerberUiHooks().createPreview = [](QWidget* panel, QStatusBar* status) {
        // The constructor reads the panel's rectangle, so without a panel the factory returns
        // null.
        return std::unique_ptr<GerberPreviewWindow>(
            panel ? new WindowPreview(panel, status) : nullptr);
    };
}

} // namespace meridal
