#pragma once
// Texts cross between the logic (Windows-1252 bytes) and Qt (UTF-16) only here; paths
// cross as native paths, never as texts.

#include <QFile>
#include <QString>
#include <filesystem>
#include <string>

#include "rules/cp1252.h"

namespace lumentrace::ui {

inline QString FromCp1252(const std::string& bytes)
{
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

inline std::string ToCp1252(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

// A path as Qt names it, in the file system's own form: UTF-16 on Windows, the bytes Qt
// itself would open elsewhere. Separators are kept as they stand.
inline std::filesystem::path NativePath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
#endif
}

}  // namespace lumentrace::ui
