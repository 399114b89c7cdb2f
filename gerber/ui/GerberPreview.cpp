#include "gerber/ui/GerberPreview.h"

#include <algorithm>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"

namespace meridal {

GerberUiHooks& GetGerberUiHooks() {
    static GerberUiHooks hooks;
    return hooks;
}

namespace {

// Enough to see the board; the full resolution would cost seconds a build.
constexpr double kPreviewDpi = 200;

class PictureView : public GerberPreviewView {
public:
    PictureView(QImage picture, double w, double h) : picture_(std::move(picture)), w_(w), h_(h) {}
    double ExtentX() const override { return w_; }
    double ExtentY() const override { return h_; }
    double Resolution() const override { return kPreviewDpi; }
    const QImage& Picture() const { return picture_; }

private:
    QImage picture_;
    double w_, h_; // dots
};

class PictureWidget : public QWidget {
public:
    explicit PictureWidget(QWidget* parent) : QWidget(parent) {
        setObjectName("FormPaintView");
        setAutoFillBackground(true);
    }
    std::vector<std::pair<int, PictureView*>> views; // drawing index, view

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 40, 40));
        for (const auto& [index, view] : views) {
            const QImage& pic = view->Picture();
            if (pic.isNull())
                continue;
            const QSize size = pic.size().scaled(this->size(), Qt::KeepAspectRatio);
            const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2,
                               size.width(), size.height());
            p.drawImage(target, pic);
        }
    }
};

class StandInPreview : public GerberPreviewWindow {
public:
    explicit StandInPreview(QWidget* panel) : widget_(new PictureWidget(panel)) {}
    ~StandInPreview() override {
        if (widget_)
            delete widget_.data();
    }
    QWidget* Widget() override { return widget_; }
    std::unique_ptr<GerberPreviewView> Load(const std::string& path) override {
        CNCGerber conv(path.c_str(), false, false);
        if (!conv.ParseGerber(kPreviewDpi, 0, false, false, 0) || !conv.gerber ||
            conv.gerber->ErrorFlag)
            return nullptr;
        const double w = conv.gerber->MaxX - conv.gerber->MinX;
        const double h = conv.gerber->MaxY - conv.gerber->MinY;
        std::unique_ptr<QImage> image = conv.RenderImage(false, false, false);
        if (!image || w <= 0 || h <= 0)
            return nullptr;
        // Copper is 0 in the layer picture; shown light on the dark window.
        QImage shown = image->convertToFormat(QImage::Format_Mono);
        shown.setColorTable({qRgb(230, 180, 60), qRgb(40, 40, 40)});
        return std::make_unique<PictureView>(std::move(shown), w, h);
    }
    void Add(GerberPreviewView* view, int drawIndex) override {
        if (widget_ && view)
            widget_->views.emplace_back(drawIndex, static_cast<PictureView*>(view));
    }
    void Remove(GerberPreviewView* view) override {
        if (!widget_)
            return;
        auto& v = widget_->views;
        v.erase(std::remove_if(v.begin(), v.end(), [view](const auto& e) { return e.second == view; }),
                v.end());
    }
    void PanToFit() override {}
    void Redraw() override {
        if (widget_)
            widget_->update();
    }
    void UpdateMouseInfo() override {}

private:
    QPointer<PictureWidget> widget_; // child of the panel; freed with it or here
};

} // namespace

std::unique_ptr<GerberPreviewWindow> CreateStandInPreview(QWidget* panel, QStatusBar*) {
    return std::make_unique<StandInPreview>(panel);
}

} // namespace meridal
