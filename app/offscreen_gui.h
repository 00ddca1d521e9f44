#pragma once
// The Gui application that a command needs to draw its picture: QPainter's text needs
// one, a display does not.

#include <QGuiApplication>

#include <clocale>
#include <cstdlib>
#include <optional>

namespace lumentrace::app {

// Starts it on Qt's offscreen platform, silent, with '.' kept as the decimal point of
// everything the command prints and writes. `name` must live as long as the application.
inline void StartOffscreenGui(std::optional<QGuiApplication>& app, char* name)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {name, nullptr};
    // Qt's own notes (about XDG_RUNTIME_DIR, fonts) are not for a command's user.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app.emplace(qtArgc, qtArgv);
    // Qt takes the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace lumentrace::app
