#include "rules/report_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "rules/cp1252.h"
#include "rules/numeric.h"
#include "fileio/replace_file.h"

namespace report {

namespace fs = std::filesystem;

double Quotient(double n, double d)
{
    if (d == 0.0) return std::numeric_limits<double>::quiet_NaN();
    return n / d;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string FormatDefinedSingle(float value, std::string_view pattern)
{
    if (!std::isfinite(value)) return std::string(kUndefined);
    return lumentrace::FormatSingle(value, pattern);
}

RowRange ClampRows(double first, double last, long lastIndex)
{
    if (!std::isfinite(first) || !std::isfinite(last) || lastIndex < 0) return {};
    const double from = std::max(first, 0.0);
    const double to = std::min(last, static_cast<double>(lastIndex));
    if (from > to) return {};
    return {static_cast<long>(from), static_cast<long>(to)};
}

WriteOutcome ReplaceFile(const fs::path& target, std::string_view content)
{
    const std::string reason = lumentrace::fileio::WriteReplacing(target, content);
    if (reason.empty()) return {true, {}};
    return {false, lumentrace::Utf8ToCp1252(reason)};
}

}  // namespace report
