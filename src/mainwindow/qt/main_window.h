#pragma once
// The main window Form1: every control in its place, each a view of its model in the
// logic, and every event of the controls handed to its handler.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "mainwindow/form1.h"
#include "mainwindow/qt/load_dialog.h"
#include "mainwindow/qt/plot_widget.h"
#include "mainwindow/qt/qimage_surface.h"
#include "mainwindow/qt/qt_platform.h"

namespace lumentrace::ui {


class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // The window's load event: shows the window and prepares the plot.
    void Start();
    // A profile named when the program is started, opened as LOAD opens the one chosen in
    // its dialog: the same files, readouts and refusal message. False when refused.
    bool OpenAtStart(const std::filesystem::path& profile);

    Form1& Logic() { return form_; }
    QImageSurface& Surface() { return surface_; }
    // The open load dialog, or null.
    LoadDialog* Dialog() const { return dialog_; }
    // Runs a call into the logic, turning a fault into a message.
    void Guard(const std::function<void()>& call);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void OpenLoadDialog();
    void FollowWindowModel();

    QImageSurface surface_;
    QtPlatform platform_;
    Form1 form_;
    PlotWidget* picture1_ = nullptr;
    QPointer<LoadDialog> dialog_;
    bool hourglass_ = false;
};

}  // namespace lumentrace::ui
