#pragma once
// The plot Picture1: shows the surface's kept image and reports the mouse and keys in the
// logic's terms (user units, button and shift codes, key codes).

#include <QWidget>
#include <functional>

#include "mainwindow/qt/qimage_surface.h"

namespace lumentrace::ui {

// Button codes 1 left, 2 right, 4 middle; shift bits 1 Shift, 2 Ctrl, 4 Alt.
int ButtonCode(Qt::MouseButtons buttons);
int ShiftCode(Qt::KeyboardModifiers modifiers);
// Qt key to the key code the handler expects (38 Up, 40 Down, letters as capitals); 0
// for keys without one.
int KeyCode(int qtKey);

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    PlotWidget(QImageSurface& surface, QWidget* parent);

    // x and y in the surface's user units.
    std::function<void(int button, int shift, float x, float y)> onMouseDown;
    std::function<void(int buttons, int shift, float x, float y)> onMouseMove;
    std::function<void(int keyCode, int shift)> onKeyDown;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double-click comes as this event; it is ignored, so a
    // double-click is one mouse-down.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The surface draws at this widget's device pixel ratio.
    void FollowDevicePixelRatio();

    QImageSurface& surface_;
};

}  // namespace lumentrace::ui
