#include "mainwindow/qt/cp1252_validator.h"

#include <string>

#include "rules/cp1252.h"
#include "mainwindow/qt/text.h"

namespace lumentrace::ui {

QValidator::State Cp1252Validator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos); // one character for one: the caret's place holds
    for (qsizetype i = 0; i < input.size(); ++i) {
        // A character beyond U+FFFF (two UTF-16 units) has no equivalent in the code page.
        if (input[i].isSurrogate()) return Invalid;
        const int byte = NearestCp1252Byte(input[i].unicode());
        if (byte < 0) return Invalid;
        const QString shown = FromCp1252(std::string(1, static_cast<char>(byte)));
        if (shown.size() == 1 && shown[0] != input[i]) input[i] = shown[0];
    }
    return Acceptable;
}

} // namespace lumentrace::ui
