#pragma once
// Keeps a text box to what Windows-1252 can hold: a typed or pasted character outside it
// becomes its nearest equivalent, or the keystroke is refused. The caret stays where the
// user typed, since each replacement is one character for one.

#include <QValidator>

namespace lumentrace::ui {

class Cp1252Validator : public QValidator {
    Q_OBJECT
public:
    explicit Cp1252Validator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
};

} // namespace lumentrace::ui
