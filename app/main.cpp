#include <QApplication>

#include "ui/main_window.h"

// The load dialog opens in the working directory this is started in.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumentrace");
    QApplication::setDesktopFileName("lumentrace");
    lumentrace::ui::MainWindow window;
    window.Start();
    return QApplication::exec();
}
