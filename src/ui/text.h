#pragma once
// Texts cross between the logic (Windows-1252 bytes) and Qt (UTF-16) only here.

#include <QString>
#include <string>

#include "core/cp1252.h"

namespace lumentrace::ui {

inline QString FromCp1252(const std::string& bytes)
{
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

inline std::string ToCp1252(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

}  // namespace lumentrace::ui
