#pragma once
// Small fixture files written for one test, and pixel helpers.

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "mainwindow/draw/Canvas.h"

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
