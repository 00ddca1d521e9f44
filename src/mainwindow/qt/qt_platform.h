#pragma once
// The desktop services of the logic on Qt: message box, clocks, the blocking wait, the
// window icon and the load dialog's opening.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "mainwindow/platform.h"

namespace lumentrace::ui {

class QtPlatform : public Platform {
public:
    explicit QtPlatform(QWidget* window);

    void ShowMessage(const std::string& text) override;
    double SecondsSinceMidnight() override;
    double MonotonicSeconds() override;
    void Wait(double seconds) override;
    bool LoadWindowIcon(const std::string& path) override;
    void ShowLoadDialog() override;

    // The window layer creates the dialog; the platform only asks for it.
    std::function<void()> onShowLoadDialog;

private:
    QPointer<QWidget> window_;
    QElapsedTimer monotonic_;
};

}  // namespace lumentrace::ui
