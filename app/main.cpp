#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "mainwindow/qt/main_window.h"

namespace {

const char* kUsage =
    "Usage: lumentrace [PROFILE.csv]\n"
    "Opens the window; with PROFILE.csv, loads that profile and the information file\n"
    "beside it as LOAD does.\n";

}  // namespace

// lumentrace [PROFILE.csv]: the load dialog opens in the working directory this is started
// in; a profile named here is opened at start as LOAD would open it.
int main(int argc, char** argv)
{
    // Before the application, which needs a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    QApplication app(argc, argv);  // takes out the arguments that Qt itself reads
    QApplication::setApplicationName("Lumentrace");
    QApplication::setDesktopFileName("lumentrace");
    if (argc > 2) {
        std::fprintf(stderr, "lumentrace: one profile at a time, not also \"%s\"\n", argv[2]);
        return 2;
    }
    lumentrace::ui::MainWindow window;
    window.Start();
    // The path keeps the bytes given, as the native file name they are.
    if (argc == 2) window.OpenAtStart(std::filesystem::path(argv[1]));
    return QApplication::exec();
}
