#pragma once
// Widgets that follow a control model: each shows the model at once when the logic
// changes it, and hands the user's typing and clicks back to it.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "mainwindow/view.h"

namespace lumentrace::ui {

using GuardFn = std::function<void(const std::function<void()>&)>;

// The label shows the model's caption, tooltip and visibility; a window label fits the
// caption to its room as it draws it.
void BindLabel(QLabel* widget, Label& model);
// The user's typing becomes the model's text; the widget keeps the model's length limit.
void BindTextBox(QLineEdit* widget, TextBox& model);
// Enter in the box, or leaving it after the user changed its text, runs commit through guard.
void BindCommit(QLineEdit* widget, GuardFn guard, std::function<void()> commit);
// A click runs the model's click through guard.
void BindButton(QPushButton* widget, Button& model, GuardFn guard);
void BindColourBox(QFrame* widget, ColourBox& model);

// Fills a widget's background with a colour (palette Window), or a button's face.
void SetBackground(QWidget* widget, QColor colour);
void SetButtonFace(QPushButton* widget, QColor colour);
void SetForeground(QWidget* widget, QColor colour);

}  // namespace lumentrace::ui
