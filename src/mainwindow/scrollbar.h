#pragma once
// A horizontal scroll bar as the handlers see it. The minimum may exceed the maximum (the
// bar then runs reversed). Every change of value, from code or from the user, runs the
// change handler at once, nested inside the call that changed it, and only when the value
// actually changes; a drag of the thumb raises the scroll handler instead, and the release
// one more change.

#include <cstdint>
#include <functional>

namespace lumentrace {

class ScrollBar {
public:
    std::function<void()> onChange;        // the bar's change handler
    std::function<void()> onScroll;        // the bar's scroll handler (thumb dragged)
    std::function<void()> onModelChanged;  // lets a widget follow the model

    int16_t Min() const { return min_; }
    int16_t Max() const { return max_; }
    int16_t Value() const { return value_; }
    int16_t SmallChange() const { return smallChange_; }
    int16_t LargeChange() const { return largeChange_; }
    bool Visible() const { return visible_; }
    // The ends of the range, whichever way the bar runs.
    int16_t Lowest() const { return min_ < max_ ? min_ : max_; }
    int16_t Highest() const { return min_ < max_ ? max_ : min_; }

    // A value outside the range is taken to the nearer end.
    void SetValue(int16_t v);
    void SetMin(int16_t v);
    void SetMax(int16_t v);
    void SetSmallChange(int16_t v);
    void SetLargeChange(int16_t v);
    void SetVisible(bool v);

    // What the user does. "Toward max" is the right arrow or the trough right of the thumb.
    void ArrowTowardMax() { StepBy(smallChange_, true); }
    void ArrowTowardMin() { StepBy(smallChange_, false); }
    void PageTowardMax() { StepBy(largeChange_, true); }
    void PageTowardMin() { StepBy(largeChange_, false); }
    // A thumb drag step: the value follows the thumb and the scroll handler runs.
    void DragTo(int16_t v);
    // Releasing the thumb: the change handler runs once more.
    void ReleaseThumb();

private:
    void StepBy(int16_t amount, bool towardMax);
    int16_t Clamp(int v) const;
    void Notify();

    int16_t min_ = 0;
    int16_t max_ = 32767;
    int16_t value_ = 0;
    int16_t smallChange_ = 1;
    int16_t largeChange_ = 1;
    bool visible_ = true;
    bool dragging_ = false;
};

}  // namespace lumentrace
