#include "mainwindow/qt/bindings.h"

#include <QPalette>
#include <memory>

#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/cp1252_validator.h"
#include "mainwindow/qt/text.h"

namespace lumentrace::ui {

void SetBackground(QWidget* widget, QColor colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void SetButtonFace(QPushButton* widget, QColor colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Button, colour);
    widget->setPalette(p);
}

void SetForeground(QWidget* widget, QColor colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

void BindLabel(QLabel* widget, Label& model)
{
    widget->setTextFormat(Qt::PlainText);
    auto mirror = [widget, &model] {
        widget->setText(FromCp1252(model.Caption()));
        widget->setToolTip(FromCp1252(model.Tooltip()));
        widget->setVisible(model.Visible());
    };
    model.onModelChanged = mirror;
    mirror();
}

void BindTextBox(QLineEdit* widget, TextBox& model)
{
    if (model.MaxLength() > 0) widget->setMaxLength(model.MaxLength());
    widget->setValidator(new Cp1252Validator(widget));
    auto mirror = [widget, &model] {
        const QString text = FromCp1252(model.Text());
        // Rewriting an unchanged text would move the user's caret to the end.
        if (widget->text() != text) widget->setText(text);
        widget->setVisible(model.Visible());
    };
    model.onModelChanged = mirror;
    QObject::connect(widget, &QLineEdit::textEdited, widget,
                     [&model](const QString& text) { model.SetText(ToCp1252(text)); });
    mirror();
}

void BindCommit(QLineEdit* widget, GuardFn guard, std::function<void()> commit)
{
    // Enter always commits; leaving commits only what the user typed since the last commit.
    // The flag drops before commit runs, so a message box that takes the focus from the box
    // does not commit it a second time.
    auto edited = std::make_shared<bool>(false);
    QObject::connect(widget, &QLineEdit::textEdited, widget, [edited] { *edited = true; });
    auto run = [guard, commit, edited] {
        *edited = false;
        guard(commit);
    };
    QObject::connect(widget, &QLineEdit::returnPressed, widget, run);
    QObject::connect(widget, &QLineEdit::editingFinished, widget, [run, edited] {
        if (*edited) run();
    });
}

void BindButton(QPushButton* widget, Button& model, GuardFn guard)
{
    widget->setAutoDefault(false);
    widget->setDefault(false);
    auto mirror = [widget, &model] {
        widget->setText(FromCp1252(model.Caption()));
        SetButtonFace(widget, ToQColor(model.Background()));
        widget->setEnabled(model.Enabled());
        widget->setVisible(model.Visible());
    };
    model.onModelChanged = mirror;
    QObject::connect(widget, &QPushButton::clicked, widget,
                     [&model, guard] { guard([&model] { model.Click(); }); });
    mirror();
}

void BindColourBox(QFrame* widget, ColourBox& model)
{
    auto mirror = [widget, &model] {
        SetBackground(widget, ToQColor(model.Background()));
        widget->setVisible(model.Visible());
    };
    model.onModelChanged = mirror;
    mirror();
}

}  // namespace lumentrace::ui
