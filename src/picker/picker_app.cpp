#include "picker/picker_app.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "picker/picker_window.h"

namespace lumentrace::picker {

bool WantsPickerWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--window") == 0) return true;
    return false;
}

int RunPickerWindow(int argc, char** argv)
{
    QApplication app(argc, argv); // takes Qt's own options such as -platform
    QApplication::setApplicationName("Lumentrace trail picker");
    QApplication::setDesktopFileName("lumentrace-trail");
    // Qt takes the locale from the environment; the files written here must keep '.' as
    // the decimal point, as LOAD reads them and as the command line writes them.
    std::setlocale(LC_NUMERIC, "C");

    const QStringList args = QApplication::arguments();
    QString image;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--window") continue;
        if (args[i].startsWith("--") || !image.isEmpty()) {
            std::fprintf(stderr,
                         "lumentrace-trail: --window takes one image and no other "
                         "options (%s); the window has controls for them\n",
                         QFile::encodeName(args[i]).constData());
            return 2;
        }
        image = args[i];
    }

    QtPickerDesktop desktop;
    PickerWindow window(desktop);
    window.show();
    // Read once the window shows, so that the progress and any message have a parent.
    if (!image.isEmpty())
        QTimer::singleShot(0, &window, [&window, image] { window.OpenImage(image); });
    return QApplication::exec();
}

} // namespace lumentrace::picker
