#pragma once
// A QScrollBar that shows a ScrollBar model and hands the user's arrow, trough and thumb
// actions to it, so the model's change and scroll handlers run exactly as the logic
// expects. A reversed model (minimum above maximum) shows inverted: its left end is the
// minimum, and the right arrow moves toward the maximum.

#include <QScrollBar>
#include <functional>

#include "mainwindow/scrollbar.h"

namespace lumentrace::ui {

class ScrollBarView : public QScrollBar {
    Q_OBJECT
public:
    // guard runs each call into the model, turning a fault into a message.
    ScrollBarView(ScrollBar& model, std::function<void(const std::function<void()>&)> guard,
                  QWidget* parent);
    void Mirror();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnAction(int action);

    ScrollBar& model_;
    std::function<void(const std::function<void()>&)> guard_;
    bool busy_ = false;
};

}  // namespace lumentrace::ui
