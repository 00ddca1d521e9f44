#include "mainwindow/scrollbar.h"

namespace lumentrace {

int16_t ScrollBar::Clamp(int v) const
{
    if (v < Lowest()) return Lowest();
    if (v > Highest()) return Highest();
    return static_cast<int16_t>(v);
}

void ScrollBar::Notify()
{
    if (onModelChanged) onModelChanged();
}

void ScrollBar::SetValue(int16_t v)
{
    const int16_t clamped = Clamp(v);
    if (clamped == value_) return;
    value_ = clamped;
    Notify();
    if (onChange) onChange();
}

void ScrollBar::SetMin(int16_t v)
{
    min_ = v;
    Notify();
    SetValue(value_);
}

void ScrollBar::SetMax(int16_t v)
{
    max_ = v;
    Notify();
    SetValue(value_);
}

void ScrollBar::SetSmallChange(int16_t v)
{
    smallChange_ = v;
    Notify();
}

void ScrollBar::SetLargeChange(int16_t v)
{
    largeChange_ = v;
    Notify();
}

void ScrollBar::SetVisible(bool v)
{
    visible_ = v;
    Notify();
}

void ScrollBar::StepBy(int16_t amount, bool towardMax)
{
    const int direction = (max_ >= min_) == towardMax ? 1 : -1;
    SetValue(Clamp(value_ + direction * amount));
}

void ScrollBar::DragTo(int16_t v)
{
    const int16_t clamped = Clamp(v);
    dragging_ = true;
    if (clamped == value_) return;
    value_ = clamped;
    Notify();
    if (onScroll) onScroll();
}

void ScrollBar::ReleaseThumb()
{
    if (!dragging_) return;
    dragging_ = false;
    if (onChange) onChange();
}

}  // namespace lumentrace
