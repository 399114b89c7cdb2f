#pragma once
// Small fixture files written for one test, and pixel helpers.

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "importui/GerberBrowser.h"
#include "desk/Canvas.h"
#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/ToolDepth.h"

namespace meridal::test {

// Text drawing needs a GUI application; the offscreen platform suffices.
inline void EnsureGuiApp() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "meridal_importui_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// A file of the given text in a fresh folder of the test's own; removed with
// the object.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& text) {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("meridal_importui_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / name).string();
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const char* path() const { return path_.c_str(); }

private:
    std::filesystem::path dir_;
    std::string path_;
};

// A known machine for the board-size rule while it lives: a 20 x 16 inch
// desk without extra margins or tool-changer rack, a 0.1 inch converter
// border, inches; and the browser's Excellon dialog replaced by the reader's
// own reading of the file. Everything is put back afterwards.
class BrowserDeskGuard {
public:
    BrowserDeskGuard()
        : w_(DeskWidth_in), h_(DeskHeight_in), extraW_(Desk_Extra_Width),
          extraH_(Desk_Extra_Height2), border_(GerberExtraBoarder.load()), units_(ModeUnits),
          hooks_(meridal::DeskHooks()) {
        meridal::DeskHooks().Get_ATC_Offset_Y = nullptr;
        DeskWidth_in = 20;
        DeskHeight_in = 16;
        Desk_Extra_Width = Desk_Extra_Height2 = 0;
        GerberExtraBoarder = 0.1;
        ModeUnits = 0;
        meridal::GetBrowserExcellonDialog() = [](const std::string& file, TDrill*, bool,
                                                 const DRAW_DIMENSIONS&, bool) {
            auto drill = std::make_unique<TDrill>(file.c_str(), 0);
            if (!drill->AutoProcess())
                drill.reset();
            return drill;
        };
    }
    ~BrowserDeskGuard() {
        meridal::GetBrowserExcellonDialog() = nullptr;
        DeskWidth_in = w_;
        DeskHeight_in = h_;
        Desk_Extra_Width = extraW_;
        Desk_Extra_Height2 = extraH_;
        GerberExtraBoarder = border_;
        ModeUnits = units_;
        meridal::DeskHooks() = hooks_;
    }
    BrowserDeskGuard(const BrowserDeskGuard&) = delete;
    BrowserDeskGuard& operator=(const BrowserDeskGuard&) = delete;

private:
    double w_, h_, extraW_, extraH_, border_;
    int32_t units_;
    meridal::DESK_HOOKS hooks_;
};

inline QRgb Rgb(uint32_t tcolor) {
    return TColorToQColor(tcolor).rgb() | 0xFF000000u;
}

inline int CountPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u);
    return n;
}

} // namespace meridal::test
