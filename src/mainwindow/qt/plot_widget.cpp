#include "mainwindow/qt/plot_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumentrace::ui {

int ButtonCode(Qt::MouseButtons buttons)
{
    int code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int ShiftCode(Qt::KeyboardModifiers modifiers)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

int KeyCode(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;  // Qt uses the capital letter and digit codes here too
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

PlotWidget::PlotWidget(QImageSurface& surface, QWidget* parent) : QWidget(parent), surface_(surface)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    surface_.onDrawn = [this] { update(); };
    surface_.onFocus = [this] { setFocus(Qt::MouseFocusReason); };
    surface_.onPointer = [this](PlotPointer p) {
        setCursor(p == PlotPointer::VerticalResize ? Qt::SizeVerCursor : Qt::ArrowCursor);
    };
}

void PlotWidget::FollowDevicePixelRatio() { surface_.SetDevicePixelRatio(devicePixelRatioF()); }

void PlotWidget::showEvent(QShowEvent* event)
{
    // Before the first redraw, so that it is drawn at the screen's ratio from the start.
    FollowDevicePixelRatio();
    QWidget::showEvent(event);
}

void PlotWidget::paintEvent(QPaintEvent*)
{
    // The window may have moved to a screen of another ratio since the last paint.
    FollowDevicePixelRatio();
    QPainter painter(this);
    // At the image's own ratio: one device pixel of the image on each of the screen's.
    painter.drawImage(QPointF(0, 0), surface_.Image());
}

void PlotWidget::mousePressEvent(QMouseEvent* event)
{
    const int button = ButtonCode(event->button());
    if (button == 0 || !onMouseDown) return;
    const QPointF user = surface_.ToUser(event->position());
    onMouseDown(button, ShiftCode(event->modifiers()), static_cast<float>(user.x()),
                static_cast<float>(user.y()));
}

void PlotWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted, so that it does not reach the window behind the plot either; QWidget's own
    // handler would pass it on as a second mouse-down.
    event->accept();
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!onMouseMove) return;
    const QPointF user = surface_.ToUser(event->position());
    onMouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                static_cast<float>(user.x()), static_cast<float>(user.y()));
}

void PlotWidget::keyPressEvent(QKeyEvent* event)
{
    if (onKeyDown) onKeyDown(KeyCode(event->key()), ShiftCode(event->modifiers()));
}

}  // namespace lumentrace::ui
