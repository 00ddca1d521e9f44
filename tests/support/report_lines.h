#pragma once
// A report's text cut into its lines, and its data lines by pixel, for the tests' checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumentrace::test {

// The lines without their CR LF; fails the test when text follows the last one.
inline std::vector<std::string> ReportLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    if (from != text.size()) ADD_FAILURE() << "text after the last CR LF: " << text.substr(from);
    return lines;
}

// Pixel indices of the data lines, in order.
inline std::vector<long> ReportPixels(const std::vector<std::string>& lines)
{
    std::vector<long> pixels;
    for (const std::string& l : lines)
        if (!l.empty() && l[0] != '#') pixels.push_back(std::stol(l.substr(0, l.find(','))));
    return pixels;
}

// The data line of a pixel, or empty when there is none.
inline std::string ReportDataLine(const std::vector<std::string>& lines, long pixel)
{
    const std::string prefix = std::to_string(pixel) + ",";
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return {};
}

}  // namespace lumentrace::test
