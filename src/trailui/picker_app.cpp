#include "trailui/picker_app.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include "trailui/picker_window.h"

namespace lumentrace::trailui {

int RunPickerWindow(int argc, char** argv, const char* image)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumentrace trail picker");
    QApplication::setDesktopFileName("lumentrace-trail");
    QtPickerDesktop desktop;
    PickerWindow window(desktop);
    window.show();
    if (image && *image) {
        const QString path = QFile::decodeName(image);
        // Read once the window shows, so that the progress and any message have a parent.
        QTimer::singleShot(0, &window, [&window, path] { window.OpenImage(path); });
    }
    return QApplication::exec();
}

}  // namespace lumentrace::trailui
