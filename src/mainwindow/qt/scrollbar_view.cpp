#include "mainwindow/qt/scrollbar_view.h"

#include <QSignalBlocker>
#include <QWheelEvent>

namespace lumentrace::ui {

ScrollBarView::ScrollBarView(ScrollBar& model,
                             std::function<void(const std::function<void()>&)> guard,
                             QWidget* parent)
    : QScrollBar(Qt::Horizontal, parent), model_(model), guard_(std::move(guard))
{
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    model_.onModelChanged = [this] { Mirror(); };
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBarView::OnAction);
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        guard_([this] { model_.ReleaseThumb(); });
        Mirror();
    });
    Mirror();
}

void ScrollBarView::Mirror()
{
    const QSignalBlocker blocker(this);
    const bool reversed = model_.Min() > model_.Max();
    setInvertedAppearance(reversed);
    setInvertedControls(reversed);
    setRange(model_.Lowest(), model_.Highest());
    setSingleStep(model_.SmallChange());
    setPageStep(model_.LargeChange());
    setValue(model_.Value());
    setVisible(model_.Visible());
}

// Qt's add-line and add-page controls sit to the right of the thumb whatever the
// appearance, and "toward max" is the right-hand side for the model.
void ScrollBarView::OnAction(int action)
{
    // While a fault's message box is open, the held arrow's repeat timer must not pile up
    // further actions (and messages) behind it.
    if (busy_) return;
    busy_ = true;
    bool finished = false;
    const int dragged = sliderPosition();
    guard_([&] {
        switch (action) {
        case SliderSingleStepAdd: model_.ArrowTowardMax(); break;
        case SliderSingleStepSub: model_.ArrowTowardMin(); break;
        case SliderPageStepAdd: model_.PageTowardMax(); break;
        case SliderPageStepSub: model_.PageTowardMin(); break;
        case SliderMove: model_.DragTo(static_cast<int16_t>(dragged)); break;
        default: break;
        }
        finished = true;
    });
    busy_ = false;
    if (!finished) setRepeatAction(SliderNoAction);
    // Qt applies its own idea of the new position after this returns; the model decides.
    Mirror();
}

// The bars have no wheel handling of their own.
void ScrollBarView::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace lumentrace::ui
